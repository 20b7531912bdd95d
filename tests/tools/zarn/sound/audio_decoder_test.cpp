// The decoder against ffmpeg's own decode of the same files: every sample the
// same, read in one go or after seeks that jump with the demuxer (MP3, Opus,
// FLAC, WAV), decode through, or decode again from the start (AAC, whose
// noise generator runs from the first frame; Matroska, whose millisecond
// timestamps cannot name a sample).
#include "common/command_error.hpp"
#include "sound/audio_decoder.hpp"
#include "support/command_harness.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <ostream>

namespace zarn::cli::testing {
namespace {

struct Format {
    const char* name;
    std::vector<std::string> codec_args;
    bool truncated = false;
};

// Test names and messages show the file's name.
void PrintTo(const Format& format, std::ostream* out) {
    *out << format.name;
}

// 12 s of sound: far enough for a seek that jumps rather than decodes through.
constexpr double seconds = 12.0;

class AudioDecoderFiles : public ::testing::TestWithParam<Format> {
  protected:
    static void SetUpTestSuite() {
        folder = new ScratchFolder();
        make_audio(*folder / "source.wav", AudioRecipe{44100, 2, seconds, {"-c:a", "pcm_f32le"}});
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }

    void SetUp() override {
        const Format& format = GetParam();
        file = *folder / format.name;
        std::vector<std::string> args{"-v", "error", "-y", "-i", "source.wav"};
        if (std::string(format.name).find(".mp4") != std::string::npos ||
            std::string(format.name).find(".mkv") != std::string::npos) {
            args = {
                "-v", "error",      "-y",   "-f",      "lavfi",   "-i",        "testsrc=s=64x48:r=10:d=12",
                "-i", "source.wav", "-c:v", "libx264", "-preset", "ultrafast", "-shortest"};
        }
        args.insert(args.end(), format.codec_args.begin(), format.codec_args.end());
        args.push_back(file.filename().string());
        ASSERT_EQ(run_ffmpeg(args, folder->path()).status, 0);
        if (format.truncated) {
            std::filesystem::resize_file(file, std::filesystem::file_size(file) * 11 / 20);
        }
        reference = decode_with_ffmpeg(file);
    }

    // ffmpeg's decode as 32-bit float, interleaved, every channel.
    static std::vector<float> decode_with_ffmpeg(const std::filesystem::path& input) {
        const std::filesystem::path raw = input.string() + ".f32";
        const CommandResult run = run_ffmpeg(
            {"-v", "quiet", "-y", "-i", input.string(), "-map", "0:a:0", "-f", "f32le", raw.string()},
            folder->path());
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<uint8_t> bytes = read_bytes(raw);
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }

    // Reads count samples from the decoder's position; checks them against the reference.
    void expect_reference_from(AudioDecoder& decoder, int64_t count, const std::string& where) {
        const int64_t first = decoder.position();
        const auto channels = static_cast<int64_t>(decoder.channel_count());
        const int64_t total = static_cast<int64_t>(reference.size()) / channels;
        std::vector<float> left(static_cast<size_t>(count)), right(static_cast<size_t>(count));
        float* planes[2] = {left.data(), right.data()};
        int64_t got = 0;
        while (got < count) {
            float* at[2] = {planes[0] + got, planes[1] + got};
            const int64_t read = decoder.read(at, std::min<int64_t>(count - got, 1000));
            if (read == 0) {
                break;
            }
            got += read;
        }
        ASSERT_EQ(got, std::clamp<int64_t>(total - first, 0, count)) << where;
        for (int64_t i = 0; i < got; ++i) {
            const size_t at = static_cast<size_t>((first + i) * channels);
            ASSERT_EQ(left[static_cast<size_t>(i)], reference[at]) << where << ", sample " << first + i;
            if (channels == 2) {
                ASSERT_EQ(right[static_cast<size_t>(i)], reference[at + 1])
                    << where << ", sample " << first + i;
            }
        }
    }

    static ScratchFolder* folder;
    std::filesystem::path file;
    std::vector<float> reference;
};

ScratchFolder* AudioDecoderFiles::folder = nullptr;

TEST_P(AudioDecoderFiles, GivesFfmpegsSamplesReadWholeOrAfterSeeks) {
    std::vector<std::string> warnings;
    AudioDecoder decoder(file.string(), [&warnings](const std::string& line) { warnings.push_back(line); });
    const auto channels = static_cast<int64_t>(decoder.channel_count());
    const int64_t total = static_cast<int64_t>(reference.size()) / channels;
    // The file's own rate: Opus always decodes at 48 kHz.
    EXPECT_EQ(decoder.sample_rate(), std::string(GetParam().name).ends_with(".opus") ? 48000 : 44100);
    EXPECT_FALSE(decoder.length().has_value());
    expect_reference_from(decoder, total + 1, "whole");
    EXPECT_EQ(decoder.length(), total);
    EXPECT_EQ(warnings.size(), GetParam().truncated ? 1u : 0u);

    struct Seek {
        int64_t at;
        const char* why;
    };
    // From the end back to the middle, forward a little (decoded through), forward
    // far (a jump), back near the start, to the very start, and past the end.
    for (const Seek seek :
         {Seek{total / 2 + 1, "back to the middle"}, Seek{total / 2 + 3 * 44100, "a little forward"},
          Seek{total - 1000, "far forward, near the end"}, Seek{44100 / 3, "near the start"},
          Seek{0, "the start"}, Seek{total + 5, "past the end"}}) {
        decoder.seek(seek.at);
        EXPECT_EQ(decoder.position(), std::min(seek.at, total)) << seek.why;
        expect_reference_from(decoder, 5000, seek.why);
    }
    AudioDecoder fresh(file.string(), nullptr);
    fresh.seek(total * 3 / 4 + 7);
    expect_reference_from(fresh, 5000, "a fresh decoder's first seek");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioDecoderFiles,
    ::testing::Values(Format{"a.wav", {"-c:a", "pcm_s16le"}}, Format{"a.flac", {"-c:a", "flac"}},
                      Format{"a.mp3", {"-c:a", "libmp3lame", "-b:a", "160k"}},
                      Format{"mono.mp3", {"-c:a", "libmp3lame", "-ac", "1"}},
                      Format{"a.ogg", {"-c:a", "libvorbis"}},
                      Format{"a.opus", {"-c:a", "libopus", "-b:a", "96k"}}, Format{"a.m4a", {"-c:a", "aac"}},
                      Format{"video.mp4", {"-c:a", "aac"}}, Format{"video.mkv", {"-c:a", "libvorbis"}},
                      Format{"truncated.mp3", {"-c:a", "libmp3lame"}, true},
                      Format{"truncated.flac", {"-c:a", "flac"}, true}),
    [](const ::testing::TestParamInfo<Format>& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            c = c == '.' ? '_' : c;
        }
        return name;
    });

TEST(AudioDecoder, RefusesWhatHoldsNoSound) {
    ScratchFolder folder;
    make_video_without_sound(folder / "silent.mp4");
    std::ofstream(folder / "noise.bin") << "not a media file at all";
    for (const char* name : {"silent.mp4", "noise.bin", "missing.wav"}) {
        try {
            AudioDecoder decoder((folder / name).string(), nullptr);
            ADD_FAILURE() << name << " was accepted";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.status(), ExitStatus::failure) << name;
            EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace zarn::cli::testing
