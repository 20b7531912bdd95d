// The encoder's copy of the sound: finite, within full scale, and otherwise
// the very samples of the file.
#include "output/encodable_samples.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace zarn::cli {
namespace {

TEST(CopyEncodable, SilencesNotNumbersClipsBeyondFullScaleAndCountsThem) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float source;
        float target;
    };
    // The first four pass as they are (a denormal is a number like any other); the rest are changed.
    const std::vector<Case> cases{
        {0.5f, 0.5f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1e-45f, 1e-45f},   {nan, 0.0f},
        {-nan, 0.0f}, {inf, 1.0f},  {-inf, -1.0f},  {1.0000001f, 1.0f}, {-3.4e38f, -1.0f},
    };
    const size_t changed_cases = 6;
    std::vector<float> source;
    for (const Case& c : cases) {
        source.push_back(c.source);
    }
    std::vector<float> target(source.size(), 42.0f);
    EXPECT_EQ(copy_encodable(source.data(), target.data(), source.size()), changed_cases);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(target[i], cases[i].target) << "case " << i;
    }
    EXPECT_EQ(copy_encodable(source.data(), target.data(), 4), 0u);
}

} // namespace
} // namespace zarn::cli
