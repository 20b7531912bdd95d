#include "effects/figures/point_figures.hpp"

#include "support/effect_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace zarn {
namespace {

// Rounds are 1 + floor(speed * 80 / 15); each moves the phase on by
// trunc(speed * 50 + 1 + phase). A phase past the int32 range becomes
// INT32_MIN, as the processor's conversion gives, and the figures still draw.
TEST(PointFigures, EveryRoundMovesThePhaseOnByTheSpeed) {
    const struct {
        float speed;
        int32_t phase_before;
        int32_t phase_after;
    } cases[] = {
        {0.0f, 0, 1},                      // silence: one round
        {0.1875f, 10, 30},                 // exactly two rounds: 10 -> 20 -> 30 (speed * 50 = 9.375)
        {0.5f, 0, 78},                     // three rounds of 26
        {0.0f, INT32_MAX - 10, INT32_MIN}, // the float sum rounds to 2^31, out of range
    };
    for (const auto& c : cases) {
        test::EffectFixture fixture(40, 30);
        fixture.sound.speed = c.speed;
        PointFigures* figures = point_figures_create(fixture.context());
        ASSERT_NE(figures, nullptr);
        EXPECT_EQ(figures->phase, 0);
        figures->phase = c.phase_before;
        std::vector<Pixel32> frame(40 * 30, 0);
        point_figures_render(*figures, frame.data(), fixture.context());
        EXPECT_EQ(figures->phase, c.phase_after) << "speed " << c.speed << " from " << c.phase_before;
        EXPECT_TRUE(std::any_of(frame.begin(), frame.end(), [](Pixel32 p) { return p != 0; }));
        point_figures_destroy(figures);
    }
    point_figures_destroy(nullptr);
}

} // namespace
} // namespace zarn
