// Looks chosen by name or kept in a file: the one answer to a name no look
// has (zarn_look_or_default) and the look files (zarn_load_look), so that
// every face reads them alike.
#include "api/param_text.hpp"
#include "api/shown_text.hpp"

#include <zarn/zarn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zarn {
namespace {

// The match is exact, case included, so callers trim the name first where blanks may surround it.
bool is_look(std::string_view name) {
    for (int32_t index = 0; index < zarn_look_count(); ++index) {
        if (name == zarn_look_name(index)) {
            return true;
        }
    }
    return false;
}

// "exact, balanced, ...", the looks in the library's order.
std::string listed_looks(const char* last_separator) {
    std::string names;
    const int32_t count = zarn_look_count();
    for (int32_t index = 0; index < count; ++index) {
        // With three looks a, b, c and " and " as the last separator this gives "a, b and c". The
        // first index is tested before the last, so a single look gets no separator.
        names += index == 0 ? "" : index + 1 == count ? last_separator : ", ";
        names += zarn_look_name(index);
    }
    return names;
}

// The result is a view into the given text, valid only as long as that text is.
std::string_view trimmed(std::string_view text) {
    const char* blank = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blank);
    // Past this return at least one character is not blank, so the search from the end below
    // cannot come back empty-handed.
    if (first == std::string_view::npos) {
        return std::string_view();
    }
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

// A refusal: the result and the reason, the line's place added by the caller.
struct Refusal {
    zarn_result result;
    std::string reason;
};

struct ParamChange {
    std::string group;
    std::string name;
    double value;
};

// What a file asks for, gathered before the engine is touched. The default look stands when no
// line names one, and the changes keep the order of their lines, repeats included.
struct LookFile {
    std::string look = ZARN_DEFAULT_LOOK;
    std::vector<ParamChange> changes;
};

struct FoundParam {
    std::string group;
    zarn_param_info info{};
};

// Tries each group's name as a prefix of the key instead of cutting the key at its first slash, so
// a group name that itself holds a slash would still match.
std::optional<FoundParam> find_param(const zarn_engine* engine, std::string_view key) {
    for (int32_t group = 0; group < zarn_param_group_count(engine); ++group) {
        const std::string_view group_name = zarn_param_group_name(engine, group);
        // The size test comes first because it makes the read of key[group_name.size()] valid. For
        // "filter/gain" the group "filter" matches, with the slash at 6, while "filt" is passed
        // over because key[4] is 'e'.
        if (key.size() <= group_name.size() || !key.starts_with(group_name) ||
            key[group_name.size()] != '/') {
            continue;
        }
        const std::string_view name = key.substr(group_name.size() + 1);
        for (int32_t index = 0; index < zarn_param_count(engine, group); ++index) {
            zarn_param_info info{};
            if (zarn_param_get(engine, group, index, &info) == ZARN_OK && name == info.name) {
                return FoundParam{std::string(group_name), info};
            }
        }
    }
    return std::nullopt;
}

// Checks run from existence to writability, kind and range, so the refusal names the first thing
// wrong. An accepted value is only added to the file's changes; the engine is read here, not
// changed.
std::optional<Refusal> take_param(const zarn_engine* engine, std::string_view key, std::string_view text,
                                  LookFile& file) {
    const std::optional<FoundParam> found = find_param(engine, key);
    if (!found) {
        return Refusal{ZARN_NOT_FOUND, "unknown parameter " + shown_text(key)};
    }
    const zarn_param_info& info = found->info;
    if (info.writable == 0) {
        return Refusal{ZARN_READ_ONLY, "the parameter " + shown_text(key) + " is read-only"};
    }
    const std::optional<double> value = parse_param_value(info.kind, text);
    if (!value) {
        const bool real = info.kind == ZARN_PARAM_FLOAT;
        return Refusal{
            ZARN_INVALID_ARGUMENT,
            shown_text(text) + " is not a " + param_kind_name(info.kind) + " value" +
                (real ? ": write a plain decimal number, such as 2.5 or -1e-3, that a float holds" : "")};
    }
    // The library's published range, which holds every value the engine
    // itself gives the parameter, is the one rule.
    if (!(*value >= info.minimum && *value <= info.maximum)) {
        // Both ends of the range are allowed. The condition is written as a negated "inside" test
        // because comparisons with NaN are false, so a NaN is refused here too.
        return Refusal{ZARN_INVALID_ARGUMENT, "the value is outside the range " +
                                                  param_value_text(info.kind, info.minimum) + " .. " +
                                                  param_value_text(info.kind, info.maximum)};
    }
    file.changes.push_back(ParamChange{found->group, info.name, *value});
    return std::nullopt;
}

// One line, without its comment and blanks; nothing for a line that says nothing.
std::optional<Refusal> take_line(const zarn_engine* engine, std::string_view line, LookFile& file) {
    // A '#' starts a comment anywhere in the line, even within a value. Without one, find gives
    // npos and substr keeps the whole line. Trimming also drops the '\r' of a Windows line ending.
    const std::string_view text = trimmed(line.substr(0, line.find('#')));
    if (text.empty()) {
        return std::nullopt;
    }
    // The first '=' divides the line, and any later one belongs to the value.
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return Refusal{ZARN_INVALID_ARGUMENT,
                       shown_text(text) + " has no '=': expected look = NAME or GROUP/NAME = VALUE"};
    }
    const std::string_view key = trimmed(text.substr(0, equals));
    const std::string_view value = trimmed(text.substr(equals + 1));
    if (key == "look") {
        if (!is_look(value)) {
            return Refusal{ZARN_UNKNOWN_LOOK,
                           "unknown look " + shown_text(value) + ": the looks are " + listed_looks(" and ")};
        }
        // A later look line replaces an earlier one. Where it stands among the parameters does not
        // matter, as load_look sets the look before any of them.
        file.look = value;
        return std::nullopt;
    }
    if (key.find('/') != std::string_view::npos) {
        return take_param(engine, key, value, file);
    }
    return Refusal{ZARN_NOT_FOUND,
                   "unknown key " + shown_text(key) + ": expected look or a parameter as GROUP/NAME"};
}

