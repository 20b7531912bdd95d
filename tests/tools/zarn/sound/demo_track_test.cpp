// The built-in demo track: its sound, and the picture the engine draws from
// it, which is the first picture a newcomer sees.
#include "sound/demo_track.hpp"

#include "common/engine_handle.hpp"
#include "render/frame_renderer.hpp"
#include "render/frame_timeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace zarn::cli {
namespace {

constexpr int64_t frame_samples = 1470; // at 44.1 kHz and 30 frames a second
constexpr int64_t beat = 22050;         // 120 beats a minute: 15 frames
constexpr int64_t bar = 4 * beat;
constexpr int64_t first_kick = 80 * frame_samples;

int64_t bar_start(int bar_index) {
    return first_kick + bar_index * bar;
}

double rms(const AudioBuffer& track, int64_t from, int64_t to) {
    double sum = 0.0;
    for (int64_t i = from; i < to; ++i) {
        for (const std::vector<float>& plane : track.planes) {
            sum += static_cast<double>(plane[static_cast<size_t>(i)]) * plane[static_cast<size_t>(i)];
        }
    }
    return std::sqrt(sum / static_cast<double>(2 * (to - from)));
}

// The loudness the engine takes from a frame: the highest positive sample of
// the first channel among every other one of the frame's first 512.
double heard_peak(const AudioBuffer& track, int64_t frame) {
    double peak = 0.0;
    const int64_t first = frame * frame_samples;
    for (int64_t i = first; i < first + 512 && i < track.sample_count(); i += 2) {
        peak = std::max(peak, static_cast<double>(track.planes[0][static_cast<size_t>(i)]));
    }
    return peak;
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
    const AudioBuffer again = synthesise_demo_track();
    EXPECT_TRUE(again.planes == track->planes);
}

TEST_F(DemoTrack, HasACalmOpeningAQuietBreakAndTheDropLoudest) {
    const double opening = rms(*track, 0, first_kick);
    const double groove = rms(*track, bar_start(1), bar_start(4));
    const double quiet_break = rms(*track, bar_start(4), bar_start(6));
    const double drop = rms(*track, bar_start(7), bar_start(11));
    const double finale = rms(*track, bar_start(11), bar_start(14) - beat);
    EXPECT_LT(opening * 1.5, quiet_break);
    EXPECT_LT(quiet_break * 1.5, groove);
    EXPECT_LT(groove, drop);
    EXPECT_LT(finale, drop);
}

// The engine hears 512 samples at the start of each frame. Every kick of the
// groove and the drop must start there and be the loudest it hears in its
// beat, or the picture loses the beat.
TEST_F(DemoTrack, EveryKickIsHeardOnItsOwnFrameNearFullScale) {
    double loudest = 0.0;
    for (int64_t frame = 0; frame * frame_samples < track->sample_count(); ++frame) {
        loudest = std::max(loudest, heard_peak(*track, frame));
    }
    for (const auto& [first, last] : {std::pair{1, 4}, std::pair{7, 11}}) {
        for (int64_t start = bar_start(first); start < bar_start(last); start += beat) {
            const int64_t frame = start / frame_samples;
            ASSERT_EQ(frame * frame_samples, start);
            const double kick = heard_peak(*track, frame);
            EXPECT_GE(kick, 0.95 * loudest) << "the beat at frame " << frame;
            for (int64_t other = frame + 1; other < frame + beat / frame_samples; ++other) {
                EXPECT_LT(heard_peak(*track, other), kick)
                    << "frame " << other << " in the beat at " << frame;
            }
        }
    }
}

// What the engine makes of the demo, measured frame by frame.
struct DemoPicture {
    std::vector<double> mean_luma;   // 0 .. 255
    std::vector<double> white_share; // of the pixels with luma 230 or more
    std::vector<bool> beat;          // the engine heard a beat on the frame
};

bool is_beat(const zarn_engine* engine) {
    for (int32_t group = 0; group < zarn_param_group_count(engine); ++group) {
        for (int32_t index = 0; index < zarn_param_count(engine, group); ++index) {
            zarn_param_info info{};
            if (zarn_param_get(engine, group, index, &info) == ZARN_OK &&
                std::strcmp(info.name, "Zarn Detection") == 0) {
                // 1 - (frames since the last beat) / 20: exactly 1 on the frame of a beat.
                return info.value == 1.0;
            }
        }
    }
    ADD_FAILURE() << "the engine publishes no Zarn Detection";
    return false;
}

// Renders the demo as `zarn demo --look exact` does at this size: what the
// track gives the engine's own hearing and picture, which it was made for.
DemoPicture render_demo(FrameSize size) {
    MemorySource track(synthesise_demo_track());
    FrameTimeline timeline =
        select_section(track.length(), track.sample_rate(), default_fps, 0, std::nullopt, "the demo track");
    SectionAudio section(track, timeline, "the demo track");
    const EnginePtr engine = create_engine(size, default_seed, LookChoice{ZARN_EXACT_LOOK, {}, {}});
    std::vector<uint32_t> pixels(static_cast<size_t>(size.width) * static_cast<size_t>(size.height));
    DemoPicture picture;
    for (int64_t frame = 0; frame < timeline.frame_count(); ++frame) {
        render_frame(engine.get(), section.frame_sound(frame)->window, frame, 0, pixels.data());
        double sum = 0.0;
        size_t white = 0;
        for (const uint32_t pixel : pixels) {
            const double luma =
                0.299 * ((pixel >> 16) & 0xffu) + 0.587 * ((pixel >> 8) & 0xffu) + 0.114 * (pixel & 0xffu);
            sum += luma;
            white += luma >= 230.0 ? 1 : 0;
        }
        picture.mean_luma.push_back(sum / static_cast<double>(pixels.size()));
        picture.white_share.push_back(static_cast<double>(white) / static_cast<double>(pixels.size()));
        picture.beat.push_back(is_beat(engine.get()));
    }
    return picture;
}

// The longest run of frames for which holds(frame) is true, and where it ends.
template <typename Holds> std::pair<int64_t, int64_t> longest_run(int64_t frames, Holds holds) {
    int64_t best = 0;
    int64_t best_end = 0;
    int64_t run = 0;
    for (int64_t frame = 0; frame < frames; ++frame) {
        run = holds(frame) ? run + 1 : 0;
        if (run > best) {
            best = run;
            best_end = frame;
        }
    }
    return {best, best_end};
}

// The picture depends on the frame size (the layers draw lines and points of
// fixed widths, which fill small frames and thin out in large ones). At this
// size the demo of old went near black for four seconds, as it did for most of
// its second half at the default size.
class DemoPictureAt480x270 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { picture = new DemoPicture(render_demo(FrameSize{480, 270})); }
    static void TearDownTestSuite() { delete picture; }
    static DemoPicture* picture;
    static constexpr int64_t three_seconds = 3 * default_fps;
};

