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

// On an onset the picture drops by a share of its height: each row shows
// the row that many above it, the rows above the top edge mirrored from
// below it, every row within the frame; once the bump has died away (or
// drops the picture less than a row) there is no map, and so the frame
// itself.
TEST(BeatBump, DropsThePictureAndSettles) {
    BeatBump bump;
    ASSERT_TRUE(beat_bump_allocate(bump));
    beat_bump_prepare(bump, 0.0f, 0.03f, 0.7f, 200);
    EXPECT_EQ(beat_bump_map(bump), nullptr);
    beat_bump_prepare(bump, 1.0f, 0.03f, 0.7f, 200); // 6 rows
    const SourceMap* map = beat_bump_map(bump);
    ASSERT_NE(map, nullptr);
    const int32_t expected_top[] = {5, 4, 3, 2, 1, 0, 0, 1};
    for (int32_t y = 0; y < 8; ++y) {
        EXPECT_EQ(map->rows[y], expected_top[y]) << "row " << y;
    }
    EXPECT_EQ(map->rows[199], 193);
    int bumped = 1;
    for (beat_bump_prepare(bump, 0.0f, 0.03f, 0.7f, 200); beat_bump_map(bump) != nullptr && bumped < 100;
         beat_bump_prepare(bump, 0.0f, 0.03f, 0.7f, 200)) {
        ++bumped;
    }
    EXPECT_EQ(bumped, 6) << "6 x 0.7^5 is a row still, 6 x 0.7^6 less";
    // A frame shorter than the drop mirrors what it has.
    beat_bump_prepare(bump, 1.0f, 1.0f, 0.7f, 3);
    ASSERT_NE(beat_bump_map(bump), nullptr);
    for (int32_t y = 0; y < 3; ++y) {
        EXPECT_GE(beat_bump_map(bump)->rows[y], 0);
        EXPECT_LT(beat_bump_map(bump)->rows[y], 3);
    }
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
