// Which samples each frame of a section reads: its window, as the timeline
// says, and the samples heard while it is shown, which tile the section
// exactly, whether the section's end is known beforehand or found on the way.
#include "render/section_audio.hpp"

#include "common/command_error.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace zarn::cli {
namespace {

// Sample i is i on the left and -i on the right.
AudioBuffer counting(int64_t rate, int64_t samples) {
    AudioBuffer audio;
    audio.sample_rate = rate;
    audio.channel_count = 2;
    for (int64_t i = 0; i < samples; ++i) {
        audio.planes[0].push_back(static_cast<float>(i));
        audio.planes[1].push_back(static_cast<float>(-i));
    }
    return audio;
}

// A file being decoded: its length is known only once read to the end.
class UnknownLength final : public SampleSource {
  public:
    explicit UnknownLength(AudioBuffer audio) : inner_(std::move(audio)) {}
    int64_t sample_rate() const override { return inner_.sample_rate(); }
    uint32_t channel_count() const override { return inner_.channel_count(); }
    int64_t read(float* const* planes, int64_t max_count) override {
        const int64_t count = inner_.read(planes, std::min<int64_t>(max_count, 700));
        ended_ = ended_ || count == 0;
        return count;
    }
    void seek(int64_t first) override { inner_.seek(first); }
    int64_t position() const override { return inner_.position(); }
    std::optional<int64_t> length() const override { return ended_ ? inner_.length() : std::nullopt; }
    double expected_seconds() const override { return 0.0; }

  private:
    MemorySource inner_;
    bool ended_ = false;
};

struct Case {
    int64_t rate;
    int32_t fps;
    int64_t samples;
    Nanoseconds start;
    std::optional<Nanoseconds> duration;
    bool length_known;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.rate << " Hz at " << c.fps << " fps, " << c.samples << " samples";
}

class SectionAudioCases : public ::testing::TestWithParam<Case> {};

TEST_P(SectionAudioCases, WindowsFollowTheTimelineAndTheHeardSamplesTileTheSection) {
    const Case c = GetParam();
    std::unique_ptr<SampleSource> source;
    if (c.length_known) {
        source = std::make_unique<MemorySource>(counting(c.rate, c.samples));
    } else {
        source = std::make_unique<UnknownLength>(counting(c.rate, c.samples));
    }
    FrameTimeline timeline = select_section(source->length(), c.rate, c.fps, c.start, c.duration, "x");
    // The timeline the whole-file decode knew from the start.
    const FrameTimeline known = select_section(c.samples, c.rate, c.fps, c.start, c.duration, "x");
    SectionAudio section(*source, timeline, "x");
    int64_t heard_next = known.first_sample();
    int64_t frame = 0;
    for (; const std::optional<FrameSound> sound = section.frame_sound(frame); ++frame) {
        const SampleWindow window = known.window(frame);
        ASSERT_EQ(sound->window.count, window.count) << "frame " << frame;
        EXPECT_EQ(sound->window.planes[0][0], static_cast<float>(window.first)) << "frame " << frame;
        EXPECT_EQ(sound->window.planes[1][window.count - 1],
                  -static_cast<float>(window.first + window.count - 1));
        if (sound->heard.count > 0) {
            ASSERT_EQ(sound->heard.planes[0][0], static_cast<float>(heard_next)) << "frame " << frame;
            ASSERT_EQ(sound->heard.planes[0][sound->heard.count - 1],
                      static_cast<float>(heard_next + sound->heard.count - 1));
        }
        heard_next += sound->heard.count;
    }
    EXPECT_EQ(frame, known.frame_count());
    EXPECT_EQ(heard_next, known.first_sample() + known.sample_count());
    EXPECT_EQ(timeline.sample_count(), known.sample_count());
}

constexpr Nanoseconds ms = 1'000'000;

INSTANTIATE_TEST_SUITE_P(Sections, SectionAudioCases,
                         ::testing::Values(Case{44100, 30, 44100 * 3 + 17, 0, std::nullopt, true},
                                           Case{44100, 30, 44100 * 3 + 17, 0, std::nullopt, false},
                                           // 48000 / 30: more samples heard a frame than a window holds.
                                           Case{48000, 30, 48000 * 2, 250 * ms, std::nullopt, false},
                                           Case{8000, 60, 8000 * 2 + 1, 0, 900 * ms, false},
                                           // A duration that runs past the end stops there.
                                           Case{44100, 25, 44100, 500 * ms, 5000 * ms, false},
                                           Case{96000, 1, 96000 * 3 + 5, 1000 * ms, std::nullopt, false},
                                           Case{44100, 60, 100, 0, std::nullopt, false}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             const Case& c = info.param;
                             return std::to_string(c.rate) + "Hz_" + std::to_string(c.fps) + "fps_" +
                                    std::to_string(info.index) + (c.length_known ? "_known" : "_found");
                         });

// A source that counts the seeks that send it back, which a decoder may
// answer by decoding again from the start of the file.
class BackwardSeeks final : public SampleSource {
  public:
    explicit BackwardSeeks(AudioBuffer audio) : inner_(std::move(audio)) {}
    int64_t sample_rate() const override { return inner_.sample_rate(); }
    uint32_t channel_count() const override { return inner_.channel_count(); }
    int64_t read(float* const* planes, int64_t max_count) override { return inner_.read(planes, max_count); }
    void seek(int64_t first) override {
        backward += first < inner_.position() ? 1 : 0;
        inner_.seek(first);
    }
    int64_t position() const override { return inner_.position(); }
    std::optional<int64_t> length() const override { return inner_.length(); }
    double expected_seconds() const override { return 0.0; }

