/*
 * Measures the synthesised demo track by its samples: format, length, peak, repeatability and how
 * loudness develops. The track is made once for the whole suite and shared by the tests, which
 * only read it. Loudness is compared as RMS over ranges counted in beats and bars, so the tests
 * depend on the tempo constants matching the track.
 */
#include "demo_track.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace zarn::cli {
namespace {

// 44100 * 60 / 126 is exactly 21000 samples, so beat positions are whole numbers and do not drift.
constexpr int64_t beat = 21000; // 126 beats a minute at 44.1 kHz
constexpr int64_t bar = 4 * beat;

// The divisor counts two channels, so the track must be stereo. The range must not be empty and
// must lie inside the planes, as the indices are not checked.
double rms(const AudioBuffer& track, int64_t from, int64_t to) {
    double sum = 0.0;
    for (int64_t i = from; i < to; ++i) {
        for (const std::vector<float>& plane : track.planes) {
            sum += static_cast<double>(plane[static_cast<size_t>(i)]) * plane[static_cast<size_t>(i)];
        }
    }
    return std::sqrt(sum / static_cast<double>(2 * (to - from)));
}

class DemoTrack : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { track = new AudioBuffer(synthesise_demo_track()); }
    static void TearDownTestSuite() { delete track; }
    static AudioBuffer* track;
};

AudioBuffer* DemoTrack::track = nullptr;

TEST_F(DemoTrack, IsAboutThirtySecondsOfStereoAtFullButSafeLevel) {
    EXPECT_EQ(track->sample_rate, 44100);
    EXPECT_EQ(track->channel_count, 2u);
    ASSERT_EQ(track->planes[1].size(), track->planes[0].size());
    EXPECT_NEAR(track->duration_seconds(), 30.0, 1.0);
    float peak = 0.0f;
    for (const std::vector<float>& plane : track->planes) {
        for (const float sample : plane) {
            ASSERT_TRUE(std::isfinite(sample));
            peak = std::max(peak, std::fabs(sample));
        }
    }
    EXPECT_NEAR(peak, 0.95f, 1e-6f);
    EXPECT_FALSE(track->planes[0] == track->planes[1]);
}

TEST_F(DemoTrack, IsTheSameOnEveryRun) {
    // A second synthesis must match sample for sample, with no tolerance.
    const AudioBuffer again = synthesise_demo_track();
    EXPECT_TRUE(again.planes == track->planes);
}

TEST_F(DemoTrack, GrowsFromAQuietIntroThroughTheBuildUpToALoudDrop) {
    const double intro = rms(*track, 0, 4 * bar);
    const double build_up = rms(*track, 4 * bar, 8 * bar);
    const double drop = rms(*track, 8 * bar, 15 * bar);
    EXPECT_LT(intro * 3.0, drop);
    EXPECT_LT(intro, build_up);
    EXPECT_LT(build_up, drop);
    // The last beat before the drop is left nearly empty, to make the drop land.
    EXPECT_LT(rms(*track, 8 * bar - beat / 2, 8 * bar), drop / 4.0);
}

TEST_F(DemoTrack, DropBeatsStandOutFromWhatPrecedesThem) {
    double on_beats = 0.0;
    double before_beats = 0.0;
    const int64_t window = 882; // 20 ms
    // Starts one beat after the drop begins: its first beat follows the near silence checked above
    // and would flatter the ratio. Summing over the 27 beats from 33 to 59 keeps one odd beat from
    // deciding the result.
    for (int64_t b = 8 * 4 + 1; b < 15 * 4; ++b) {
        on_beats += rms(*track, b * beat, b * beat + window);
        before_beats += rms(*track, b * beat - window, b * beat);
    }
    EXPECT_GT(on_beats, 1.5 * before_beats);
}

} // namespace
} // namespace zarn::cli
