// End to end: audio files of several kinds rendered to video files, whose
// decoded pictures and sound are checked with ffprobe and ffmpeg.
#include "support/command_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zarn::cli::testing {
namespace {

struct VideoCase {
    const char* name;
    const char* input;
    AudioRecipe audio;
    const char* output;
    int fps;
    const char* size;
    const char* audio_codec;
};

void PrintTo(const VideoCase& c, std::ostream* out) {
    *out << c.input << " to " << c.output;
}

class VideoOutput : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoOutput, HasTheAskedPicturesAndTheInputsSound) {
    const VideoCase& c = GetParam();
    ScratchFolder folder;
    make_audio(folder / c.input, c.audio);
    const AudioInfo input = probe_audio(folder / c.input);
    ASSERT_GT(input.decoded_samples, 0);

    const CommandResult run = run_zarn({"render", c.input, "-o", c.output, "--size", c.size, "--fps",
                                        std::to_string(c.fps), "--quality", "draft", "--quiet"},
                                       folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // ceil(samples x fps / rate) frames of the asked size and rate.
    const int64_t frames = (input.decoded_samples * c.fps + input.sample_rate - 1) / input.sample_rate;
    const VideoInfo video = probe_video(folder / c.output);
    EXPECT_EQ(std::to_string(video.width) + "x" + std::to_string(video.height), c.size);
    EXPECT_EQ(video.frame_rate, std::to_string(c.fps) + "/1");
    EXPECT_EQ(video.frames, frames);

    // The sound is the input's: no sample lost, and no more added than the
    // padding of the encoder's last frame (1024 samples of AAC, 20 ms of
    // Opus); Matroska also keeps AAC's 1024 samples of priming, which it
    // plays before the first picture. MP4 states the exact length.
    const AudioInfo sound = probe_audio(folder / c.output);
    EXPECT_EQ(sound.codec, c.audio_codec);
    EXPECT_EQ(sound.channels, c.audio.channels);
    const bool matroska = std::string(c.output).ends_with(".mkv");
    const double padding = sound.codec == "aac" ? (matroska ? 2048.0 : 1024.0) / sound.sample_rate : 0.020;
    EXPECT_GE(sound.seconds(), input.seconds() - 0.001);
    EXPECT_LE(sound.seconds(), input.seconds() + padding + 0.001);
    if (std::string(c.output).ends_with(".mp4")) {
        EXPECT_NEAR(sound.stream_seconds, input.seconds(), 0.001);
    }
    // Nothing else is left in the folder: no temporary file.
    std::vector<std::string> expected{c.input, c.output};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.entries(), expected);
}

const AudioRecipe float_wav{37800, 2, 2.0, {"-c:a", "pcm_f32le"}};
const AudioRecipe short_wav{22050, 1, 2.0, {"-c:a", "pcm_s16le"}};
const AudioRecipe flac{48000, 2, 2.0, {"-c:a", "flac"}};
const AudioRecipe mp3{44100, 2, 2.0, {"-c:a", "libmp3lame", "-b:a", "128k"}};

// 37800 Hz suits neither AAC nor Opus, so that sound is converted for the
// encoder while the frames still follow the file's own rate.
INSTANTIATE_TEST_SUITE_P(
    Inputs, VideoOutput,
    ::testing::Values(
        VideoCase{"FloatWavToMp4", "float.wav", float_wav, "float.mp4", 30, "160x120", "aac"},
        VideoCase{"FloatWavToWebm", "float.wav", float_wav, "float.webm", 30, "160x120", "opus"},
        VideoCase{"MonoShortWavToMp4", "mono.wav", short_wav, "mono.mp4", 25, "96x64", "aac"},
        VideoCase{"MonoShortWavToWebm", "mono.wav", short_wav, "mono.webm", 24, "160x120", "opus"},
        VideoCase{"FlacToMp4", "song.flac", flac, "song.mp4", 30, "160x120", "aac"},
        VideoCase{"FlacToMkv", "song.flac", flac, "song.mkv", 30, "160x90", "aac"},
        VideoCase{"FlacToWebm", "song.flac", flac, "song.webm", 30, "160x120", "opus"},
        VideoCase{"Mp3ToMp4", "song.mp3", mp3, "song.mp4", 30, "160x120", "aac"},
        VideoCase{"Mp3ToWebm", "song.mp3", mp3, "song.webm", 60, "128x72", "opus"}),
    [](const ::testing::TestParamInfo<VideoCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zarn::cli::testing
