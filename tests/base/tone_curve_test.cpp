#include "base/tone_curve.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zarn {
namespace {

// The smooth shoulder the lines are drawn from: the channel itself up to the
// knee, then k + d (1 - e^(-(v - k) / d)), d = 255 - k.
double shoulder(double v, double knee) {
    const double d = 255.0 - knee;
    return v <= knee ? v : knee + d * (1.0 - std::exp(-(v - knee) / d));
}

// For every knee a look might use and every channel the pass can give: the
// curve keeps within two and a half steps of its shoulder (so it is near the channel
// itself below the knee and bends smoothly above it), never falls as the
// channel rises, and takes only what lies far past white to 255.
TEST(ToneCurve, FollowsTheShoulderRisingAndKeepsWhiteForTheBrightest) {
    for (const uint32_t knee : {128u, 160u, 192u, 224u}) {
        const ToneCurve curve = tone_curve(knee);
        uint32_t before = 0;
        for (uint32_t v = 0; v <= 2 * kToneTop; ++v) {
            const uint32_t out = tone_channel(v, curve);
            const double wanted = std::min(shoulder(std::min(v, kToneTop), knee), 255.0);
            ASSERT_LE(out, 255u);
            ASSERT_GE(out, before) << "knee " << knee << " channel " << v;
            ASSERT_NEAR(static_cast<double>(out), wanted, 2.5) << "knee " << knee << " channel " << v;
            before = out;
        }
        // Up to straight the curve leaves a channel as it is, and bends right after.
        for (uint32_t v = 0; v <= curve.straight; ++v) {
            ASSERT_EQ(tone_channel(v, curve), v) << "knee " << knee;
        }
        EXPECT_LT(tone_channel(curve.straight + 1u, curve), curve.straight + 1u) << "knee " << knee;
        // White itself keeps room above it: the picture's white still has shape around it.
        EXPECT_LT(tone_channel(255, curve), 250u) << "knee " << knee;
        EXPECT_EQ(tone_channel(kToneTop, curve), 255u);
    }
}

// The inverse gives the least channel that shows a value: shown values
// measured off a toned frame stand for the picture before the curve.
TEST(ToneCurve, InverseIsTheLeastChannelShowingTheValue) {
    const ToneCurve curve = tone_curve(192);
    for (uint32_t out = 0; out <= 255; ++out) {
        const uint32_t v = tone_inverse(out, curve);
        EXPECT_GE(tone_channel(v, curve), out);
        if (v > 0) {
            EXPECT_LT(tone_channel(v - 1, curve), out) << "shown " << out;
        }
    }
    EXPECT_EQ(tone_inverse(100, curve), 100u); // below the knee nothing changes
}

} // namespace
} // namespace zarn
