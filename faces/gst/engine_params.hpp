// The engine's writable parameters as the element publishes them: one GObject
// property each, named from the group and the parameter ("Bright Flash",
// "Flash Intensity" gives bright-flash-flash-intensity), with the range the
// engine publishes. Read once from a small engine through the C API, since
// the list is the same for every engine of the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::gst {

struct EngineParam {
    std::string group;
    std::string name;
    std::string property; // the GObject property name
    int32_t kind = 0;     // a zarn_param_kind
    double value = 0.0, minimum = 0.0, maximum = 0.0;
};

// The words of group and name in lower case joined by '-'; a leading word
// that starts with a digit swaps with the next, as GObject names begin with a letter.
std::string property_name(const std::string& group, const std::string& name);

// The writable parameters of the library's engines, in the order published;
// empty if no engine could be made.
const std::vector<EngineParam>& writable_engine_params();

} // namespace zarn::gst
