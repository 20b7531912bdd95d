/*
 * Prints an engine's parameters as an aligned table and applies GROUP/NAME=VALUE settings to it. A
 * setting goes through check_setting, which splits the text, finds the key with find_param, parses
 * the value and tests its range; refuse ends the path at the first problem. apply_settings has the
 * whole list checked before it changes the engine, so an error found by checking leaves the engine
 * as it was. Checked settings point into the caller's list and at names held by the engine, so
 * both must outlive them.
 */
#include "common/params_command.hpp"

#include "common/command_error.hpp"
#include "common/shown_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace zarn::cli {
namespace {

// The numbers are compared with the kind in zarn_param_info, so they have to stay equal to the
// library's.
enum class ParamKind : int32_t { integer = 0, real = 1, boolean = 2 };

const char* kind_name(int32_t kind) {
    switch (static_cast<ParamKind>(kind)) {
    case ParamKind::integer:
        return "int";
    case ParamKind::real:
        return "float";
    case ParamKind::boolean:
        return "bool";
    }
    return "?";
}

// A value arrives as a double whatever its kind, so whole numbers are rounded first. %g keeps six
// significant digits, so a float 0.1 shows as 0.1 and not as 0.100000001. A kind outside ParamKind
// is printed with %g too.
std::string number_text(int32_t kind, double value) {
    char text[64];
    if (static_cast<ParamKind>(kind) == ParamKind::boolean) {
        return value != 0.0 ? "true" : "false";
    }
    if (static_cast<ParamKind>(kind) == ParamKind::integer) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(std::llround(value)));
    } else {
        std::snprintf(text, sizeof text, "%g", value);
    }
    return text;
}

struct Row {
    std::string name, kind, value, range, step, access;
};

Row row_of(const zarn_param_info& info) {
    const bool boolean = static_cast<ParamKind>(info.kind) == ParamKind::boolean;
    return Row{info.name,
               kind_name(info.kind),
               number_text(info.kind, info.value),
               boolean ? "-"
                       : number_text(info.kind, info.minimum) + " .. " + number_text(info.kind, info.maximum),
               boolean ? "-" : number_text(info.kind, info.step),
               info.writable != 0 ? "writable" : "read-only"};
}

struct FoundParam {
    std::string group;
    zarn_param_info info{};
};

// Matches each group name as a prefix followed by a slash instead of cutting the key at its first
// slash, so names that hold slashes work too: "a/b/c" may be c in group "a/b" or b/c in group "a".
// The first match in the engine's order wins.
std::optional<FoundParam> find_param(const zarn_engine* engine, const std::string& key) {
    for (int32_t group = 0; group < zarn_param_group_count(engine); ++group) {
        const std::string group_name = zarn_param_group_name(engine, group);
        // The length test comes first because the last test needs a character after the group
        // name.
        if (key.size() <= group_name.size() || key.compare(0, group_name.size(), group_name) != 0 ||
            key[group_name.size()] != '/') {
            continue;
        }
        const std::string name = key.substr(group_name.size() + 1);
        for (int32_t index = 0; index < zarn_param_count(engine, group); ++index) {
            zarn_param_info info{};
            if (zarn_param_get(engine, group, index, &info) == ZARN_OK && name == info.name) {
                return FoundParam{group_name, info};
            }
        }
    }
    return std::nullopt;
}

std::optional<double> parse_value(int32_t kind, const std::string& text) {
    double value = 0.0;
    if (zarn_param_parse(kind, text.data(), text.size(), &value) != ZARN_OK) {
        return std::nullopt;
    }
    return value;
}

// typed is kept so that a refusal by the engine itself can still quote the text and its location.
struct Setting {
    const ParamSetting* typed;
    std::string group;
    const char* name; // owned by the engine
    double value;
};

// The message for a setting refused: after "--set" for the command line, or
// at its file and line. quote_setting: the message reads better with the
// setting as typed in front of it, which a line of a file already shows.
[[noreturn]] void refuse(const ParamSetting& setting, bool quote_setting, const std::string& message) {
    if (!setting.location.empty()) {
        usage_fail_at(setting.location, message);
    }
    usage_fail("--set" + (quote_setting ? " " + quote_text(setting.text) : std::string()) + ": " + message);
}

