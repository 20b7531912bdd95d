#include "render/frame_timeline.hpp"

#include "common/command_error.hpp"

#include <gtest/gtest.h>

namespace zarn::cli {
namespace {

constexpr Nanoseconds ms = 1'000'000;

TEST(FrameTimeline, FrameWindowsStartAtFloorOfFrameTimesRateOverFps) {
    struct Case {
        int64_t rate;
        int32_t fps;
        int64_t frame;
        int64_t first;
    };
    // 44100 / 30 = 1470 exactly; 22050 / 7 = 3150; 48000 / 7 = 6857.14...
    // and 11025 / 24 = 459.375, so frame 8 starts at 3675 and frame 3 at 1378.
    for (const Case c : {Case{44100, 30, 1, 1470}, Case{44100, 30, 59, 86730}, Case{22050, 7, 2, 6300},
                         Case{48000, 7, 1, 6857}, Case{48000, 7, 2, 13714}, Case{11025, 24, 3, 1378},
                         Case{11025, 24, 8, 3675}}) {
        const FrameTimeline timeline(c.rate, c.fps, 0, 1'000'000);
        EXPECT_EQ(timeline.window(c.frame).first, c.first)
            << c.rate << " Hz, " << c.fps << " fps, frame " << c.frame;
        EXPECT_EQ(timeline.window(c.frame).count, 512u);
    }
}

TEST(FrameTimeline, CountsCeilOfDurationTimesFpsAndShortensTheLastWindows) {
    // 2 s at 44100 Hz and 30 fps: 60 frames. One sample more needs a 61st.
    EXPECT_EQ(FrameTimeline(44100, 30, 0, 88200).frame_count(), 60);
    EXPECT_EQ(FrameTimeline(44100, 30, 0, 88201).frame_count(), 61);
    EXPECT_EQ(FrameTimeline(44100, 30, 0, 1).frame_count(), 1);
    const FrameTimeline short_end(44100, 30, 100, 88201);
    // Frame 60 starts at 88200 in the section (88300 in the buffer) with the one sample left.
    EXPECT_EQ(short_end.window(60).first, 88300);
    EXPECT_EQ(short_end.window(60).count, 1u);
    EXPECT_EQ(short_end.window(59).count, 512u); // 1471 samples left, of which 512 are taken
}

TEST(FrameTimeline, SamplesBeforeAFrameRoundUpAndStopAtTheEnd) {
    const FrameTimeline timeline(48000, 7, 0, 20000);
    EXPECT_EQ(timeline.samples_before(0), 0);
    EXPECT_EQ(timeline.samples_before(1), 6858);  // ceil(6857.14)
    EXPECT_EQ(timeline.samples_before(3), 20000); // 20571 is past the end
}

TEST(FrameTimeline, TimesMapToTheFrameShownAndTheNearestFrame) {
    const FrameTimeline timeline(44100, 30, 0, 44100 * 10);
    EXPECT_EQ(timeline.frame_shown_at(0), 0);
    EXPECT_EQ(timeline.frame_shown_at(1000 * ms - 1), 29);
    EXPECT_EQ(timeline.frame_shown_at(1000 * ms), 30);
    EXPECT_EQ(timeline.frame_nearest(983 * ms), 29); // 29.49
    EXPECT_EQ(timeline.frame_nearest(985 * ms), 30); // 29.55
    EXPECT_EQ(timeline.frame_nearest(50 * ms), 2);   // 1.5 rounds up
    EXPECT_EQ(timeline.frame_nearest(49 * ms), 1);   // 1.47
}

TEST(SelectSection, StartsAtTheFirstSampleAtOrAfterTheStartAndEndsBeforeTheEnd) {
    const FrameTimeline whole = select_section(88200, 44100, 30, 0, std::nullopt, "x");
    EXPECT_EQ(whole.first_sample(), 0);
    EXPECT_EQ(whole.sample_count(), 88200);
    // 0.5 s is sample 22050 exactly; 10 us is sample 0.441, so sample 1.
    EXPECT_EQ(select_section(88200, 44100, 30, 500 * ms, std::nullopt, "x").first_sample(), 22050);
    EXPECT_EQ(select_section(88200, 44100, 30, 10'000, std::nullopt, "x").first_sample(), 1);
    // 0.5 s from 0.25 s: samples 11025 up to 33075 (not included).
    const FrameTimeline part = select_section(88200, 44100, 30, 250 * ms, 500 * ms, "x");
    EXPECT_EQ(part.first_sample(), 11025);
    EXPECT_EQ(part.sample_count(), 22050);
    EXPECT_EQ(part.frame_count(), 15);
    // A duration past the end stops at the end.
    EXPECT_EQ(select_section(88200, 44100, 30, 1000 * ms, 5000 * ms, "x").sample_count(), 44100);
}

TEST(SelectSection, RefusesAStartAtOrPastTheEnd) {
    for (const Nanoseconds start : {2000 * ms, 3000 * ms, Nanoseconds{1999'999'990}}) {
        try {
            select_section(88200, 44100, 30, start, std::nullopt, "song.wav");
            ADD_FAILURE() << "start " << start << " was accepted";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.status(), ExitStatus::usage);
            EXPECT_STREQ(error.what(), "--start is past the end of 'song.wav' (2.00 s)");
        }
    }
}

TEST(MultiplyDivide, StaysExactBeyondSixtyFourBits) {
    // 10^7 s in nanoseconds times 768000 Hz is about 7.7e21, past 2^63.
    const int64_t ten_million_seconds = 10'000'000 * nanoseconds_per_second;
    EXPECT_EQ(multiply_divide_floor(ten_million_seconds, 768000, nanoseconds_per_second), 7'680'000'000'000);
    EXPECT_EQ(multiply_divide_ceil(ten_million_seconds + 1, 768000, nanoseconds_per_second),
              7'680'000'000'001);
}

} // namespace
} // namespace zarn::cli
