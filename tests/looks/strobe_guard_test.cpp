#include "looks/strobe_guard.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace zarn {
namespace {

// Every cell at one luma.
CellLight even(uint32_t luma) {
    CellLight light;
    for (std::size_t cell = 0; cell < light.sum.size(); ++cell) {
        light.sum[cell] = uint64_t{luma} * luma * 10;
        light.count[cell] = 10;
    }
    return light;
}

// The four cells of the window at (row, column) at one luma.
void set_window(CellLight& light, int32_t row, int32_t column, uint32_t luma) {
    for (int32_t r = row; r < row + 2; ++r) {
        for (int32_t c = column; c < column + 2; ++c) {
            light.sum[static_cast<std::size_t>(r * kLightCellSide + c)] = uint64_t{luma} * luma * 10;
        }
    }
}

// One window swinging between bright and dark every other frame strobes by
// its fourth reversal, and the guard holds for two seconds' worth after it
// stops. The windows overlap: the swing is seen whichever of the nine places
// it sits in, the middle one too, which no quarter of the screen holds.
TEST(StrobeGuard, ASwingingWindowStrobesUntilItHasBeenQuietAWhile) {
    for (int32_t row = 0; row < kWindowSide; ++row) {
        for (int32_t column = 0; column < kWindowSide; ++column) {
            StrobeGuard guard;
            CellLight light = even(20);
            int32_t first_strobe = -1;
            for (int32_t frame = 0; frame < 20; ++frame) {
                set_window(light, row, column, frame % 2 == 0 ? 200 : 20);
                if (strobe_guard_add(guard, light) && first_strobe < 0) {
                    first_strobe = frame;
                }
            }
            // Swings on frames 1 to 5; the reversals are frames 2 to 5.
            EXPECT_EQ(first_strobe, 5) << row << ", " << column;
            EXPECT_EQ(guard.brightest, 200u * 200u) << row << ", " << column; // the brighter of the last two
            int32_t quiet_frames = 0;
            while (strobe_guard_add(guard, even(20))) {
                quiet_frames += 1;
            }
            EXPECT_EQ(quiet_frames, 59) << row << ", " << column;
        }
    }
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
