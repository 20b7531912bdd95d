#include "looks/onset.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zarn {
namespace {

// A tone of amplitude a (full scale 1) at f cycles a window, both channels.
SampleFrame tone(float amplitude, float cycles) {
    SampleFrame frame{};
    for (auto& channel : frame.samples) {
        for (int32_t i = 0; i < kSampleWindow; ++i) {
            const double phase = 2.0 * 3.14159265358979 * cycles * i / kSampleWindow;
            channel[i] = static_cast<int16_t>(32767.0 * amplitude * std::sin(phase));
        }
    }
    return frame;
}

constexpr float kDecay = 0.75f;

// Steady music gives no onsets, silence none either; a beat after either is
// an onset of full strength, whose envelope holds three frames and then dies
// away by the decay.
TEST(Onset, ABeatIsAnOnsetAndSteadyMusicIsNone) {
    Onset onset;
    for (int frame = 0; frame < 30; ++frame) {
        onset_hear(onset, SampleFrame{}, kDecay);
    }
    EXPECT_EQ(onset.envelope, 0.0f) << "silence";
    const OnsetHeard first = onset_hear(onset, tone(0.5f, 20.0f), kDecay);
    EXPECT_FLOAT_EQ(first.strength, 1.0f) << "music after silence";
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_EQ(onset_hear(onset, tone(0.5f, 20.0f), kDecay).strength, 0.0f) << "steady, frame " << frame;
    }
    onset = Onset{};
    for (int frame = 0; frame < 30; ++frame) {
        onset_hear(onset, tone(0.05f, 2.0f), kDecay);
    }
    const OnsetHeard kick = onset_hear(onset, tone(0.8f, 2.0f), kDecay);
    EXPECT_GT(kick.strength, 0.5f) << "a kick over a quiet bass";
    const float held = kick.envelope;
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(onset_hear(onset, tone(0.05f, 2.0f), kDecay).envelope, held) << "held, frame " << frame;
    }
    EXPECT_FLOAT_EQ(onset_hear(onset, tone(0.05f, 2.0f), kDecay).envelope, held * kDecay);
}

// Strength is measured against the strongest onsets heard lately: after
// strong beats, a small rise is the music's own unevenness, while once the
// strong beats are long gone the same beats of a quieter passage have full
// strength again.
TEST(Onset, StrengthIsMeasuredAgainstTheStrongestHeardLately) {
    Onset onset;
    const auto beat = [&](float quiet, float loud) {
        for (int frame = 0; frame < 14; ++frame) {
            onset_hear(onset, tone(quiet, 3.0f), kDecay);
        }
        return onset_hear(onset, tone(loud, 3.0f), kDecay).strength;
    };
    for (int i = 0; i < 4; ++i) {
        beat(0.01f, 0.9f); // 40 dB rises
    }
    EXPECT_EQ(beat(0.3f, 0.4f), 0.0f) << "a rise of 2.5 dB after beats of 40";
    float strength = 0.0f;
    for (int i = 0; i < 20; ++i) {
        strength = beat(0.02f, 0.2f); // 20 dB rises, ten seconds on
    }
    EXPECT_FLOAT_EQ(strength, 1.0f);
}

} // namespace
} // namespace zarn
