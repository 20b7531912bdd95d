/*
 * Turns the engine's writable parameters into a list of VLC options. The first call to
 * engine_options creates a throwaway engine, walks its parameter groups and names each entry
 * through option_name; later calls return the same list.
 */
#include "engine_options.hpp"

#include <zarn/zarn.h>

#include <memory>

namespace zarn::vlc {
namespace {

struct EngineDeleter {
    void operator()(zarn_engine* engine) const { zarn_destroy(engine); }
};

bool is_word_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::vector<EngineOption> read_engine_options() {
    std::vector<EngineOption> options;
    const std::unique_ptr<zarn_engine, EngineDeleter> engine(zarn_create(1, 1, 1));
    const int32_t group_count = zarn_param_group_count(engine.get());
    for (int32_t group = 0; group < group_count; ++group) {
        const std::string group_name = zarn_param_group_name(engine.get(), group);
        const int32_t count = zarn_param_count(engine.get(), group);
        for (int32_t index = 0; index < count; ++index) {
            zarn_param_info info{};
            // Parameters that can't be read or written are left out, so positions in the list
            // don't match the engine's group and index numbers.
            if (zarn_param_get(engine.get(), group, index, &info) != ZARN_OK || info.writable == 0) {
                continue;
            }
            options.push_back(EngineOption{group_name, info.name, option_name(group_name, info.name),
                                           group_name + ": " + info.name, info.kind, info.value, info.minimum,
                                           info.maximum});
        }
    }
    return options;
}

} // namespace

std::string option_name(const std::string& group, const std::string& name) {
    // VLC's option names are lower case words joined by '-'; digits may lead a
    // word ("3D Tentacles" gives zarn-3d-tentacles-...), unlike GObject's.
    std::string result = "zarn";
    // Starts true so that the first word is also set off from the prefix: "Bright Flash" and
    // "Factor" give zarn-bright-flash-factor. A run of other characters yields one '-', and a
    // trailing run none.
    bool gap = true;
    for (const char c : group + " " + name) {
        if (!is_word_char(c)) {
            gap = true;
            continue;
        }
        if (gap) {
            result += '-';
            gap = false;
        }
        result += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return result;
}

const std::vector<EngineOption>& engine_options() {
    // Built once, even with concurrent first callers; the values are those of a fresh engine, not
    // a running one.
    static const std::vector<EngineOption> options = read_engine_options();
    return options;
}

} // namespace zarn::vlc
