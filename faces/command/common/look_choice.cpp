/*
 * Turns the word given to --look into a LookChoice and later puts that choice on an engine. A name
 * the library knows becomes a choice at once; any other word is opened as a file, read whole and
 * loaded on a small throwaway engine, so that a bad file is refused early. The choice keeps the
 * file's text, and set_look loads that text again on the real engine without going back to the
 * disk. Problems leave as CommandError exceptions, with separate exit statuses for usage errors,
 * failures and interruptions.
 */
#include "common/look_choice.hpp"

#include "common/command_error.hpp"
#include "common/engine_handle.hpp"
#include "common/shown_text.hpp"
#include "common/stoppable_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zarn::cli {
namespace {

// The name counts as a look only if the library's lookup gives back the same text; a fallback to
// another look compares unequal.
bool is_look(const std::string& name) {
    return name == zarn_look_or_default(name.c_str(), nullptr, 0);
}

// "exact, balanced and ...", from the library's own list.
std::string look_names() {
    std::string names;
    const int32_t count = zarn_look_count();
    for (int32_t index = 0; index < count; ++index) {
        // The first index is tested before the last, so a single look gets no separator. With
        // three, index 1 adds ", " and index 2 adds " and ".
        names += index == 0 ? "" : index + 1 == count ? " and " : ", ";
        names += zarn_look_name(index);
    }
    return names;
}

// The library's refusal of a look file, "FILE:LINE: reason", as the command's
// usage error at that line, with where to find what the file may name.
[[noreturn]] void refuse_look_text(const std::string& file, zarn_result result, const std::string& error) {
    std::string location;
    std::string reason = error;
    // The whole file name is matched, not the text up to the first colon, because a name may hold
    // colons itself. For file "my.look" and error "my.look:12: bad value", digits is 10, location
    // becomes "my.look:12" and reason "bad value". An error of another shape stays whole in
    // reason, with no location.
    const std::string prefix = file + ":";
    if (error.starts_with(prefix)) {
        const size_t digits = error.find_first_not_of("0123456789", prefix.size());
        if (digits != std::string::npos && digits > prefix.size() && error.compare(digits, 2, ": ") == 0) {
            location = error.substr(0, digits);
            reason = error.substr(digits + 2);
        }
    }
    if (result == ZARN_UNKNOWN_LOOK) {
        reason += " (zarn looks describes them)";
    } else if (result == ZARN_NOT_FOUND) {
        reason += " (zarn params lists them)";
    }
    if (location.empty()) {
        usage_fail(reason);
    }
    usage_fail_at(location, reason);
}

// Loads the look file on the engine, or refuses it at its line.
void check_look_text(zarn_engine* engine, const LookChoice& choice) {
    char error[1024];
    const zarn_result result = zarn_load_look(engine, choice.file_text.data(), choice.file_text.size(),
                                              choice.file_name.c_str(), error, sizeof error);
    // Running out of memory is not the file's fault, so it ends as a failure and not as a usage
    // error.
    if (result == ZARN_OUT_OF_MEMORY) {
        fail("cannot load the look file " + quote_name(choice.file_name) + ": memory ran out");
    }
    if (result != ZARN_OK) {
        refuse_look_text(choice.file_name, result, error);
    }
}

std::string limit_text() {
    return std::to_string(ZARN_LOOK_FILE_LIMIT / (1024 * 1024)) + " MiB";
}

// The whole file, read through waits an interrupt ends, and no more of it than a look file may hold.
std::string read_whole(StoppableFile& in, const std::string& file) {
    std::string text;
    uint8_t chunk[16 * 1024];
    for (;;) {
        const ssize_t got = in.read_some(chunk, sizeof chunk);
        if (got == 0) {
            return text;
        }
        if (got < 0) {
            // Asked before errno is used, so that Ctrl-C ends with the interrupted status and not
            // as an unreadable file.
            if (in.interrupted()) {
                interrupted_fail();
            }
            usage_fail("cannot read the look file " + quote_name(file) + ": " + std::strerror(errno));
        }
        // Checked before the append, so text never grows past the limit; a file of exactly the
        // limit is accepted.
        if (text.size() + static_cast<size_t>(got) > ZARN_LOOK_FILE_LIMIT) {
            usage_fail("the look file " + quote_name(file) + " is larger than " + limit_text() +
                       ", the most a look file holds");
        }
        text.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
    }
}

LookChoice read_look_file(const std::string& file, const std::atomic<bool>* stop) {
    StoppableFile in(file, stop);
    if (const int cause = in.open_error()) {
        // Nothing exists by that name, so the word may be a mistyped look: the message lists the
        // looks. Other causes concern a file that could not be opened.
        if (cause == ENOENT || cause == ENOTDIR) {
            usage_fail("--look " + quote_name(file) + ": no look or look file by that name; the looks are " +
                       look_names() + " (zarn looks describes them)");
        }
        usage_fail("cannot read the look file " + quote_name(file) + ": " + std::strerror(cause));
    }
    if (in.is_folder()) {
        usage_fail("--look " + quote_name(file) + " is a folder, not a look file");
    }
    return read_look_text(read_whole(in, file), file);
}

} // namespace

LookChoice choose_look(const std::string& name_or_file, const std::atomic<bool>* stop) {
    // Looks come first: a file that shares a look's name needs a path in front, such as ./NAME.
    if (is_look(name_or_file)) {
        LookChoice choice;
        choice.look = name_or_file;
        return choice;
    }
    return read_look_file(name_or_file, stop);
}

LookChoice read_look_text(std::string_view text, const std::string& file) {
    // Checked now, before any window opens or file is written; a small engine
    // has the same parameters, ranges and defaults as any.
    const EnginePtr probe(zarn_create(16, 16, ZARN_DEFAULT_SEED));
    if (!probe) {
        fail("cannot create an engine to check " + quote_name(file) + ": memory ran out");
    }
    LookChoice choice;
    choice.file_text = text;
    choice.file_name = file;
    check_look_text(probe.get(), choice);
    // Taken from the engine after loading, so that exact() also answers for a look chosen through
    // a file.
    choice.look = zarn_get_look(probe.get());
    return choice;
}

void set_look(zarn_engine* engine, const LookChoice& choice) {
    // The file name decides, not the text, so an empty look file still goes through the loader.
    if (choice.file_name.empty()) {
        if (zarn_set_look(engine, choice.look.c_str()) != ZARN_OK) {
            fail("the engine refused the look " + quote_name(choice.look));
        }
        return;
    }
    check_look_text(engine, choice);
}

std::string look_help() {
    return std::string(
               "How the engine hears the music and exposes its picture: a look (zarn looks lists them) "
               "or a look file of at most " +
               limit_text() + " (default ") +
           ZARN_DEFAULT_LOOK + "; " + ZARN_EXACT_LOOK + " is the engine's own picture)";
}

void print_looks(std::FILE* out) {
    // A first pass finds the longest name, which "%-*s" then uses to pad the others so that the
    // summaries line up.
    size_t width = 0;
    for (int32_t index = 0; index < zarn_look_count(); ++index) {
        width = std::max(width, std::strlen(zarn_look_name(index)));
    }
    for (int32_t index = 0; index < zarn_look_count(); ++index) {
        const char* name = zarn_look_name(index);
        const bool chosen = std::strcmp(name, ZARN_DEFAULT_LOOK) == 0;
        std::fprintf(out, "%-*s  %s%s\n", static_cast<int>(width), name, zarn_look_summary(index),
                     chosen ? " (default)" : "");
    }
}

} // namespace zarn::cli
