/*
 * Checks that speed_target falls from 129 to 122 as speed rises, without climbing on the way.
 */
#include "engine/zoom_decisions.hpp"

#include <gtest/gtest.h>

namespace zarn {
namespace {

TEST(SpeedTarget, RunsFrom129AtSilenceTo122AtFullSpeed) {
    EXPECT_EQ(speed_target(0.0f), 129);
    EXPECT_EQ(speed_target(1.0f), 122);
    int32_t previous = 129;
    for (float speed = 0.0f; speed <= 1.0f; speed += 0.01f) {
        const int32_t target = speed_target(speed);
        // Equal neighbours are allowed, since eight whole values cover about a hundred steps.
        EXPECT_LE(target, previous);
        previous = target;
    }
}

} // namespace
} // namespace zarn