DemoPicture* DemoPictureAt480x270::picture = nullptr;

TEST_F(DemoPictureAt480x270, IsNeverNearBlackOrWashedOutForMoreThanThreeSeconds) {
    const auto frames = static_cast<int64_t>(picture->mean_luma.size());
    ASSERT_GT(frames, 25 * default_fps);
    const auto [dark, dark_end] = longest_run(frames, [](int64_t f) { return picture->mean_luma[f] < 30.0; });
    EXPECT_LE(dark, three_seconds) << "near black up to frame " << dark_end;
    const auto [white, white_end] =
        longest_run(frames, [](int64_t f) { return picture->white_share[f] > 0.5; });
    EXPECT_LE(white, three_seconds) << "mostly white up to frame " << white_end;
}

// Beats bring the sparks, flashes and changes of zoom and scene. The first
// comes with the first kick, whose frame chooses the engine's first scene.
TEST_F(DemoPictureAt480x270, HearsTheFirstKickAndBeatsToTheEnd) {
    const auto first = std::find(picture->beat.begin(), picture->beat.end(), true) - picture->beat.begin();
    EXPECT_EQ(first, first_kick / frame_samples);
    const auto frames = static_cast<int64_t>(picture->beat.size());
    const auto [quiet, quiet_end] = longest_run(frames, [](int64_t f) { return !picture->beat[f]; });
    EXPECT_LE(quiet, 5 * default_fps) << "no beat up to frame " << quiet_end;
    EXPECT_GE(std::count(picture->beat.begin(), picture->beat.end(), true), 40);
}

} // namespace
} // namespace zarn::cli
