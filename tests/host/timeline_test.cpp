// The sample timeline of zarn.h, through the library as a face uses it:
// which samples make which frame and when it is shown, as a host's blocks
// come in with their times, through rounding, jumps, seeks, frame rate
// changes, the end of a stream and a caller that falls behind.
#include <zarn/zarn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct TimelineDeleter {
    void operator()(zarn_timeline* timeline) const { zarn_timeline_destroy(timeline); }
};
using Timeline = std::unique_ptr<zarn_timeline, TimelineDeleter>;

Timeline make(int32_t rate, uint32_t channels, int32_t fps_num, int32_t fps_den = 1) {
    return Timeline(zarn_timeline_create(rate, channels, fps_num, fps_den));
}

constexpr int64_t ms = 1000000;

// Interleaved samples whose value is `from` plus their place in the block
// and, in channel c, minus c: a window shows which samples it took.
std::vector<float> counting(int64_t from, int64_t count, uint32_t channels) {
    std::vector<float> samples;
    for (int64_t i = from; i < from + count; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            samples.push_back(static_cast<float>(i) - static_cast<float>(c));
        }
    }
    return samples;
}

void add(zarn_timeline* timeline, const std::vector<float>& samples, uint32_t channels, int64_t time_ns) {
    ASSERT_EQ(zarn_timeline_add(timeline, samples.data(), ZARN_SAMPLES_F32,
                                static_cast<uint32_t>(samples.size() / channels), time_ns),
              ZARN_OK);
}

// Takes the next frame; false when none is ready.
bool take(zarn_timeline* timeline, zarn_timeline_frame& frame, bool draining = false) {
    if (zarn_timeline_next(timeline, draining ? 1 : 0, &frame) == 0) {
        return false;
    }
    zarn_timeline_advance(timeline);
    return true;
}

// ---------------------------------------------------------------------------
// The clock

struct ClockCase {
    const char* name;
    int32_t rate, fps;
    uint32_t channels;
    int64_t block;
};

class TimelineClock : public testing::TestWithParam<ClockCase> {};

// Longer than the timeline holds, so the windows also come from where its
// ring turns round.
TEST_P(TimelineClock, FramesTakeTheirWindowsAndTimesFromTheLibrarysClock) {
    const ClockCase& c = GetParam();
    const int64_t total = int64_t{c.rate} * (ZARN_TIMELINE_SECONDS + 5) + 77;
    const int64_t start = 5000 * ms;
    Timeline timeline = make(c.rate, c.channels, c.fps);
    ASSERT_NE(timeline, nullptr);
    std::vector<zarn_timeline_frame> frames;
    zarn_timeline_frame frame;
    for (int64_t from = 0; from < total; from += c.block) {
        const int64_t count = std::min(c.block, total - from);
        add(timeline.get(), counting(from, count, c.channels), c.channels,
            start + from * 1000000000 / c.rate);
        while (take(timeline.get(), frame)) {
            frames.push_back(frame);
        }
    }
    while (take(timeline.get(), frame, true)) {
        frames.push_back(frame);
    }

    ASSERT_EQ(static_cast<int64_t>(frames.size()), zarn_frame_count(c.rate, c.fps, 1, total));
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const auto index = static_cast<int64_t>(i);
        const int64_t first = zarn_frame_first_sample(c.rate, c.fps, 1, index);
        const zarn_timeline_frame& f = frames[i];
        ASSERT_EQ(f.index, index);
        ASSERT_EQ(f.sample_count, std::min<int64_t>(ZARN_SAMPLE_WINDOW, total - first));
        ASSERT_EQ(f.channel_count, std::min(c.channels, 2u));
        EXPECT_EQ(f.skipped, 0);
        EXPECT_EQ(f.time_ns, start + zarn_frame_time_ns(c.fps, 1, index));
        EXPECT_EQ(f.duration_ns,
                  zarn_frame_time_ns(c.fps, 1, index + 1) - zarn_frame_time_ns(c.fps, 1, index));
        for (uint32_t s = 0; s < f.sample_count; ++s) {
            ASSERT_EQ(f.samples[0][s], static_cast<float>(first + s)) << "sample " << s;
        }
        if (c.channels > 1) {
            EXPECT_EQ(f.samples[1][0], static_cast<float>(first - 1));
            EXPECT_EQ(f.samples[1][f.sample_count - 1], static_cast<float>(first + f.sample_count - 2));
        }
    }
}

