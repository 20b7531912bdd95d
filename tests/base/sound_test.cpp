/*
 * Feeds made-up sample frames to sound_analyse and checks the state it carries from frame to
 * frame. Each frame updates volume, speed and acceleration, then may count as a zarn against a
 * moving limit; every 64th frame closes a window and sets that limit anew. The expected numbers
 * therefore depend on how many frames have run since sound_init, and the tests step frame by frame
 * where the exact frame matters.
 */
#include "base/sound.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace zarn {
namespace {

SampleFrame constant_frame(int16_t value) {
    SampleFrame frame{};
    for (auto& channel : frame.samples) {
        for (auto& sample : channel) {
            sample = value;
        }
    }
    return frame;
}

class SoundAnalysis : public ::testing::Test {
  protected:
    // A failed ASSERT here skips the test body, but googletest still calls TearDown, so
    // sound_release also runs after a failed sound_init.
    void SetUp() override { ASSERT_TRUE(sound_init(sound)); }
    void TearDown() override { sound_release(sound); }
    // Analyses frames first..last (counted from 1) of the same input.
    void run(const SampleFrame& frame, int count) {
        // The state is not reset between calls: run(loud, 1) and then run(loud, 63) end on frame
        // 64.
        for (int i = 0; i < count; ++i) {
            sound_analyse(frame, sound);
        }
    }
    SoundState sound{};
};

TEST_F(SoundAnalysis, GroupListsItsParametersInDisplayOrder) {
    const ParamGroup& group = sound.param_group;
    EXPECT_STREQ(group.name, "Sound");
    ASSERT_EQ(group.count, 11);
    const char* expected[11] = {
        "Big Zarn Speed Limit", "Big Zarn Factor", nullptr,      "Sound Volume", "Sound Acceleration",
        "Sound Speed",          nullptr,           "Zarn Limit", "Zarn Power",   "Zarn Detection",
        "Big Zarn Detection"};
    for (int i = 0; i < 11; ++i) {
        // A null entry takes up a place in the group without a parameter, so it must be tested for
        // before the name is read.
        if (expected[i] == nullptr) {
            EXPECT_EQ(group.entries[i], nullptr);
        } else {
            ASSERT_NE(group.entries[i], nullptr);
            EXPECT_STREQ(group.entries[i]->name, expected[i]);
        }
    }
    EXPECT_EQ(sound.big_zarn_factor_param.value.i, 10);
    EXPECT_EQ(sound.big_zarn_speed_limit_param.value.i, 10);
    EXPECT_EQ(sound.zarn_limit_param.writable, 0);
}

TEST_F(SoundAnalysis, ConstantFullScaleWindows) {
    const SampleFrame loud = constant_frame(32767);
    run(loud, 1);
    EXPECT_FLOAT_EQ(sound.volume_param.value.f, 1.0f);
    EXPECT_FLOAT_EQ(sound.speed_param.value.f, 0.235125f);
    // The published speed is four times this field: 4 * 0.05878125 = 0.235125.
    EXPECT_FLOAT_EQ(sound.speed, 0.05878125f);
    EXPECT_FLOAT_EQ(sound.accel_param.value.f, 0.95f);

    run(loud, 63); // frame 64 closes the first window without a zarn
    EXPECT_EQ(sound.since_zarn, 64);
    EXPECT_NEAR(sound.zarn_limit, 0.93f, 1e-6f);
    // The big limit lies 2 percent above the ordinary one: 0.93 * 1.02 = 0.9486.
    EXPECT_NEAR(sound.big_zarn_limit, 0.9486f, 1e-6f);

    // The limit set at the close of frame 64 first counts for frame 65, and from there each frame
    // of this window is a zarn.
    for (int frame = 65; frame <= 128; ++frame) {
        run(loud, 1);
        ASSERT_EQ(sound.since_zarn, 0) << "frame " << frame;
        ASSERT_NEAR(sound.zarn_power, 0.02f, 1e-4f); // the speed has not quite died away
    }
    // 64 zarns: +0.02, then *1.03+0.03, then *1.05+0.04 after the slow-speed *0.91.
    EXPECT_NEAR(sound.zarn_limit_param.value.f, 1.0084f, 1e-4f);
    run(loud, 1);
    EXPECT_EQ(sound.zarn_limit, 1.0f); // clamped after frame 129's test
    for (int frame = 130; frame <= 192; ++frame) {
        run(loud, 1);
        ASSERT_NE(sound.since_zarn, 0) << "frame " << frame;
    }
    // A window without zarns brings the limit back to the value the first window ended on.
    EXPECT_NEAR(sound.zarn_limit, 0.93f, 1e-6f);
    EXPECT_GT(sound.since_big_zarn, 192 - 1); // the speed decays: never a big zarn
}

TEST_F(SoundAnalysis, SilenceGivesZarnsInAlternateWindows) {
    const SampleFrame silence = constant_frame(0);
    run(silence, 40);
    // Detection falls as frames pass without a zarn: it is -1 after 40 of them and far lower when
    // the counter stands at its top, as the last test shows.
    EXPECT_FLOAT_EQ(sound.zarn_detection_param.value.f, -1.0f);
    run(silence, 24);
    EXPECT_EQ(sound.volume, 0.0f);
    EXPECT_EQ(sound.accel, 0.0f);
    EXPECT_NEAR(sound.zarn_limit, -0.02f, 1e-7f);
    for (int frame = 65; frame <= 128; ++frame) {
        run(silence, 1);
        ASSERT_EQ(sound.since_zarn, 0);
        ASSERT_NEAR(sound.zarn_power, 0.02f, 1e-7f);
    }
    EXPECT_NEAR(sound.zarn_limit, 0.07345f, 1e-5f);
    for (int frame = 129; frame <= 192; ++frame) {
        run(silence, 1);
        ASSERT_NE(sound.since_zarn, 0);
    }
    // This window began at about 0.073 and the first one at 1, yet both end on -0.02: after a
    // window without zarns the old limit leaves no trace.
    EXPECT_NEAR(sound.zarn_limit, -0.02f, 1e-7f);
}

TEST_F(SoundAnalysis, PeakReadsOnlyPositiveEvenSamplesOfTheFirstChannel) {
    SampleFrame frame = constant_frame(-20000);
    run(frame, 1);
    EXPECT_EQ(sound.volume, 0.0f);
    // Without a positive sample the all-time peak stays at 1, not 0.
    EXPECT_EQ(sound.peak_all_time, 1);

    frame = constant_frame(0);
    frame.samples[0][7] = 30000; // odd index
    frame.samples[1][8] = 30000; // second channel
    run(frame, 1);
    EXPECT_EQ(sound.peak_all_time, 1);

    frame.samples[0][8] = 1000;
    run(frame, 1);
    EXPECT_EQ(sound.peak_all_time, 1000);
    // Volume is measured against the loudest peak so far, not against full scale: 1000 is both
    // this frame's peak and the all-time one, so the result is 1.
    EXPECT_EQ(sound.volume, 1.0f);
    // The stored samples include the second channel, although the peak ignores it.
    EXPECT_EQ(sound.last_samples[1][8], 30000);
}

TEST_F(SoundAnalysis, BigZarnsAreAtLeast101FramesApart) {
    sound.big_zarn_speed_limit_param.value.i = 0;
    const SampleFrame loud = constant_frame(32767);
    const SampleFrame silence = constant_frame(0);
    std::vector<int> big_zarns;
    for (int frame = 1; frame <= 2000; ++frame) {
        // Switching between full scale and silence keeps the speed from dying away as it does with
        // a constant input.
        run(frame % 2 != 0 ? loud : silence, 1);
        if (sound.since_big_zarn == 0) {
            big_zarns.push_back(frame);
            EXPECT_FLOAT_EQ(sound.big_zarn_detection_param.value.f, 1.0f);
        }
    }
    // With fewer than two big zarns the loop below would compare nothing and pass.
    ASSERT_GE(big_zarns.size(), 2u);
    for (size_t i = 1; i < big_zarns.size(); ++i) {
        EXPECT_GE(big_zarns[i] - big_zarns[i - 1], 101);
    }
}

// After 2^31 frames (a year at 60 frames a second) the counters must neither
// overflow nor wrap into "a zarn just came"; windows keep closing every 64th.
TEST_F(SoundAnalysis, FrameCountsStopAtTheTopAndWindowsKeepTheirBeat) {
    sound.since_zarn = INT32_MAX;
    sound.since_big_zarn = INT32_MAX;
    sound.window_tick = INT32_MAX;
    // A nonzero mark: it drops to 0 only when a window closes, which makes the close visible.
    sound.zarns_in_window = 5;
    const SampleFrame silence = constant_frame(0);
    run(silence, 1); // no zarn: the limit starts at 1
    EXPECT_EQ(sound.since_zarn, INT32_MAX);
    EXPECT_EQ(sound.since_big_zarn, INT32_MAX);
    // Unlike the two counters above, the tick has to wrap, since stopping at the top would end the
    // 64-frame beat.
    EXPECT_EQ(sound.window_tick, INT32_MIN);
    EXPECT_EQ(sound.zarns_in_window, 0) << "INT32_MIN is a multiple of 64: the window closed";
    EXPECT_LT(sound.zarn_detection_param.value.f, -1.0e8f);
    sound.zarns_in_window = 5;
    // These ticks run from INT32_MIN + 1 to INT32_MIN + 63, none a multiple of 64; the next one
    // is.
    run(silence, 63);
    EXPECT_EQ(sound.zarns_in_window, 5);
    run(silence, 1);
    EXPECT_EQ(sound.zarns_in_window, 0);
}

} // namespace
} // namespace zarn
