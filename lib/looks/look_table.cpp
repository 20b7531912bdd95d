/*
 * Finds a look by case-sensitive linear search.
 */
#include "looks/look_table.hpp"

#include <cstring>

namespace zarn {

const LookSettings* look_find(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const LookSettings& look : kLooks) {
        if (std::strcmp(look.name, name) == 0) {
            // Points into static storage: callers may keep it, never free it.
            return &look;
        }
    }
    return nullptr;
}

} // namespace zarn