// Blocks smaller and larger than a window; frames whose windows overlap
// (240 fps) and leave gaps (7 fps); five channels, of which the first two count.
INSTANTIATE_TEST_SUITE_P(Cases, TimelineClock,
                         testing::Values(ClockCase{"stereo_30fps", 44100, 30, 2, 1024},
                                         ClockCase{"mono_240fps_small_blocks", 22050, 240, 1, 100},
                                         ClockCase{"surround_7fps_big_blocks", 48000, 7, 5, 9000}),
                         [](const testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

TEST(Timeline, ReadsSixteenBitAsTheCommandsDecoderAndSilenceAsZeros) {
    Timeline timeline = make(1000, 2, 10);
    const int16_t s16[] = {-32768, 32767, 16384, -1};
    ASSERT_EQ(zarn_timeline_add(timeline.get(), s16, ZARN_SAMPLES_S16, 2, 0), ZARN_OK);
    ASSERT_EQ(zarn_timeline_add(timeline.get(), nullptr, ZARN_SAMPLES_F32, ZARN_SAMPLE_WINDOW, 2 * ms),
              ZARN_OK);
    zarn_timeline_frame frame;
    ASSERT_TRUE(take(timeline.get(), frame));
    EXPECT_EQ(std::vector<float>(frame.samples[0], frame.samples[0] + 3),
              std::vector<float>({-1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(std::vector<float>(frame.samples[1], frame.samples[1] + 3),
              std::vector<float>({32767.0f / 32768.0f, -1.0f / 32768.0f, 0.0f}));
}

// ---------------------------------------------------------------------------
// The stream's time

TEST(Timeline, ATimeWithinTheToleranceFollowsOnOneBeyondItStartsAgain) {
    // 600 samples at 1 kHz from 1 s: the next block is due at 1.6 s.
    struct TimeCase {
        const char* name;
        int64_t second_time; // of the block after them
        bool follows_on;
    };
    const int64_t due = 1600 * ms;
    const TimeCase cases[] = {
        {"on_time", due, true},
        {"rounded_late", due + 30 * ms, true},
        {"late_by_the_tolerance", due + ZARN_TIMELINE_TOLERANCE_NS, true},
        {"early_by_the_tolerance", due - ZARN_TIMELINE_TOLERANCE_NS, true},
        {"later_still", due + ZARN_TIMELINE_TOLERANCE_NS + 1, false},
        {"earlier_still", due - ZARN_TIMELINE_TOLERANCE_NS - 1, false},
        {"a_pause", 9000 * ms, false},
        {"back_to_the_start", 0, false},
        {"unknown", ZARN_TIMELINE_UNKNOWN_TIME, true},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Timeline timeline = make(1000, 1, 10);
        add(timeline.get(), counting(0, 600, 1), 1, 1000 * ms);
        add(timeline.get(), counting(10000, 600, 1), 1, c.second_time);
        zarn_timeline_frame frame;
        ASSERT_TRUE(take(timeline.get(), frame));
        EXPECT_EQ(frame.index, 0);
        if (c.follows_on) {
            EXPECT_EQ(frame.time_ns, 1000 * ms);
            EXPECT_EQ(frame.samples[0][0], 0.0f);
            EXPECT_EQ(zarn_timeline_end_ns(timeline.get()), 2200 * ms);
        } else {
            // Frame 0 again, at the new time, from the new block.
            EXPECT_EQ(frame.time_ns, c.second_time);
            EXPECT_EQ(frame.samples[0][0], 10000.0f);
            EXPECT_EQ(zarn_timeline_end_ns(timeline.get()), c.second_time + 600 * ms);
        }
    }
}

TEST(Timeline, ResetWaitsForATimeOrStartsAtTheOneGiven) {
    Timeline timeline = make(1000, 1, 10);
    zarn_timeline_frame frame;
    // Without a start time, a block of unknown time has no time to be shown at.
    add(timeline.get(), counting(0, 600, 1), 1, ZARN_TIMELINE_UNKNOWN_TIME);
    EXPECT_EQ(zarn_timeline_next(timeline.get(), 1, nullptr), 0);
    EXPECT_EQ(zarn_timeline_end_ns(timeline.get()), ZARN_TIMELINE_UNKNOWN_TIME);

    add(timeline.get(), counting(0, 600, 1), 1, 2000 * ms);
    ASSERT_TRUE(take(timeline.get(), frame));
    ASSERT_EQ(zarn_timeline_reset(timeline.get(), ZARN_TIMELINE_UNKNOWN_TIME), ZARN_OK);
    EXPECT_EQ(zarn_timeline_next(timeline.get(), 1, nullptr), 0);
    add(timeline.get(), counting(100, 600, 1), 1, 7000 * ms);
    ASSERT_TRUE(take(timeline.get(), frame));
    EXPECT_EQ(frame.index, 0);
    EXPECT_EQ(frame.time_ns, 7000 * ms);
    EXPECT_EQ(frame.samples[0][0], 100.0f);

    // A start time given: a block rounded from it follows on from it.
    ASSERT_EQ(zarn_timeline_reset(timeline.get(), 3000 * ms), ZARN_OK);
    EXPECT_EQ(zarn_timeline_end_ns(timeline.get()), 3000 * ms);
    add(timeline.get(), counting(200, 600, 1), 1, 3020 * ms);
    ASSERT_TRUE(take(timeline.get(), frame));
    EXPECT_EQ(frame.index, 0);
    EXPECT_EQ(frame.time_ns, 3000 * ms);
    EXPECT_EQ(frame.samples[0][0], 200.0f);
}

TEST(Timeline, SamplesUntilATimeRoundToTheNearestSample) {
    // 44.1 kHz: a sample every 22675.7 ns.
    Timeline timeline = make(44100, 2, 30);
    EXPECT_EQ(zarn_timeline_samples_until(timeline.get(), 5 * ms), 0); // no start yet
    ASSERT_EQ(zarn_timeline_add(timeline.get(), nullptr, ZARN_SAMPLES_F32, 441, 1000 * ms), ZARN_OK);
    EXPECT_EQ(zarn_timeline_end_ns(timeline.get()), 1010 * ms);
    EXPECT_EQ(zarn_timeline_samples_until(timeline.get(), 1010 * ms), 0);
    EXPECT_EQ(zarn_timeline_samples_until(timeline.get(), 1200 * ms), 8379);
    EXPECT_EQ(zarn_timeline_samples_until(timeline.get(), 1010 * ms + 11337), 0); // just under half a sample
    EXPECT_EQ(zarn_timeline_samples_until(timeline.get(), 1010 * ms + 11338), 1); // just over
    EXPECT_EQ(zarn_timeline_samples_until(timeline.get(), 1000 * ms), -441);
}

// Downstream changes the frame rate mid-stream: the frame due next is the new
// rate's frame 0, from the samples and at the time it had, and the stream's
// time goes on where it was.
TEST(Timeline, ANewFrameRateNumbersTheFramesAfreshFromTheNextOneDue) {
    // At 1 kHz and 1 fps frame 1 starts at sample 1000: the samples in when
    // the rate changes reach into its window, or stop short of where it starts.
    const int64_t cases[] = {1200, 600};
    for (const int64_t samples_in : cases) {
        SCOPED_TRACE(samples_in);
        const int64_t start = 1000 * ms;
        Timeline timeline = make(1000, 1, 1);
        add(timeline.get(), counting(0, samples_in, 1), 1, start);
        zarn_timeline_frame frame;
        ASSERT_TRUE(take(timeline.get(), frame));
        ASSERT_FALSE(take(timeline.get(), frame));
        ASSERT_EQ(zarn_timeline_set_fps(timeline.get(), 25, 1), ZARN_OK);
        add(timeline.get(), counting(samples_in, 3000 - samples_in, 1), 1, start + samples_in * ms);
        for (int64_t i = 0; i < 2; ++i) {
            ASSERT_TRUE(take(timeline.get(), frame));
            EXPECT_EQ(frame.index, i);
            EXPECT_EQ(frame.time_ns, start + 1000 * ms + zarn_frame_time_ns(25, 1, i));
            EXPECT_EQ(frame.samples[0][0], static_cast<float>(1000 + 40 * i));
        }
    }
}

// ---------------------------------------------------------------------------
// A caller that falls behind

TEST(Timeline, ACallerFarBehindSkipsToTheFramesOfTheLastSecondAndIsTold) {
    const int32_t rate = 8000;
    Timeline timeline = make(rate, 2, 25);
    // The fifth second is one too many.
    const int64_t seconds = ZARN_TIMELINE_SECONDS + 1;
    for (int64_t s = 0; s < seconds; ++s) {
        add(timeline.get(), counting(s * rate, rate, 2), 2, s * 1000 * ms);
    }
    zarn_timeline_frame frame;
    ASSERT_TRUE(take(timeline.get(), frame));
    // The first frame that starts within the last second, numbered and timed by the clock.
    EXPECT_EQ(frame.index, (seconds - 1) * 25);
    EXPECT_EQ(frame.skipped, frame.index);
    EXPECT_EQ(frame.time_ns, zarn_frame_time_ns(25, 1, frame.index));
    EXPECT_EQ(frame.samples[0][0], static_cast<float>((seconds - 1) * rate));
    ASSERT_TRUE(take(timeline.get(), frame));
    EXPECT_EQ(frame.skipped, 0);
}

// The element's way: never more than the room at a time, the frames due
// taken in between, and a gap of ten seconds in one call loses no frame.
TEST(Timeline, AddingNoMoreThanTheRoomLosesNoFrame) {
    const int32_t rate = 48000;
    Timeline timeline = make(rate, 1, 30);
    const int64_t total = int64_t{rate} * 10;
    ASSERT_EQ(zarn_timeline_add(timeline.get(), nullptr, ZARN_SAMPLES_F32, 0, 0), ZARN_OK);
    int64_t added = 0;
    int64_t frames = 0;
    zarn_timeline_frame frame;
    while (added < total) {
        const int64_t room = zarn_timeline_room(timeline.get());
        ASSERT_GE(room, int64_t{rate} * ZARN_TIMELINE_SECONDS - ZARN_SAMPLE_WINDOW);
        const int64_t part = std::min(room, total - added);
        ASSERT_EQ(zarn_timeline_add(timeline.get(), nullptr, ZARN_SAMPLES_F32, static_cast<uint32_t>(part),
                                    ZARN_TIMELINE_UNKNOWN_TIME),
                  ZARN_OK);
        added += part;
        while (take(timeline.get(), frame)) {
            ASSERT_EQ(frame.index, frames);
            ASSERT_EQ(frame.skipped, 0);
            ++frames;
        }
    }
    EXPECT_EQ(frames, zarn_frame_count(rate, 30, 1, total - ZARN_SAMPLE_WINDOW + 1));
}

TEST(Timeline, SkippingGoesToTheFirstFrameStillToComeWhoseSamplesAreIn) {
    // A frame every 100 samples and 100 ms; 3000 samples in: frames up to 24
    // have their 512, and draining, up to 29 have some.
    struct SkipCase {
        const char* name;
        int64_t taken;   // frames taken before the skip
        int64_t date_ms; // skipping to, from the first sample's time
        bool draining;
        int64_t next; // the frame taken next
    };
    const SkipCase cases[] = {
        {"between_frames", 0, 1250, false, 13},
        {"at_a_frames_time", 0, 1300, false, 13},
        {"before_the_next_frame_stays", 5, 200, false, 5},
        {"before_the_start_stays", 0, -500, false, 0},
        {"past_the_samples_in", 0, 9000, false, 24},
        {"past_the_samples_in_draining", 0, 9000, true, 29},
    };
    const int64_t start = 1000 * ms;
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        Timeline timeline = make(1000, 1, 10);
        // Nothing to skip before the first block.
        ASSERT_EQ(zarn_timeline_skip_to(timeline.get(), start + c.date_ms * ms, c.draining), ZARN_OK);
        add(timeline.get(), counting(0, 3000, 1), 1, start);
        zarn_timeline_frame frame;
        for (int64_t i = 0; i < c.taken; ++i) {
            ASSERT_TRUE(take(timeline.get(), frame));
        }
        ASSERT_EQ(zarn_timeline_skip_to(timeline.get(), start + c.date_ms * ms, c.draining), ZARN_OK);
        ASSERT_TRUE(take(timeline.get(), frame, c.draining));
        EXPECT_EQ(frame.index, c.next);
        EXPECT_EQ(frame.skipped, c.next - c.taken);
        EXPECT_EQ(frame.time_ns, start + c.next * 100 * ms);
        EXPECT_EQ(frame.samples[0][0], static_cast<float>(c.next * 100));
    }
}

// ---------------------------------------------------------------------------
// Arguments

TEST(Timeline, RefusesWhatItCannotCount) {
    EXPECT_EQ(zarn_timeline_create(0, 2, 30, 1), nullptr);
    EXPECT_EQ(zarn_timeline_create(44100, 0, 30, 1), nullptr);
    EXPECT_EQ(zarn_timeline_create(44100, 2, 0, 1), nullptr);
    EXPECT_EQ(zarn_timeline_create(44100, 2, 30, -1), nullptr);

    Timeline timeline = make(1000, 1, 10);
    const float sample = 0.5f;
    EXPECT_EQ(zarn_timeline_add(timeline.get(), &sample, 2, 1, 0), ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_timeline_end_ns(timeline.get()), ZARN_TIMELINE_UNKNOWN_TIME); // nothing was added
    EXPECT_EQ(zarn_timeline_set_fps(timeline.get(), 0, 1), ZARN_INVALID_ARGUMENT);

    EXPECT_EQ(zarn_timeline_add(nullptr, &sample, ZARN_SAMPLES_F32, 1, 0), ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_timeline_reset(nullptr, 0), ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_timeline_set_fps(nullptr, 30, 1), ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_timeline_advance(nullptr), ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_timeline_skip_to(nullptr, 0, 0), ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_timeline_next(nullptr, 1, nullptr), 0);
    EXPECT_EQ(zarn_timeline_room(nullptr), 0);
    EXPECT_EQ(zarn_timeline_end_ns(nullptr), ZARN_TIMELINE_UNKNOWN_TIME);
    zarn_timeline_destroy(nullptr);
}

// At the highest rate a caller may state, the timeline holds what 768 kHz
// would, not gigabytes: it is made, and counts its frames.
TEST(Timeline, AnAbsurdRateHoldsNoMoreThanTheHighestRealOne) {
    Timeline timeline = make(INT32_MAX, 2, 30);
    ASSERT_NE(timeline, nullptr);
    EXPECT_EQ(zarn_timeline_room(timeline.get()), int64_t{768000} * ZARN_TIMELINE_SECONDS);
    add(timeline.get(), counting(0, 1000, 2), 2, 0);
    zarn_timeline_frame frame;
    ASSERT_TRUE(take(timeline.get(), frame));
    EXPECT_EQ(frame.index, 0);
    EXPECT_FALSE(take(timeline.get(), frame, true)); // frame 1 starts 71,582,788 samples on
}

} // namespace
