/*
 * Turns the word given to --look into a LookChoice: a look's name and a list of parameter
 * settings. choose_look tries the built-in names first and otherwise has read_look_file pass the
 * file line by line through split_line and take_line. The settings are then checked on a
 * short-lived engine, and problems leave as exceptions, so a caller gets a complete choice or
 * none. set_look gives an engine the name alone; the settings reach the caller through
 * settings_then and are applied separately.
 */
#include "common/look_choice.hpp"

#include "common/command_error.hpp"
#include "common/engine_handle.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace zarn::cli {
namespace {

// The match is exact, including upper and lower case.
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
        // The last name is tested before the general case: three names join as "A, B and C", two
        // as "A and B".
        names += index == 0 ? "" : index + 1 == count ? " and " : ", ";
        names += zarn_look_name(index);
    }
    return names;
}

// Carriage returns count as blanks, so files with Windows line ends read the same. For "  look "
// first is 2 and the last non-blank is 5, which gives 5 - 2 + 1 = 4 characters.
std::string trimmed(const std::string& text) {
    const char* blank = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blank);
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

struct FileLine {
    std::string location; // "FILE:LINE"
    std::string key;
    std::string value;
};

// A line without its comment and blanks, split at its '='; nothing for a line that says nothing.
std::optional<FileLine> split_line(const std::string& file, int line_number, const std::string& line) {
    // Without a '#', find gives npos and substr keeps the whole line.
    const std::string text = trimmed(line.substr(0, line.find('#')));
    if (text.empty()) {
        return std::nullopt;
    }
    const std::string location = file + ":" + std::to_string(line_number);
    // Splits at the first '=', so any further ones stay in the value.
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        usage_fail_at(location, quote_name(text) + " has no '=': expected look = NAME or GROUP/NAME = VALUE");
    }
    return FileLine{location, trimmed(text.substr(0, equals)), trimmed(text.substr(equals + 1))};
}

// A second look line replaces the first, while parameters pile up in file order, repeats included.
void take_line(LookChoice& choice, const FileLine& line) {
    if (line.key == "look") {
        if (!is_look(line.value)) {
            usage_fail_at(line.location, "unknown look " + quote_name(line.value) + ": the looks are " +
                                             look_names() + " (zarn looks describes them)");
        }
        choice.look = line.value;
    } else if (line.key.find('/') != std::string::npos) {
        // Put back together in the form --set takes, with blanks around the '=' gone: "a/b = 1"
        // becomes "a/b=1". The location goes along for later messages.
        choice.settings.push_back(ParamSetting{line.key + "=" + line.value, line.location});
    } else {
        usage_fail_at(line.location,
                      "unknown key " + quote_name(line.key) +
                          ": expected look or a parameter as GROUP/NAME (zarn params lists them)");
    }
}

LookChoice read_look_file(const std::string& file) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        usage_fail("--look " + quote_name(file) + " is a folder, not a look file");
    }
    std::ifstream in(file);
    if (!in) {
        usage_fail("cannot read the look file " + quote_name(file) + ": " + std::strerror(errno));
    }
    LookChoice choice;
    std::string line;
    // Blank and comment lines are counted too, so the number matches what an editor shows.
    for (int line_number = 1; std::getline(in, line); ++line_number) {
        if (const std::optional<FileLine> parts = split_line(file, line_number, line)) {
            take_line(choice, *parts);
        }
    }
    // getline stops in the same way at the end of the file and on a read error; bad() tells the
    // error apart, so half a file is not taken for a whole one.
    if (in.bad()) {
        usage_fail("cannot read the look file " + quote_name(file) + ": " + std::strerror(errno));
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

} // namespace

// Works on a copy, so the choice itself keeps just the file's settings.
std::vector<ParamSetting> LookChoice::settings_then(const std::vector<std::string>& set_options) const {
    std::vector<ParamSetting> all = settings;
    for (ParamSetting& setting : command_line_settings(set_options)) {
        all.push_back(std::move(setting));
    }
    return all;
}

// A look's name wins over a file of the same name, which can still be reached with a path such as
// ./NAME.
LookChoice choose_look(const std::string& name_or_file) {
    if (is_look(name_or_file)) {
        LookChoice choice;
        choice.look = name_or_file;
        return choice;
    }
    std::error_code error;
    // A path that cannot be examined counts as absent here instead of throwing.
    if (!std::filesystem::exists(name_or_file, error)) {
        usage_fail("--look " + quote_name(name_or_file) +
                   ": no look or look file by that name; the looks are " + look_names() +
                   " (zarn looks describes them)");
    }
    return read_look_file(name_or_file);
}

void set_look(zarn_engine* engine, const LookChoice& choice) {
    if (zarn_set_look(engine, choice.look.c_str()) != ZARN_OK) {
        fail("the engine refused the look " + quote_name(choice.look));
    }
}

std::string look_help() {
    return std::string(
               "How the engine hears the music and exposes its picture: a look (zarn looks lists them) "
               "or a look file (default ") +
           ZARN_DEFAULT_LOOK + "; " + ZARN_EXACT_LOOK + " is the engine's own picture)";
}

// The first pass finds the longest name and the second pads to it, so the summaries line up: with
// a longest name of 8, one of 5 gets 3 extra blanks.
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
