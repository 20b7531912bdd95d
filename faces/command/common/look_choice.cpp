#include "common/look_choice.hpp"

#include "common/command_error.hpp"
#include "common/engine_handle.hpp"
#include "common/shown_text.hpp"
#include "common/stoppable_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace zarn::cli {
namespace {

bool is_look(const std::string& name) {
    for (int32_t index = 0; index < zarn_look_count(); ++index) {
        if (name == zarn_look_name(index)) {
            return true;
        }
    }
    return false;
}

// "exact, balanced and ...", from the library's own list.
std::string look_names() {
    std::string names;
    const int32_t count = zarn_look_count();
    for (int32_t index = 0; index < count; ++index) {
        names += index == 0 ? "" : index + 1 == count ? " and " : ", ";
        names += zarn_look_name(index);
    }
    return names;
}

std::string_view trimmed(std::string_view text) {
    const char* blank = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blank);
    if (first == std::string_view::npos) {
        return std::string_view();
    }
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

struct FileLine {
    std::string location; // "FILE:LINE"
    std::string key;
    std::string value;
};

// A line without its comment and blanks, split at its '='; nothing for a line that says nothing.
std::optional<FileLine> split_line(const std::string& file, size_t line_number, std::string_view line) {
    const std::string_view text = trimmed(line.substr(0, line.find('#')));
    if (text.empty()) {
        return std::nullopt;
    }
    std::string location = file + ":" + std::to_string(line_number);
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        usage_fail_at(location, quote_text(text) + " has no '=': expected look = NAME or GROUP/NAME = VALUE");
    }
    return FileLine{std::move(location), std::string(trimmed(text.substr(0, equals))),
                    std::string(trimmed(text.substr(equals + 1)))};
}

void take_line(LookChoice& choice, const FileLine& line) {
    if (line.key == "look") {
        if (!is_look(line.value)) {
            usage_fail_at(line.location, "unknown look " + quote_text(line.value) + ": the looks are " +
                                             look_names() + " (zarn looks describes them)");
        }
        choice.look = line.value;
    } else if (line.key.find('/') != std::string::npos) {
        choice.settings.push_back(ParamSetting{line.key + "=" + line.value, line.location});
    } else {
        usage_fail_at(line.location,
                      "unknown key " + quote_text(line.key) +
                          ": expected look or a parameter as GROUP/NAME (zarn params lists them)");
    }
}

std::string limit_text() {
    return std::to_string(look_file_limit / (1024 * 1024)) + " MiB";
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
            if (in.interrupted()) {
                interrupted_fail();
            }
            usage_fail("cannot read the look file " + quote_name(file) + ": " + std::strerror(errno));
        }
        if (text.size() + static_cast<size_t>(got) > look_file_limit) {
            usage_fail("the look file " + quote_name(file) + " is larger than " + limit_text() +
                       ", the most a look file holds");
        }
        text.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
    }
}

LookChoice read_look_file(const std::string& file, const std::atomic<bool>* stop) {
    StoppableFile in(file, stop);
    if (const int cause = in.open_error()) {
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

std::vector<ParamSetting> LookChoice::settings_then(const std::vector<std::string>& set_options) const {
    std::vector<ParamSetting> all = settings;
    for (ParamSetting& setting : command_line_settings(set_options)) {
        all.push_back(std::move(setting));
    }
    return all;
}

LookChoice choose_look(const std::string& name_or_file, const std::atomic<bool>* stop) {
    if (is_look(name_or_file)) {
        LookChoice choice;
        choice.look = name_or_file;
        return choice;
    }
    return read_look_file(name_or_file, stop);
}

LookChoice read_look_text(std::string_view text, const std::string& file) {
    // Editors that write a byte-order mark write it before the first key.
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (text.starts_with(byte_order_mark)) {
        text.remove_prefix(byte_order_mark.size());
    }
    LookChoice choice;
    size_t line_number = 1;
    for (size_t start = 0; start < text.size(); ++line_number) {
        const size_t end = std::min(text.find('\n', start), text.size());
        if (const std::optional<FileLine> parts =
                split_line(file, line_number, text.substr(start, end - start))) {
            take_line(choice, *parts);
        }
        start = end + 1;
    }
    // Checked now, before any window opens or file is written; a small engine
    // has the same parameters, ranges and defaults as any.
    const EnginePtr probe(zarn_create(16, 16, default_seed));
    if (!probe) {
        fail("cannot create an engine to check " + quote_name(file) + ": memory ran out");
    }
    check_settings(probe.get(), choice.settings);
    return choice;
}

void set_look(zarn_engine* engine, const LookChoice& choice) {
    if (zarn_set_look(engine, choice.look.c_str()) != ZARN_OK) {
        fail("the engine refused the look " + quote_name(choice.look));
    }
}

std::string look_help() {
    return std::string(
               "How the engine hears the music and exposes its picture: a look (zarn looks lists them) "
               "or a look file of at most " +
               limit_text() + " (default ") +
           ZARN_DEFAULT_LOOK + "; " + ZARN_EXACT_LOOK + " is the engine's own picture)";
}

void print_looks(std::FILE* out) {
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
