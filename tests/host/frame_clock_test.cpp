// The frame clock of zarn.h, through the shared library as an embedder links
// it. Every expected value is worked out by hand from the definitions (the
// working is in the comments), never taken from the code under test.
#include <zarn/zarn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

// A clock at a sample rate: in is a frame index or a sample count.
struct RateCase {
    const char* what;
    int32_t rate, fps_num, fps_den;
    int64_t in, expected;
};

TEST(FrameClock, FirstSampleOfAFrame) {
    const RateCase cases[] = {
        {"frame 0 starts the stream", 44100, 30, 1, 0, 0},
        {"44.1 kHz at 30 fps: 1470 a frame", 44100, 30, 1, 7, 10290},
        {"48 kHz at 30000/1001: 1601.6 rounds down", 48000, 30000, 1001, 1, 1601},
        {"48 kHz at 30000/1001: 3203.2", 48000, 30000, 1001, 2, 3203},
        {"48 kHz at 30000/1001: frame 5 is exactly 8008", 48000, 30000, 1001, 5, 8008},
        {"44.1 kHz at 30000/1001: 4414.41", 44100, 30000, 1001, 3, 4414},
        {"1 Hz at 30 fps: 29/30 of a sample", 1, 30, 1, 29, 0},
        {"1 Hz at 30 fps: frame 30 is sample 1", 1, 30, 1, 30, 1},
        {"1 Hz at 30 fps: 59/30", 1, 30, 1, 59, 1},
        {"768 kHz at 60 fps: 12800 a frame", 768000, 60, 1, 1, 12800},
        {"768 kHz at 24000/1001: 32032", 768000, 24000, 1001, 1, 32032},
        // 10^13 x 768000 x 1001 is about 7.7e21, past 64 bits; / 30000 = 25625.6 x 10^13.
        {"a product past 64 bits, a result within", 768000, 30000, 1001, 10000000000000, 256256000000000000},
        // (2^63 - 1) / (2^31 - 1) = 2^32 + 2, as (2^31 - 1)(2^32 + 2) = 2^63 - 2.
        {"the largest index at the fastest clock", 1, kMax32, 1, kMax, 4294967298},
        {"a result past int64", 768000, 1, 2, kMax, -1},
        {"no rate", 0, 30, 1, 1, -1},
        {"no frame rate", 44100, 0, 1, 1, -1},
        {"no denominator", 44100, 30, 0, 1, -1},
        {"a negative frame", 44100, 30, 1, -1, -1},
    };
    for (const RateCase& c : cases) {
        EXPECT_EQ(zarn_frame_first_sample(c.rate, c.fps_num, c.fps_den, c.in), c.expected) << c.what;
    }
}

TEST(FrameClock, FramesAStreamLasts) {
    const RateCase cases[] = {
        {"no samples, no frames", 44100, 30, 1, 0, 0},
        {"one sample, one frame", 44100, 30, 1, 1, 1},
        {"one second at 30 fps", 44100, 30, 1, 44100, 30},
        {"a sample more starts frame 31", 44100, 30, 1, 44101, 31},
        {"1001 s at 30000/1001: 30000 frames", 48000, 30000, 1001, 48048000, 30000},
        {"and one sample more", 48000, 30000, 1001, 48048001, 30001},
        {"ten samples at 1 Hz: ten seconds", 1, 30, 1, 10, 300},
        {"768 kHz, one frame and a sample", 768000, 60, 1, 12801, 2},
        {"a negative count", 44100, 30, 1, -5, -1},
        {"no rate", 0, 30, 1, 10, -1},
    };
    for (const RateCase& c : cases) {
        EXPECT_EQ(zarn_frame_count(c.rate, c.fps_num, c.fps_den, c.in), c.expected) << c.what;
    }
}

// A frame's first sample lies in the stream exactly for the frames the stream lasts.
TEST(FrameClock, TheLastFrameIsTheLastThatStartsInTheStream) {
    const int32_t rates[] = {1, 8000, 44100, 48000, 768000};
    const int32_t fps[][2] = {{30, 1}, {30000, 1001}, {25, 1}, {240, 1}, {1, 2}};
    for (const int32_t rate : rates) {
        for (const auto& f : fps) {
            for (const int64_t samples : {int64_t{1}, int64_t{rate}, int64_t{rate} * 7 + 3}) {
                const int64_t frames = zarn_frame_count(rate, f[0], f[1], samples);
                EXPECT_LT(zarn_frame_first_sample(rate, f[0], f[1], frames - 1), samples);
                EXPECT_GE(zarn_frame_first_sample(rate, f[0], f[1], frames), samples);
            }
        }
    }
}

// A clock of frame times: in is a frame index or a time in nanoseconds.
struct TimeCase {
    const char* what;
    int64_t (*function)(int32_t, int32_t, int64_t) noexcept;
    int32_t fps_num, fps_den;
    int64_t in, expected;
};

TEST(FrameClock, WhenAFrameIsShownAndWhichIsOnScreen) {
    const auto shown = zarn_frame_time_ns;
    const auto on_screen = zarn_frame_at_time_ns;
    const TimeCase cases[] = {
        {"30 fps: a third of 10^8 ns", shown, 30, 1, 1, 33333333},
        {"30000/1001: 1001 x 10^9 / 30000 = 33366666.7", shown, 30000, 1001, 1, 33366666},
        {"30000/1001: frame 30000 at 1001 s", shown, 30000, 1001, 30000, 1001000000000},
        {"half a frame a second", shown, 1, 2, 3, 6000000000},
        {"a negative frame", shown, 30, 1, -1, -1},
        {"no frame rate", shown, 0, 1, 1, -1},
        {"30 fps: just before frame 1", on_screen, 30, 1, 33333333, 0},
        {"30 fps: 33333334 x 30 = 1.00000002 s", on_screen, 30, 1, 33333334, 1},
        {"30000/1001 at 1001 s", on_screen, 30000, 1001, 1001000000000, 30000},
        {"30000/1001 a nanosecond earlier", on_screen, 30000, 1001, 1000999999999, 29999},
        {"a negative time", on_screen, 30, 1, -1, -1},
        {"no denominator", on_screen, 30, 0, 1, -1},
    };
    for (const TimeCase& c : cases) {
        EXPECT_EQ(c.function(c.fps_num, c.fps_den, c.in), c.expected) << c.what;
    }
}

} // namespace
