#include "looks/strobe_guard.hpp"

#include <gtest/gtest.h>

namespace zarn {
namespace {

// Every quarter at one luma.
QuarterLight even(uint32_t luma) {
    QuarterLight light;
    for (int32_t q = 0; q < kQuarters; ++q) {
        light.sum[static_cast<std::size_t>(q)] = uint64_t{luma} * luma * 10;
        light.count[static_cast<std::size_t>(q)] = 10;
    }
    return light;
}

// One quarter swinging between bright and dark every other frame strobes by
// its fourth reversal, and the guard holds for two seconds' worth after it stops.
TEST(StrobeGuard, ASwingingQuarterStrobesUntilItHasBeenQuietAWhile) {
    StrobeGuard guard;
    QuarterLight light = even(20);
    int32_t first_strobe = -1;
    for (int32_t frame = 0; frame < 20; ++frame) {
        light.sum[3] = frame % 2 == 0 ? 10u * 200 * 200 : 10u * 20 * 20;
        if (strobe_guard_add(guard, light) && first_strobe < 0) {
            first_strobe = frame;
        }
    }
    EXPECT_EQ(first_strobe, 5);              // swings on frames 1 to 5; the reversals are frames 2 to 5
    EXPECT_EQ(guard.brightest, 200u * 200u); // the brighter of the last two frames
    int32_t quiet_frames = 0;
    while (strobe_guard_add(guard, even(20))) {
        quiet_frames += 1;
    }
    EXPECT_EQ(quiet_frames, 59);
}

struct LightRun {
    const char* what;
    uint32_t (*luma)(uint32_t frame);
};

TEST(StrobeGuard, NoStrobeInFadesSlowSwingsOrSmallFlicker) {
    const LightRun runs[] = {
        {"a fade from black to white", [](uint32_t frame) { return frame * 9 < 255 ? frame * 9 : 255u; }},
        {"a large swing every half second", [](uint32_t frame) { return frame / 15 % 2 == 0 ? 40u : 240u; }},
        {"a flicker of 20 luma every frame", [](uint32_t frame) { return 100u + frame % 2 * 20; }},
    };
    for (const LightRun& run : runs) {
        StrobeGuard guard;
        for (uint32_t frame = 0; frame < 120; ++frame) {
            EXPECT_FALSE(strobe_guard_add(guard, even(run.luma(frame)))) << run.what << " at frame " << frame;
        }
    }
}

} // namespace
} // namespace zarn
