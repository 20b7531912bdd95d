// What the zarn filter is set through: its own properties (seed, look,
// threads, preroll, opacity) and the engine's writable parameters, one MLT
// property each, named from the group and the parameter ("Bright Flash",
// "Flash Intensity" gives bright_flash_flash_intensity). Read from the
// library through the C API, so the filter and the metadata that Kdenlive and
// Shotcut read (filter_zarn.yml, written at build time from the same list)
// cannot drift apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::mlt {

struct EngineParam {
    std::string group;
    std::string name;
    std::string property; // the MLT property name
    int32_t kind = 0;     // a zarn_param_kind
    double value = 0.0, minimum = 0.0, maximum = 0.0, step = 0.0;
};

// The words of group and name in lower case joined by '_'; a leading word
// that starts with a digit swaps with the next ("3D Tentacles" gives tentacles_3d).
std::string property_name(const std::string& group, const std::string& name);

// The writable parameters of the library's engines, in the order published;
// empty if no engine could be made.
const std::vector<EngineParam>& writable_engine_params();

} // namespace zarn::mlt
