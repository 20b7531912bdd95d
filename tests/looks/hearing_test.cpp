#include "looks/hearing.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zarn {
namespace {

SampleFrame filled(int16_t value) {
    SampleFrame frame{};
    for (auto& channel : frame.samples) {
        for (int16_t& sample : channel) {
            sample = value;
        }
    }
    return frame;
}

// A square wave of amplitude a: its RMS is a.
SampleFrame square(int16_t amplitude) {
    SampleFrame frame = filled(0);
    for (auto& channel : frame.samples) {
        for (int32_t i = 0; i < kSampleWindow; ++i) {
            channel[i] = static_cast<int16_t>(i % 2 == 0 ? amplitude : -amplitude);
        }
    }
    return frame;
}

TEST(FrameRms, IsTheRootMeanSquareAtFullScaleOne) {
    EXPECT_FLOAT_EQ(frame_rms(filled(0)), 0.0f);
    EXPECT_FLOAT_EQ(frame_rms(square(16384)), 0.5f);
    EXPECT_FLOAT_EQ(frame_rms(filled(-32768)), 1.0f);
}

// Steady music is brought half way to the look's level in decibels (the gain
// is the square root of the level's ratio), within the look's bounds.
TEST(Hearing, BringsQuietAndLoudMusicHalfWayToTheLooksLevel) {
    const LookSettings& look = *look_find("balanced");
    for (const int16_t amplitude : {int16_t{800}, int16_t{30000}}) {
        Hearing hearing;
        float last_rms = 0.0f;
        for (int frame = 0; frame < 600; ++frame) {
            SampleFrame samples = square(amplitude);
            hearing_adjust(hearing, look, frame_rms(samples), samples);
            last_rms = frame_rms(samples);
        }
        const float heard = static_cast<float>(amplitude) / 32768.0f;
        // 800 is -32 dBFS and is raised 3.2 times to -22; 30000 is lowered to 0.52 of itself.
        const float gain = std::sqrt(look.hearing_target / heard);
        EXPECT_NEAR(last_rms, heard * std::fmin(std::fmax(gain, 0.5f), look.hearing_most_gain), 0.01f)
            << amplitude;
    }
}

TEST(Hearing, SilenceStaysSilentAfterMusic) {
    const LookSettings& look = *look_find("balanced");
    Hearing hearing;
    for (int frame = 0; frame < 300; ++frame) {
        SampleFrame samples = square(1000);
        hearing_adjust(hearing, look, frame_rms(samples), samples);
    }
    EXPECT_GT(hearing.gain, 2.0f);
    // Noise at -70 dBFS after a raised passage: the gain glides back to 1.
    SampleFrame hiss = square(10);
    for (int frame = 0; frame < 200; ++frame) {
        hiss = square(10);
        hearing_adjust(hearing, look, frame_rms(hiss), hiss);
    }
    EXPECT_NEAR(hearing.gain, 1.0f, 0.01f);
    EXPECT_LE(std::abs(hiss.samples[0][0]), 10);
}

TEST(Hearing, NeverWrapsAroundAtFullScale) {
    const LookSettings& look = *look_find("lively");
    Hearing hearing;
    hearing.gain = look.hearing_most_gain;
    hearing.level = 0.001f;
    SampleFrame samples = square(32767);
    hearing_adjust(hearing, look, frame_rms(samples), samples);
    EXPECT_EQ(samples.samples[0][0], 32767);
    EXPECT_EQ(samples.samples[0][1], -32768);
}

} // namespace
} // namespace zarn
