// The frame feed: which samples make which frame and when it is shown, as
// VLC's blocks come in with their times, through seeks, jumps in time, the
// end of a stream and a drawing thread that falls behind.
#include "frame_feed.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zarn::vlc {
namespace {

// Interleaved samples whose value is their position in the stream and, in
// channel c, minus c: a window shows which samples it took.
std::vector<float> counting(int64_t from, int64_t count, uint32_t channels) {
    std::vector<float> samples;
    for (int64_t i = from; i < from + count; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            samples.push_back(static_cast<float>(i) - static_cast<float>(c));
        }
    }
    return samples;
}

// Feeds the stream in blocks of `block` samples stamped as VLC stamps them,
// and takes every frame that is ready.
std::vector<FrameWindow> frames_of(FrameFeed& feed, int32_t rate, uint32_t channels, int64_t total,
                                   int64_t block, int64_t start_us, bool drain) {
    std::vector<FrameWindow> frames;
    FrameWindow window;
    for (int64_t from = 0; from < total; from += block) {
        const int64_t count = std::min(block, total - from);
        const std::vector<float> samples = counting(from, count, channels);
        feed.append(samples.data(), static_cast<size_t>(count), start_us + from * 1000000 / rate);
        while (feed.frame_ready(false)) {
            feed.take_frame(false, window);
            frames.push_back(window);
        }
    }
    while (drain && feed.frame_ready(true)) {
        feed.take_frame(true, window);
        frames.push_back(window);
    }
    return frames;
}

struct ClockCase {
    const char* name;
    int32_t rate, fps;
    uint32_t channels;
    int64_t block;
};

class FrameFeedClock : public testing::TestWithParam<ClockCase> {};

TEST_P(FrameFeedClock, FramesTakeTheirWindowsAndTimesFromTheLibrarysClock) {
    const ClockCase& c = GetParam();
    const int64_t total = c.rate * 2 + 77;
    const int64_t start_us = 5000000;
    FrameFeed feed(c.rate, c.channels, c.fps, 1);
    const std::vector<FrameWindow> frames =
        frames_of(feed, c.rate, c.channels, total, c.block, start_us, true);

    ASSERT_EQ(static_cast<int64_t>(frames.size()), zarn_frame_count(c.rate, c.fps, 1, total));
    for (size_t i = 0; i < frames.size(); ++i) {
        const int64_t first = zarn_frame_first_sample(c.rate, c.fps, 1, static_cast<int64_t>(i));
        const FrameWindow& frame = frames[i];
        ASSERT_EQ(frame.index, static_cast<int64_t>(i));
        ASSERT_EQ(frame.count, std::min<int64_t>(ZARN_SAMPLE_WINDOW, total - first)) << "frame " << i;
        ASSERT_EQ(frame.channels, std::min(c.channels, 2u));
        EXPECT_EQ(frame.date, start_us + zarn_frame_time_ns(c.fps, 1, static_cast<int64_t>(i)) / 1000);
        EXPECT_EQ(frame.samples[0][0], static_cast<float>(first));
        EXPECT_EQ(frame.samples[0][frame.count - 1], static_cast<float>(first + frame.count - 1));
        if (c.channels > 1) {
            EXPECT_EQ(frame.samples[1][0], static_cast<float>(first - 1));
        }
    }
}

