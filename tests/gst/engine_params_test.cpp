/*
 * Checks how the engine's parameter names turn into GObject property names and which parameters
 * are offered as properties.
 */
#include "engine_params.hpp"

#include <gtest/gtest.h>

namespace zarn::gst {
namespace {

TEST(EngineParams, PropertyNamesAreValidGObjectNames) {
    // Each row holds the two input names, then the expected property name with an unused second
    // half. A GObject property name must begin with a letter, hence "tentacles-3d"; runs of spaces
    // and punctuation shrink to one hyphen.
    const std::pair<const char*, const char*> cases[][2] = {
        {{"Bright Flash", "Flash Intensity"}, {"bright-flash-flash-intensity", ""}},
        {{"3D Tentacles", "Enabled"}, {"tentacles-3d-enabled", ""}},
        {{"Particule System", "Number of Particules (% of Max)"},
         {"particule-system-number-of-particules-of-max", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(property_name(c[0].first, c[0].second), c[1].first);
    }
}

TEST(EngineParams, OnlyWritableParametersBecomeProperties) {
    const std::vector<EngineParam>& params = writable_engine_params();
    ASSERT_FALSE(params.empty());
    bool has_intensity = false;
    for (const EngineParam& param : params) {
        EXPECT_NE(param.name, "Sound Volume"); // published read-only
        has_intensity =
            has_intensity || (param.property == "bright-flash-flash-intensity" && param.maximum == 200.0);
    }
    EXPECT_TRUE(has_intensity);
}

} // namespace
} // namespace zarn::gst