std::string place(const char* file_name, size_t line_number) {
    return (file_name != nullptr ? std::string(file_name) + ":" : std::string("line ")) +
           std::to_string(line_number) + ": ";
}

// The whole text read and checked, or the refusal of its first bad line.
std::optional<Refusal> read_look_file(const zarn_engine* engine, std::string_view text, const char* file_name,
                                      LookFile& file) {
    // Editors that write a byte-order mark write it before the first key.
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    // Left in place, the mark would become part of the first key, since trimmed does not count it
    // as blank, and that key would be refused as unknown.
    if (text.starts_with(byte_order_mark)) {
        text.remove_prefix(byte_order_mark.size());
    }
    size_t line_number = 1;
    for (size_t start = 0; start < text.size(); ++line_number) {
        // The last line may lack a newline: find then gives npos, and min turns it into the text's
        // size. For "a\nb" the lines run from 0 to 1 and from 2 to 3, then start becomes 4 and the
        // loop ends.
        const size_t end = std::min(text.find('\n', start), text.size());
        if (std::optional<Refusal> refusal = take_line(engine, text.substr(start, end - start), file)) {
            refusal->reason.insert(0, place(file_name, line_number));
            return refusal;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Works in two stages: the whole text is read into a LookFile, and only then is the engine
// changed. A bad line anywhere, even the last, thus leaves the engine as it was.
zarn_result load_look(zarn_engine* engine, std::string_view text, const char* file_name, std::string& error) {
    if (text.size() > ZARN_LOOK_FILE_LIMIT) {
        error = "the look file is larger than " + std::to_string(ZARN_LOOK_FILE_LIMIT / (1024 * 1024)) +
                " MiB, the most a look file holds";
        return ZARN_INVALID_ARGUMENT;
    }
    LookFile file;
    if (const std::optional<Refusal> refusal = read_look_file(engine, text, file_name, file)) {
        error = refusal->reason;
        return refusal->result;
    }
    // The look first: it is the one step that may fail, and it leaves the
    // engine as it was then. Every parameter was checked against its range.
    if (const zarn_result result = zarn_set_look(engine, file.look.c_str()); result != ZARN_OK) {
        error = zarn_result_text(result);
        return result;
    }
    // Set on top of the look in the order of the file, so a parameter given twice is set twice,
    // its last line last.
    for (const ParamChange& change : file.changes) {
        zarn_param_set(engine, change.group.c_str(), change.name.c_str(), change.value);
    }
    return ZARN_OK;
}

// unique_ptr calls its deleter only for a pointer that is not null, so a failed fopen never
// reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The cause is an errno value taken as an argument, so the caller reads errno before the string
// work here can change it.
std::string cannot_read(const char* path, int cause) {
    return "cannot read the look file " + shown_name(path) + ": " +
           std::error_code(cause, std::generic_category()).message();
}

// The file's bytes, no more than a look file may hold, or the reason it cannot be had.
std::optional<std::string> read_file_text(const char* path, std::string& error) {
    // Binary mode keeps the bytes as they are stored, with no newline translation on platforms
    // that have it.
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) {
        error = cannot_read(path, errno);
        return std::nullopt;
    }
    std::string text;
    char chunk[16 * 1024];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        // Tested before the chunk is appended, so the text never grows past the limit and an
        // endless or huge file is given up after at most one chunk too many.
        if (text.size() + got > ZARN_LOOK_FILE_LIMIT) {
            error = "the look file " + shown_name(path) + " is larger than " +
                    std::to_string(ZARN_LOOK_FILE_LIMIT / (1024 * 1024)) + " MiB, the most a look file holds";
            return std::nullopt;
        }
        text.append(chunk, got);
        // A short read means the end or an error, which ferror tells apart after the loop. A file
        // of exactly 32768 bytes takes a third read, which gets 0 bytes.
        if (got < sizeof chunk) {
            break;
        }
    }
    if (std::ferror(file.get())) {
        // A folder opens, and its read fails.
        error = cannot_read(path, errno);
        return std::nullopt;
    }
    return text;
}

} // namespace
} // namespace zarn