// Blocks smaller and larger than a window; frames whose windows overlap
// (240 fps) and leave gaps (7 fps); five channels, of which the first two count.
INSTANTIATE_TEST_SUITE_P(Cases, FrameFeedClock,
                         testing::Values(ClockCase{"stereo_30fps", 44100, 30, 2, 1024},
                                         ClockCase{"mono_240fps_small_blocks", 22050, 240, 1, 100},
                                         ClockCase{"surround_7fps_big_blocks", 48000, 7, 5, 9000}),
                         [](const testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

TEST(FrameFeedTimeline, AJumpInTimeStartsAgainRoundingDoesNot) {
    FrameFeed feed(1000, 1, 10, 1);
    const std::vector<float> block = counting(0, 600, 1);
    feed.append(block.data(), block.size(), 1000000);
    // 30 ms late: rounding, the samples follow on.
    feed.append(block.data(), block.size(), 1000000 + 600000 + 30000);
    EXPECT_EQ(feed.stored(), 1200);
    FrameWindow window;
    feed.take_frame(false, window);
    feed.take_frame(false, window);
    EXPECT_EQ(window.date, 1100000);
    // A second later than the samples say (a pause, a seek): frame 0 again, at the new time.
    feed.append(block.data(), block.size(), 9000000);
    ASSERT_TRUE(feed.frame_ready(false));
    feed.take_frame(false, window);
    EXPECT_EQ(window.index, 0);
    EXPECT_EQ(window.date, 9000000);
    EXPECT_EQ(window.samples[0][0], 0.0f);
}

TEST(FrameFeedTimeline, AResetWaitsForTheNextBlockAndUnknownTimesFollowOn) {
    FrameFeed feed(1000, 1, 10, 1);
    const std::vector<float> block = counting(0, 600, 1);
    EXPECT_FALSE(feed.frame_ready(true));
    feed.append(block.data(), block.size(), 2000000);
    feed.append(block.data(), block.size(), -1);
    EXPECT_EQ(feed.stored(), 1200);
    feed.reset();
    EXPECT_EQ(feed.stored(), 0);
    EXPECT_FALSE(feed.frame_ready(true));
    feed.append(block.data(), block.size(), 7000000);
    FrameWindow window;
    feed.take_frame(false, window);
    EXPECT_EQ(window.index, 0);
    EXPECT_EQ(window.date, 7000000);
}

TEST(FrameFeedTimeline, ADrawerFarBehindSkipsToTheLatestFramesAndKeepsLittle) {
    const int32_t rate = 8000;
    FrameFeed feed(rate, 2, 25, 1);
    const int64_t seconds = FrameFeed::most_seconds_behind + 3;
    const std::vector<float> block = counting(0, rate, 2);
    for (int64_t s = 0; s < seconds; ++s) {
        feed.append(block.data(), block.size() / 2, s * 1000000);
        ASSERT_LE(feed.stored(), int64_t{FrameFeed::most_seconds_behind + 1} * rate);
    }
    FrameWindow window;
    ASSERT_TRUE(feed.frame_ready(false));
    feed.take_frame(false, window);
    // Frames of the last seconds only, still numbered and timed by the clock.
    EXPECT_GE(window.index, (seconds - FrameFeed::most_seconds_behind - 1) * 25);
    EXPECT_EQ(window.date, zarn_frame_time_ns(25, 1, window.index) / 1000);
}

TEST(FrameFeedTimeline, SkippingGoesToTheFirstFrameStillToComeWhoseSamplesAreIn) {
    // A frame every 100 samples and 100 ms; 3000 samples in: frames up to 24
    // have their 512, and draining, up to 29 have some.
    struct SkipCase {
        const char* name;
        int64_t taken; // frames taken before the skip
        int64_t date;  // skipping to, from the first sample's time
        bool draining;
        int64_t next; // the frame taken next
    };
    const SkipCase cases[] = {
        {"between_frames", 0, 1250000, false, 13},
        {"at_a_frames_time", 0, 1300000, false, 13},
        {"before_the_next_frame_stays", 5, 200000, false, 5},
        {"before_the_start_stays", 0, -500000, false, 0},
        {"past_the_samples_in", 0, 9000000, false, 24},
        {"past_the_samples_in_draining", 0, 9000000, true, 29},
    };
    const int64_t start = 1000000;
    const std::vector<float> block = counting(0, 3000, 1);
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameFeed feed(1000, 1, 10, 1);
        feed.skip_to(start + c.date, c.draining); // nothing to skip before the first block
        feed.append(block.data(), block.size(), start);
        FrameWindow window;
        for (int64_t i = 0; i < c.taken; ++i) {
            feed.take_frame(false, window);
        }
        feed.skip_to(start + c.date, c.draining);
        // The frames skipped give back their samples.
        EXPECT_EQ(feed.stored(), 3000 - c.next * 100);
        ASSERT_TRUE(feed.frame_ready(c.draining));
        feed.take_frame(c.draining, window);
        EXPECT_EQ(window.index, c.next);
        EXPECT_EQ(window.date, start + c.next * 100000);
        EXPECT_EQ(window.samples[0][0], static_cast<float>(c.next * 100));
    }
}

} // namespace
} // namespace zarn::vlc
