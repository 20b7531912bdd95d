// A parameter's value as an engine publishes it, found by group and name
// through the C API alone, for the tests of the library and of its faces.
#pragma once

#include <zarn/zarn.h>

#include <gtest/gtest.h>

#include <string>

namespace zarn::testing {

// The value of group/name, or -1 with a test failure when no parameter has that name.
inline double published_value(const zarn_engine* engine, const std::string& group_name,
                              const std::string& name) {
    for (int32_t group = 0; group < zarn_param_group_count(engine); ++group) {
        for (int32_t index = 0;
             group_name == zarn_param_group_name(engine, group) && index < zarn_param_count(engine, group);
             ++index) {
            zarn_param_info info{};
            if (zarn_param_get(engine, group, index, &info) == ZARN_OK && name == info.name) {
                return info.value;
            }
        }
    }
    ADD_FAILURE() << group_name << "/" << name << " not found";
    return -1.0;
}

} // namespace zarn::testing