// Always returns a usable name. An empty message means the name was found; otherwise the message
// tells which look is drawn instead, and a null name is reported like an empty one.
const char* zarn_look_or_default(const char* name, char* message, size_t message_size) noexcept {
    if (name != nullptr && zarn::is_look(name)) {
        zarn::copy_cut(std::string(), message, message_size);
        for (int32_t index = 0; index < zarn_look_count(); ++index) {
            if (std::strcmp(name, zarn_look_name(index)) == 0) {
                // Returns the library's pointer, not the caller's, so the result does not depend
                // on how long the caller keeps its name.
                return zarn_look_name(index);
            }
        }
    }
    try {
        // A string_view must not be built from a null pointer, hence the choice here.
        const std::string_view shown = name != nullptr ? std::string_view(name) : std::string_view();
        zarn::copy_cut("no look " + zarn::shown_text(shown) + " (the looks: " + zarn::listed_looks(", ") +
                           "); drawing with " + ZARN_DEFAULT_LOOK,
                       message, message_size);
    } catch (const std::bad_alloc&) {
        // Only the message is given up when memory runs out; the default look is still returned.
        zarn::copy_cut(std::string(), message, message_size);
    }
    return ZARN_DEFAULT_LOOK;
}

zarn_result zarn_load_look(zarn_engine* engine, const char* text, size_t length, const char* file_name,
                           char* error, size_t error_size) noexcept {
    // Cleared before the arguments are checked, so an early ZARN_INVALID_ARGUMENT leaves an empty
    // text, not one from an earlier call.
    zarn::copy_cut(std::string(), error, error_size);
    if (engine == nullptr || text == nullptr) {
        return ZARN_INVALID_ARGUMENT;
    }
    try {
        std::string message;
        const zarn_result result =
            zarn::load_look(engine, std::string_view(text, length), file_name, message);
        zarn::copy_cut(message, error, error_size);
        return result;
    } catch (const std::bad_alloc&) {
        zarn::copy_cut(zarn_result_text(ZARN_OUT_OF_MEMORY), error, error_size);
        return ZARN_OUT_OF_MEMORY;
    }
}

// Reads the file, then hands its bytes to zarn_load_look, so text from a file and text from memory
// go through the same checks.
zarn_result zarn_load_look_file(zarn_engine* engine, const char* path, char* error,
                                size_t error_size) noexcept {
    zarn::copy_cut(std::string(), error, error_size);
    if (engine == nullptr || path == nullptr) {
        return ZARN_INVALID_ARGUMENT;
    }
    try {
        std::string message;
        const std::optional<std::string> text = zarn::read_file_text(path, message);
        // A file that cannot be opened, fails while being read or is too large gives
        // ZARN_UNREADABLE, with the message telling which.
        if (!text) {
            zarn::copy_cut(message, error, error_size);
            return ZARN_UNREADABLE;
        }
        // The path doubles as the file name, so a refused line is reported as path, line number
        // and reason.
        return zarn_load_look(engine, text->data(), text->size(), path, error, error_size);
    } catch (const std::bad_alloc&) {
        zarn::copy_cut(zarn_result_text(ZARN_OUT_OF_MEMORY), error, error_size);
        return ZARN_OUT_OF_MEMORY;
    }
}