    int backward = 0;

  private:
    MemorySource inner_;
};

TEST(SectionAudio, APrerollGivesTheWholeRendersWindowsReadingForwardIntoTheSection) {
    // At 240 fps a window is longer than a frame's samples, so the last
    // frame of the pre-roll reads past the section's first sample.
    for (const int32_t fps : {30, 240}) {
        BackwardSeeks source(counting(44100, 44100 * 3));
        FrameTimeline timeline = select_section(source.length(), 44100, fps, 1000 * ms, std::nullopt, "x");
        SectionAudio section(source, timeline, "x");
        for (int64_t frame = fps / 2; frame < fps; ++frame) {
            const SampleSpan window = section.whole_render_window(frame);
            ASSERT_EQ(window.count, ZARN_SAMPLE_WINDOW) << fps;
            EXPECT_EQ(window.planes[0][0], static_cast<float>(zarn_frame_first_sample(44100, fps, 1, frame)))
                << fps << " fps, frame " << frame;
        }
        for (int64_t frame = 0; frame < 3; ++frame) {
            const std::optional<FrameSound> sound = section.frame_sound(frame);
            ASSERT_TRUE(sound);
            EXPECT_EQ(sound->window.planes[0][0],
                      static_cast<float>(44100 + zarn_frame_first_sample(44100, fps, 1, frame)))
                << fps << " fps, frame " << frame;
        }
        EXPECT_EQ(source.backward, 0) << fps;
    }
}

// A warm start hears frames 0 .. 299 of the whole source, then draws the
// section from its first frame again: from the samples it kept, never by a
// seek back, which a FIFO cannot make. A source shorter than the warm start
// gives what it has.
TEST(SectionAudio, AWarmStartTakesTheSectionsFirstSamplesAgainWithoutSeekingBack) {
    const int64_t warm = 300;
    for (const int32_t fps : {30, 240}) {
        for (const int64_t samples : {int64_t{44100} * 12, int64_t{44100} * 2 + 3}) {
            BackwardSeeks source(counting(44100, samples));
            FrameTimeline timeline = select_section(std::nullopt, 44100, fps, 0, std::nullopt, "x");
            SectionAudio section(source, timeline, "x", warm);
            int64_t heard = 0;
            for (int64_t frame = 0; frame < warm; ++frame) {
                const SampleSpan window = section.whole_render_window(frame);
                const int64_t first = zarn_frame_first_sample(44100, fps, 1, frame);
                ASSERT_EQ(window.count, std::clamp<int64_t>(samples - first, 0, ZARN_SAMPLE_WINDOW));
                if (window.count > 0) {
                    EXPECT_EQ(window.planes[0][0], static_cast<float>(first))
                        << fps << " fps, frame " << frame;
                    ++heard;
                }
            }
            EXPECT_EQ(heard, std::min(warm, zarn_frame_count(44100, fps, 1, samples)));
            for (int64_t frame = 0; frame < 2 * warm; ++frame) {
                const std::optional<FrameSound> sound = section.frame_sound(frame);
                if (!sound) {
                    EXPECT_EQ(frame, zarn_frame_count(44100, fps, 1, samples));
                    break;
                }
                EXPECT_EQ(sound->window.planes[0][0],
                          static_cast<float>(zarn_frame_first_sample(44100, fps, 1, frame)))
                    << fps << " fps, frame " << frame;
            }
            EXPECT_EQ(source.backward, 0) << fps << " fps, " << samples << " samples";
        }
    }
}

TEST(SectionAudio, AStartPastTheEndFoundOnTheWayIsAUsageError) {
    UnknownLength source(counting(1000, 1500));
    FrameTimeline timeline = select_section(std::nullopt, 1000, 30, 2000 * ms, std::nullopt, "song.flac");
    SectionAudio section(source, timeline, "song.flac");
    try {
        section.frame_sound(0);
        ADD_FAILURE() << "a start past the end was accepted";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.status(), ExitStatus::usage);
        EXPECT_STREQ(error.what(), "--start is past the end of 'song.flac' (1.50 s)");
    }
}

} // namespace
} // namespace zarn::cli
