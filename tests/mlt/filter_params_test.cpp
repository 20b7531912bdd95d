/*
 * Checks the naming rule on fixed examples, then holds the filter's parameter table against a live
 * engine, walked group by group through the C API.
 */
#include "filter_params.hpp"

#include <zarn/zarn.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using zarn::mlt::property_name;
using zarn::mlt::writable_engine_params;

TEST(PropertyName, WordsInLowerCaseJoinedByUnderscores) {
    struct Case {
        const char* group;
        const char* name;
        const char* property;
    };
    // Runs of spaces, hyphens and brackets give one underscore, with none at the end; "3D
    // Tentacles" becomes tentacles_3d, so the name does not begin with a digit.
    for (const Case& c : {Case{"Bright Flash", "Flash Intensity", "bright_flash_flash_intensity"},
                          Case{"3D Tentacles", "Enabled", "tentacles_3d_enabled"},
                          Case{"Sound", "Big-Zarn  speed (limit)", "sound_big_zarn_speed_limit"}}) {
        EXPECT_EQ(property_name(c.group, c.name), c.property);
    }
}

// Every writable parameter of the C API, once, under a name of its own that
// is none of the filter's own properties.
TEST(EngineParams, AreTheLibrarysWritableParametersUnderDistinctNames) {
    // One pixel is enough: the engine is only asked about its parameters and never renders.
    zarn_engine* engine = zarn_create(1, 1, 1);
    ASSERT_NE(engine, nullptr);
    size_t writable = 0;
    for (int32_t group = 0; group < zarn_param_group_count(engine); ++group) {
        for (int32_t index = 0; index < zarn_param_count(engine, group); ++index) {
            zarn_param_info info{};
            // Adds 1 or 0; info.writable is read only once the call has succeeded.
            writable += zarn_param_get(engine, group, index, &info) == ZARN_OK && info.writable != 0;
        }
    }
    zarn_destroy(engine);
    ASSERT_EQ(writable_engine_params().size(), writable);
    // Filled beforehand, so a clash with these fails the same insert as a duplicate.
    std::set<std::string> names = {"seed", "look", "threads", "preroll", "opacity"};
    for (const zarn::mlt::EngineParam& param : writable_engine_params()) {
        EXPECT_TRUE(names.insert(param.property).second) << param.property;
        // Both comparisons are false for NaN, so a NaN default or bound fails too.
        EXPECT_LE(param.minimum, param.value);
        EXPECT_LE(param.value, param.maximum);
    }
}

} // namespace
