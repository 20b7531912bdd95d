#include "engine_options.hpp"

#include "published.hpp"

namespace zarn::vlc {
namespace {

bool is_word_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::vector<EngineOption> read_engine_options() {
    std::vector<EngineOption> options;
    for (const faces::PublishedParam& param : faces::read_writable_params()) {
        options.push_back(EngineOption{param.group, param.name, option_name(param.group, param.name),
                                       param.group + ": " + param.name, param.kind, param.value,
                                       param.minimum, param.maximum});
    }
    return options;
}

} // namespace

std::string option_name(const std::string& group, const std::string& name) {
    // VLC's option names are lower case words joined by '-'; digits may lead a
    // word ("3D Tentacles" gives zarn-3d-tentacles-...), unlike GObject's.
    std::string result = "zarn";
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
    static const std::vector<EngineOption> options = read_engine_options();
    return options;
}

} // namespace zarn::vlc
