// The engine's writable parameters as VLC options: one each, named from the
// group and the parameter ("Bright Flash", "Flash Intensity" gives
// zarn-bright-flash-flash-intensity), with the range the engine publishes.
// VLC wants a module's options when it loads the module, before any engine
// exists, so the table is read once from a small engine through the C API
// and kept for the life of the process: VLC keeps pointers to its strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::vlc {

struct EngineOption {
    std::string group;
    std::string name;
    std::string option; // the VLC option name, "zarn-..."
    std::string text;   // what VLC's preferences show
    int32_t kind = 0;   // a zarn_param_kind
    double value = 0.0, minimum = 0.0, maximum = 0.0;
};

// "zarn-" and the words of group and name in lower case joined by '-'.
std::string option_name(const std::string& group, const std::string& name);

// The writable parameters of the library's engines, in the order published;
// empty if no engine could be made.
const std::vector<EngineOption>& engine_options();

// The looks for the list VLC's preferences offer: the names --zarn-look takes
// and what the preferences show of each, the name and its summary ("calm:
// ..."), so that a person who picks one there can also type it. Kept for the
// life of the process, as VLC keeps the pointers.
struct LookChoices {
    std::vector<const char*> names;
    std::vector<std::string> texts;
    std::vector<const char*> shown; // texts, as VLC takes them
};
const LookChoices& look_choices();

} // namespace zarn::vlc
