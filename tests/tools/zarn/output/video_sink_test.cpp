// End to end: audio files of several kinds rendered to video files, whose
// decoded pictures and sound are checked with ffprobe and ffmpeg.
#include "output/output_target.hpp"
#include "output/video_codecs.hpp"
#include "support/command_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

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

// --no-sound: the same pictures, and no sound stream in the file.
TEST(VideoWithoutSound, HoldsThePicturesAlone) {
    ScratchFolder folder;
    make_audio(folder / "in.wav", AudioRecipe{22050, 2, 1.0, {"-c:a", "pcm_s16le"}});
    for (const char* output : {"alone.mp4", "alone.webm"}) {
        SCOPED_TRACE(output);
        const CommandResult run = run_zarn(
            {"render", "in.wav", "-o", output, "--size", "64x48", "--no-sound", "--quality", "draft", "-q"},
            folder.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(probe_video(folder / output).frames, 30);
        EXPECT_EQ(stream_kinds(folder / output), "video\n");
    }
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

// The test signal as a float WAV made by ffmpeg, each sample (counted across
// the interleaved channels) then passed through change.
void make_float_wav(const std::filesystem::path& file, const AudioRecipe& recipe,
                    const std::function<float(size_t, float)>& change) {
    make_audio(file, recipe);
    std::vector<uint8_t> bytes = read_bytes(file);
    size_t chunk = 12; // after "RIFF", its size and "WAVE"
    uint32_t size = 0;
    for (; chunk + 8 <= bytes.size(); chunk += 8 + size + size % 2) {
        std::memcpy(&size, &bytes[chunk + 4], 4);
        if (std::memcmp(&bytes[chunk], "data", 4) == 0) {
            break;
        }
    }
    ASSERT_LE(chunk + 8 + size, bytes.size()) << "no data chunk in " << file;
    for (size_t i = 0; i < size / 4; ++i) {
        float sample = 0.0f;
        std::memcpy(&sample, &bytes[chunk + 8 + 4 * i], 4);
        sample = change(i, sample);
        std::memcpy(&bytes[chunk + 8 + 4 * i], &sample, 4);
    }
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

class NotNumbers : public ::testing::TestWithParam<const char*> {};

// The engine draws from the file's own samples; only the sound of the video
// is made finite, with one warning for the whole render.
TEST_P(NotNumbers, AreSilencedOrClippedInTheVideosSoundWithOneWarning) {
    const std::string output = std::string("out.") + GetParam();
    ScratchFolder folder;
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Mono, 3 s: one NaN at 1.5 s.
    make_float_wav(folder / "one.wav", AudioRecipe{44100, 1, 3.0, {"-c:a", "pcm_f32le"}},
                   [](size_t i, float sample) { return i == 66150 ? nan : sample; });
    // Stereo, 1 s, of nothing but samples that cannot be played as they are.
    const float hostile[] = {nan, inf, -inf, 3.4e38f, -2.0f};
    make_float_wav(folder / "all.wav", AudioRecipe{44100, 2, 1.0, {"-c:a", "pcm_f32le"}},
                   [&hostile](size_t i, float) { return hostile[i % 5]; });
    const std::string warning = "made silent or clipped for the video's sound\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"one.wav"},
         "zarn: warning: 'one.wav': 1 sample that is not a number or out of range was " + warning},
        {{"all.wav"},
         "zarn: warning: 'all.wav': 88200 samples that are not numbers or out of range were " + warning},
        // Only the section's sound counts.
        {{"one.wav", "--duration", "1"}, ""},
        {{"one.wav", "--start", "1", "--duration", "1"},
         "zarn: warning: 'one.wav': 1 sample that is not a number or out of range was " + warning},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"render", "-o", output, "--size", "32x24", "--quality", "draft", "-q"};
        args.insert(args.begin() + 1, c.args.begin(), c.args.end());
        const CommandResult run = run_zarn(args, folder.path());
        ASSERT_EQ(run.status, 0) << c.args[0] << ": " << run.err;
        EXPECT_EQ(run.err, c.err);
        const AudioInfo input = probe_audio(folder / c.args[0]);
        const AudioInfo sound = probe_audio(folder / output);
        EXPECT_EQ(sound.channels, input.channels);
        EXPECT_GE(sound.seconds(), c.args.size() > 1 ? 1.0 - 0.001 : input.seconds() - 0.001) << c.args[0];
    }
    // Raw frames have no sound to fix.
    const CommandResult raw =
        run_zarn({"render", "all.wav", "-o", "out.bgra", "--size", "8x8", "-q"}, folder.path());
    EXPECT_EQ(raw.status, 0);
    EXPECT_EQ(raw.err, "");
}