// A setting checked against the parameters of an engine still as created, whose
// values are then the defaults.
Setting check_setting(const zarn_engine* fresh_engine, const ParamSetting& setting) {
    // Splitting at the last equals sign leaves an earlier one in the key: "a/b=c=1" sets "a/b=c"
    // to 1. The slash test covers the whole text, so "x=a/b" gets past it and is then refused as
    // the unknown parameter "x".
    const size_t equals = setting.text.rfind('=');
    if (equals == std::string::npos || setting.text.find('/') == std::string::npos) {
        refuse(setting, true, "expected GROUP/NAME=VALUE");
    }
    const std::string key = setting.text.substr(0, equals);
    const std::string text = setting.text.substr(equals + 1);
    const std::optional<FoundParam> found = find_param(fresh_engine, key);
    if (!found) {
        refuse(setting, false, "unknown parameter " + quote_text(key) + " (zarn params lists them)");
    }
    const zarn_param_info& info = found->info;
    if (info.writable == 0) {
        refuse(setting, false, "the parameter " + quote_text(key) + " is read-only");
    }
    const std::optional<double> value = parse_value(info.kind, text);
    if (!value) {
        const bool real = static_cast<ParamKind>(info.kind) == ParamKind::real;
        refuse(setting, true,
               quote_text(text) + " is not a " + kind_name(info.kind) + " value" +
                   (real ? ": write a plain decimal number, such as 2.5 or -1e-3, that a float holds" : ""));
    }
    // The library's published range, which holds every value the engine
    // itself gives the parameter, is the one rule; a boolean's text is 0 or 1.
    if (!(*value >= info.minimum && *value <= info.maximum)) {
        // The condition negates "inside the range", so a NaN, which fails both comparisons, would
        // be refused here too.
        refuse(setting, true,
               "the value is outside the range " + number_text(info.kind, info.minimum) + " .. " +
                   number_text(info.kind, info.maximum));
    }
    // setting refers to the caller's element, so its address stays good after the return;
    // info.name points at the engine's text and does not depend on the local found.
    return Setting{&setting, found->group, info.name, *value};
}

std::vector<Setting> check_all(const zarn_engine* fresh_engine, const std::vector<ParamSetting>& settings) {
    std::vector<Setting> checked;
    for (const ParamSetting& setting : settings) {
        checked.push_back(check_setting(fresh_engine, setting));
    }
    return checked;
}

} // namespace

// Works in two passes: the rows of all groups are collected first, because a column is as wide as
// its longest cell in any group, and only then printed.
void print_params(const zarn_engine* engine, std::FILE* out) {
    std::vector<std::pair<std::string, std::vector<Row>>> groups;
    // Despite its name this is the heading row. It is measured with the others, so a column is
    // never narrower than its title.
    Row widths{"NAME", "KIND", "VALUE", "RANGE", "STEP", "ACCESS"};
    std::vector<Row> all{widths};
    for (int32_t group = 0; group < zarn_param_group_count(engine); ++group) {
        groups.emplace_back(zarn_param_group_name(engine, group), std::vector<Row>());
        for (int32_t index = 0; index < zarn_param_count(engine, group); ++index) {
            zarn_param_info info{};
            // A parameter that cannot be read is left out; its group still gets its name and
            // heading.
            if (zarn_param_get(engine, group, index, &info) == ZARN_OK) {
                groups.back().second.push_back(row_of(info));
                all.push_back(groups.back().second.back());
            }
        }
    }
    size_t width[5] = {};
    for (const Row& row : all) {
        // The access column ends the line and needs no padding, so it is not measured.
        const std::string* cells[5] = {&row.name, &row.kind, &row.value, &row.range, &row.step};
        for (int i = 0; i < 5; ++i) {
            width[i] = std::max(width[i], cells[i]->size());
        }
    }
    auto print_row = [&](const Row& row) {
        std::fprintf(out, "  %-*s  %-*s  %-*s  %-*s  %-*s  %s\n", static_cast<int>(width[0]),
                     row.name.c_str(), static_cast<int>(width[1]), row.kind.c_str(),
                     static_cast<int>(width[2]), row.value.c_str(), static_cast<int>(width[3]),
                     row.range.c_str(), static_cast<int>(width[4]), row.step.c_str(), row.access.c_str());
    };
    for (size_t g = 0; g < groups.size(); ++g) {
        std::fprintf(out, "%s%s\n", g == 0 ? "" : "\n", groups[g].first.c_str());
        print_row(widths);
        for (const Row& row : groups[g].second) {
            print_row(row);
        }
    }
}

std::vector<ParamSetting> command_line_settings(const std::vector<std::string>& texts) {
    std::vector<ParamSetting> settings;
    for (const std::string& text : texts) {
        // The empty location is what makes refuse report the setting as a --set option.
        settings.push_back(ParamSetting{text, std::string()});
    }
    return settings;
}

void apply_settings(zarn_engine* fresh_engine, const std::vector<ParamSetting>& settings) {
    for (const Setting& setting : check_all(fresh_engine, settings)) {
        if (zarn_param_set(fresh_engine, setting.group.c_str(), setting.name, setting.value) != ZARN_OK) {
            refuse(*setting.typed, true, "the engine refused the value");
        }
    }
}

} // namespace zarn::cli
