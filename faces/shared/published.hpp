// What the library publishes that a plug-in face turns into its host's
// settings: the engine's writable parameters with their ranges, and the
// looks. Read through the C API, the same for every engine of the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::faces {

struct PublishedParam {
    std::string group;
    std::string name;
    int32_t kind = 0; // a zarn_param_kind
    double value = 0.0, minimum = 0.0, maximum = 0.0, step = 0.0;
};

// The writable parameters, in the order published, read from a small engine;
// empty if no engine could be made.
std::vector<PublishedParam> read_writable_params();

// The words of group and name in lower case joined by separator; a leading
// word that starts with a digit swaps with the next, as hosts' names begin
// with a letter ("3D Tentacles" gives tentacles-3d).
std::string joined_name(const std::string& group, const std::string& name, char separator);

// Whether a look has that name, and the names of all, "a, b, c".
bool is_look(const char* name);
std::string look_names();

} // namespace zarn::faces
