// The beat shown: the brightness swing and the bump of the picture.
#include "looks/beat_bump.hpp"
#include "looks/beat_pulse.hpp"
#include "looks/look.hpp"

#include <gtest/gtest.h>

namespace zarn {
namespace {

// The swing keeps the brightest window's light, from the bottom of the swing
// to its top, within 5 % of full light (a flash is 10 %), and at most the
// look's share; while the strobe guard holds, none.
TEST(BeatPulse, SwingsWithinWhatTheBrightestWindowAllows) {
    StrobeGuard guard;
    EXPECT_FLOAT_EQ(beat_pulse_multiplier(guard, 1.0f, 0.15f, 1.0f), 1.15f) << "nothing measured yet";
    EXPECT_FLOAT_EQ(beat_pulse_multiplier(guard, 1.0f, 0.15f, 0.0f), 0.85f);
    for (const uint32_t luma : {40u, 120u, 200u, 255u}) {
        guard.brightest = luma * luma;
        for (const float last : {0.9f, 1.1f}) {
            const float top = beat_pulse_multiplier(guard, last, 0.15f, 1.0f);
            const float bottom = beat_pulse_multiplier(guard, last, 0.15f, 0.0f);
            const float unswung = static_cast<float>(guard.brightest) / (last * last);
            EXPECT_LE(unswung * (top * top - bottom * bottom),
                      0.05f * static_cast<float>(kFullLight) * 1.0001f)
                << "luma " << luma;
            EXPECT_LE(top, 1.15f + 1e-6f);
            EXPECT_FLOAT_EQ(top + bottom, 2.0f);
        }
    }
    guard.quiet_from = guard.frame + 1;
    EXPECT_EQ(beat_pulse_multiplier(guard, 1.0f, 0.15f, 1.0f), 1.0f);
}

// On an onset the picture grows about its centre: the middle stays, the
// edges are taken from further in, every place within the frame; once the
// bump has died away there is no map at all, and so the frame itself.
TEST(BeatBump, GrowsThePictureAboutItsCentreAndSettles) {
    BeatBump bump;
    ASSERT_TRUE(beat_bump_allocate(bump));
    beat_bump_prepare(bump, 0.0f, 0.03f, 0.7f, 101, 40);
    EXPECT_EQ(beat_bump_map(bump), nullptr);
    beat_bump_prepare(bump, 1.0f, 0.03f, 0.7f, 101, 40);
    const SourceMap* map = beat_bump_map(bump);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->columns[50], 50);
    EXPECT_EQ(map->columns[0], 1);    // 50.5 - 50 / 1.03 = 1.96
    EXPECT_EQ(map->columns[100], 99); // 50.5 + 50 / 1.03 = 99.04
    for (int32_t x = 1; x < 101; ++x) {
        ASSERT_GE(map->columns[x], map->columns[x - 1]);
        ASSERT_LT(map->columns[x], 101);
    }
    EXPECT_EQ(map->rows[20], 20);
    int frames = 0;
    while (beat_bump_map(bump) != nullptr && frames < 100) {
        beat_bump_prepare(bump, 0.0f, 0.03f, 0.7f, 101, 40);
        ++frames;
    }
    EXPECT_EQ(frames, 9) << "0.7^9 is below a twentieth";
    beat_bump_prepare(bump, 1.0f, 0.03f, 0.7f, 1, 1);
    EXPECT_EQ(beat_bump_map(bump)->columns[0], 0);
}

// A look lends particles for the frame's rows and the music's loudness,
// between the engine's 512 and the 4096 its array holds.
TEST(LookParticles, FollowTheFramesRowsAndTheMusicsLoudness) {
    const LookSettings& look = *look_find("balanced");
    struct Case {
        float rms;
        int32_t height;
        int32_t particles;
    };
    const Case cases[] = {
        {0.5f, 720, look.particles},      // loud
        {0.01f, 720, look.particles / 6}, // -40 dBFS: a sixth
        {0.0f, 720, look.particles / 6},  // silence
        {0.5f, 360, look.particles / 2},  // half the rows
        {0.5f, 2160, 4096},               // no more than the array holds
        {0.0f, 64, 512},                  // no fewer than the engine's own
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(look_particles(look, c.rms, c.height), std::max(512, c.particles), 1)
            << "rms " << c.rms << " rows " << c.height;
    }
}

} // namespace
} // namespace zarn
