/*
 * Builds the two tables behind VLC's options, each on its first use, and then hands out references
 * to the same objects. Callers may keep pointers into them, since nothing changes a table once it
 * is built.
 */
#include "engine_options.hpp"

#include <zarn/zarn.h>

namespace zarn::vlc {
namespace {

std::vector<EngineOption> read_engine_options() {
    std::vector<EngineOption> options;
    zarn_param_info info{};
    const char* group = nullptr;
    for (int32_t i = 0; zarn_writable_param(nullptr, i, &info, &group) == ZARN_OK; ++i) {
        options.push_back(EngineOption{group, info.name, option_name(group, info.name),
                                       std::string(group) + ": " + info.name, info.kind, info.value,
                                       info.minimum, info.maximum});
    }
    return options;
}

} // namespace

std::string option_name(const std::string& group, const std::string& name) {
    // VLC's option names are lower case words joined by '-'; digits may lead a
    // word ("3D Tentacles" gives zarn-3d-tentacles-...), unlike GObject's.
    std::string words(zarn_param_joined_name(group.c_str(), name.c_str(), '-', ZARN_NAME_PLAIN, nullptr, 0),
                      '\0');
    // The first call only measured the length; the extra one here is room for the terminator,
    // which lands on the string's own.
    zarn_param_joined_name(group.c_str(), name.c_str(), '-', ZARN_NAME_PLAIN, words.data(), words.size() + 1);
    return "zarn-" + words;
}

const std::vector<EngineOption>& engine_options() {
    // If reading throws, the static stays unset and the next call tries again.
    static const std::vector<EngineOption> options = read_engine_options();
    return options;
}

const LookChoices& look_choices() {
    static const LookChoices choices = [] {
        LookChoices made;
        for (int32_t i = 0; i < zarn_look_count(); ++i) {
            made.names.push_back(zarn_look_name(i));
            made.texts.push_back(std::string(zarn_look_name(i)) + ": " + zarn_look_summary(i));
        }
        // Pointers are taken only once texts is full: a later push_back could move the strings and
        // leave earlier pointers dangling.
        for (const std::string& text : made.texts) {
            made.shown.push_back(text.c_str());
        }
        return made;
    }();
    return choices;
}

} // namespace zarn::vlc