INSTANTIATE_TEST_SUITE_P(Outputs, NotNumbers, ::testing::Values("mp4", "mkv", "webm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// SSIM of a video against the raw frames it was made from, compared in the
// encoder's own YUV 4:2:0 (the frames converted as the command converts them).
double ssim_against_frames(const ScratchFolder& folder, const std::string& video, const std::string& frames,
                           const std::string& size) {
    const CommandResult run = run_ffmpeg(
        {"-hide_banner", "-nostats", "-i", video, "-f", "rawvideo", "-pix_fmt", "bgr0", "-s", size, "-r",
         "30", "-i", frames, "-lavfi",
         "[1:v]scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd,format=yuv420p[raw];"
         "[0:v][raw]ssim",
         "-f", "null", "-"},
        folder.path());
    const std::size_t at = run.err.find("All:");
    if (run.status != 0 || at == std::string::npos) {
        ADD_FAILURE() << "ffmpeg's ssim: " << run.err;
        return 0.0;
    }
    return std::stod(run.err.substr(at + 4));
}

// The quality levels are a ladder: each keeps closer to the engine's frames
// than the one below, and even a draft is recognisably the same picture.
class QualityLevels : public ::testing::TestWithParam<const char*> {};

TEST_P(QualityLevels, EachLevelKeepsCloserToTheFrames) {
    ScratchFolder folder;
    const std::vector<std::string> demo{"demo", "--duration", "2", "--size", "320x180", "-q"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = demo;
        args.insert(args.end(), extra.begin(), extra.end());
        return run_zarn(args, folder.path());
    };
    ASSERT_EQ(with({"-o", "frames.bgra"}).status, 0);
    const std::string video = std::string("out.") + GetParam();
    double below = 0.8;
    for (const char* quality : {"draft", "normal", "high"}) {
        const CommandResult run = with({"-o", video, "--quality", quality});
        ASSERT_EQ(run.status, 0) << quality << ": " << run.err;
        const double ssim = ssim_against_frames(folder, video, "frames.bgra", "320x180");
        EXPECT_GT(ssim, below) << quality;
        below = ssim;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, QualityLevels, ::testing::Values("mp4", "webm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// Every codec that --codec takes and this FFmpeg encodes, in every container
// that holds it, read back with the size and frames asked for.
TEST(VideoCodecs, EachCodecThisFfmpegEncodesIsWrittenAndReadBack) {
    ScratchFolder folder;
    make_audio(folder / "in.wav", AudioRecipe{44100, 2, 0.5, {"-c:a", "pcm_s16le"}});
    int written = 0;
    for (const VideoCodecRecord& codec : video_codecs()) {
        const bool encodable =
            std::any_of(codec.encoders.begin(), codec.encoders.end(), [](const auto& encoder) {
                return avcodec_find_encoder_by_name(encoder.name) != nullptr;
            });
        if (!encodable) {
            std::printf("this FFmpeg has no encoder for %s\n", codec.name);
            continue;
        }
        for (const OutputKindRecord& kind : output_kinds()) {
            const bool held = kind.video != nullptr &&
                              std::find_if(kind.video->video_codecs.begin(), kind.video->video_codecs.end(),
                                           [&codec](const char* name) {
                                               return name != nullptr && std::string(name) == codec.name;
                                           }) != kind.video->video_codecs.end();
            if (!held) {
                continue;
            }
            const std::string output = std::string("out-") + codec.name + kind.extension;
            SCOPED_TRACE(output);
            const CommandResult run =
                run_zarn({"render", "in.wav", "-o", output, "--codec", codec.name, "--size", "64x48", "-q"},
                         folder.path());
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            const VideoInfo video = probe_video(folder / output);
            EXPECT_EQ(video.codec, codec.name);
            EXPECT_EQ(video.width, 64);
            EXPECT_EQ(video.height, 48);
            EXPECT_EQ(video.frames, 15);
            ++written;
        }
    }
    EXPECT_GE(written, 3); // H.264 in .mp4 and .mkv, VP9 in .webm at least
}

// --crf, --bitrate and --audio-bitrate reach their encoders: each moves the
// file's size the way it should.
TEST(VideoCodecs, RateControlsReachTheEncoders) {
    ScratchFolder folder;
    make_audio(folder / "in.wav", AudioRecipe{44100, 2, 2.0, {"-c:a", "pcm_s16le"}});
    const auto size_of = [&folder](const std::string& output, std::vector<std::string> controls) {
        std::vector<std::string> args{"render", "in.wav", "-o", output, "--size", "160x96", "-q"};
        args.insert(args.end(), controls.begin(), controls.end());
        const CommandResult run = run_zarn(args, folder.path());
        EXPECT_EQ(run.status, 0) << run.err;
        return std::filesystem::file_size(folder / output);
    };
    EXPECT_GT(size_of("fine.mp4", {"--crf", "5"}), 2 * size_of("coarse.mp4", {"--crf", "45"}));
    EXPECT_GT(size_of("fine.webm", {"--crf", "5"}), 2 * size_of("coarse.webm", {"--crf", "60"}));
    EXPECT_GT(size_of("rich.mkv", {"--bitrate", "2M"}), 2 * size_of("lean.mkv", {"--bitrate", "100k"}));
    // 2 s of sound at 256k and 32k: about 56 kB apart.
    EXPECT_GT(size_of("loud.mp4", {"--crf", "30", "--audio-bitrate", "256k"}),
              size_of("quiet.mp4", {"--crf", "30", "--audio-bitrate", "32k"}) + 40'000);
}

} // namespace
} // namespace zarn::cli::testing
