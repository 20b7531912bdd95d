// End to end: what the options of `zarn render` and `zarn demo` do to the
// frames, the errors with their messages and statuses, and `zarn params`.
#include "support/command_harness.hpp"
#include "zarn/zarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zarn::cli::testing {
namespace {

constexpr size_t frame_bytes = 24 * 16 * 4;

void write_text(const std::filesystem::path& file, const char* text) {
    std::FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr) << file;
    std::fputs(text, out);
    std::fclose(out);
}

// Whether a file of some bytes other than the input is anywhere in folder.
bool wrote_something(const std::filesystem::path& folder) {
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (entry->path().filename() != "in.wav" && entry->is_regular_file(error) &&
            entry->file_size(error) > 0 && !error) {
            return true;
        }
    }
    return false;
}

class RenderCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        make_audio(folder / "in.wav", AudioRecipe{44100, 2, 2.0, {"-c:a", "pcm_s16le"}});
    }

    // The raw frames of a render at 24x16 and 30 fps.
    std::vector<uint8_t> frames_of(const std::string& input, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"render", input, "-o", "out.bgra", "--size", "24x16", "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        const CommandResult run = run_zarn(args, folder.path());
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<uint8_t> bytes = read_bytes(folder / "out.bgra");
        std::filesystem::remove(folder / "out.bgra");
        return bytes;
    }

    // The input from sample `first` on, cut exactly by ffmpeg.
    std::string trimmed_input(int first) {
        const std::string name = "from" + std::to_string(first) + ".wav";
        const CommandResult cut =
            run_ffmpeg({"-v", "error", "-y", "-i", "in.wav", "-af",
                        "atrim=start_sample=" + std::to_string(first), "-c:a", "pcm_s16le", name},
                       folder.path());
        EXPECT_EQ(cut.status, 0) << cut.err;
        return name;
    }

    // A render of a FIFO, fed 8 s of a WAV file of 12 s (FFmpeg reads 5 s
    // before the first frame): it renders them and then waits for the rest
    // (with --preroll 0: a warm start waits for 10 s before its first frame).
    struct FedRender {
        int process = -1;
        int writer = -1;
        std::vector<uint8_t> wav;
        size_t fed = 0;
    };
    FedRender start_fed_render(const std::vector<std::string>& options) {
        make_audio(folder / "long.wav", AudioRecipe{44100, 2, 12.0, {"-c:a", "pcm_s16le"}});
        FedRender render;
        render.wav = read_bytes(folder / "long.wav");
        std::filesystem::remove(folder / "long.wav");
        EXPECT_EQ(mkfifo((folder / "in.fifo").c_str(), 0600), 0);
        std::vector<std::string> args{"render", "in.fifo", "-q"};
        args.insert(args.end(), options.begin(), options.end());
        render.process = start_zarn(args, folder.path());
        render.writer = open_writer(folder / "in.fifo");
        render.fed = render.wav.size() * 2 / 3;
        EXPECT_EQ(write(render.writer, render.wav.data(), render.fed), static_cast<ssize_t>(render.fed));
        return render;
    }
    // Feeds the rest and waits for the render's end.
    CommandResult finish_fed_render(FedRender& render) {
        const size_t rest = render.wav.size() - render.fed;
        EXPECT_EQ(write(render.writer, render.wav.data() + render.fed, rest), static_cast<ssize_t>(rest));
        close(render.writer);
        return finish_program_within(render.process, 60);
    }

    static std::vector<uint8_t> first_frames(const std::vector<uint8_t>& frames, size_t count) {
        return std::vector<uint8_t>(frames.begin(),
                                    frames.begin() + static_cast<ptrdiff_t>(count * frame_bytes));
    }

    ScratchFolder folder;
};

TEST_F(RenderCommand, StartBeginsAtTheFirstSampleAtOrAfterIt) {
    // The exact look hears nothing before --start, as a render of the audio cut there does.
    const std::vector<std::string> exact{"--look", "exact"};
    // 0.5 s is sample 22050 of 44100 Hz; 10 microseconds is sample 0.441, so sample 1.
    EXPECT_TRUE(frames_of("in.wav", {"--start", "0.5", "--look", "exact"}) ==
                frames_of(trimmed_input(22050), exact));
    EXPECT_TRUE(frames_of("in.wav", {"--start", "0:00.5", "--look", "exact"}) ==
                frames_of(trimmed_input(22050), exact));
    EXPECT_TRUE(frames_of("in.wav", {"--start", "0.00001", "--look", "exact"}) ==
                frames_of(trimmed_input(1), exact));
}

TEST_F(RenderCommand, DurationRendersTheBeginningOfTheSection) {
    const std::vector<uint8_t> whole = frames_of("in.wav");
    ASSERT_EQ(whole.size(), 60 * frame_bytes); // 2 s at 30 fps
    EXPECT_TRUE(frames_of("in.wav", {"--duration", "1"}) == first_frames(whole, 30));
    EXPECT_TRUE(frames_of("in.wav", {"--duration", "10"}) == whole);
    // 0.51 s is 22491 samples: ceil(22491 x 30 / 44100) = 16 frames.
    EXPECT_EQ(frames_of("in.wav", {"--duration", "0.51"}).size(), 16 * frame_bytes);
    const std::vector<uint8_t> later = frames_of(trimmed_input(22050), {"--look", "exact"});
    EXPECT_TRUE(frames_of("in.wav", {"--start", "0.5", "--duration", "1", "--look", "exact"}) ==
                first_frames(later, 30));
    // --to names the end instead of the length.
    EXPECT_TRUE(frames_of("in.wav", {"--start", "0.5", "--to", "1.5", "--look", "exact"}) ==
                first_frames(later, 30));
    EXPECT_TRUE(frames_of("in.wav", {"--to", "0:01"}) == first_frames(whole, 30));
}

TEST_F(RenderCommand, StartInACompressedFileGivesTheFramesOfItsWholeDecode) {
    // Long enough that the start is reached by a jump of the demuxer, not by decoding through.
    make_audio(folder / "long.wav", AudioRecipe{44100, 2, 9.0, {"-c:a", "pcm_s16le"}});
    for (const char* name : {"long.mp3", "long.opus", "long.flac"}) {
        ASSERT_EQ(run_ffmpeg({"-v", "error", "-y", "-i", "long.wav", name}, folder.path()).status, 0);
        // ffmpeg's decode of the whole file, as float samples the render reads unchanged.
        const std::string decoded = std::string(name) + ".wav";
        ASSERT_EQ(
            run_ffmpeg({"-v", "error", "-y", "-i", name, "-c:a", "pcm_f32le", decoded}, folder.path()).status,
            0);
        const std::vector<std::string> section{"--start", "7.25", "--duration", "1", "--look", "exact"};
        const std::vector<uint8_t> frames = frames_of(name, section);
        EXPECT_EQ(frames.size(), 30 * frame_bytes) << name;
        EXPECT_TRUE(frames == frames_of(decoded, section)) << name;
    }
}

// Three Ogg Opus files one after another make one chained file of 9 s, whose
// every link starts its timestamps again; the third link may bear the first
// one's serial number, as when the same file is joined twice.
TEST_F(RenderCommand, AChainedOggFileIsRenderedAndReachedWhole) {
    for (const std::array<int, 3>& serials : {std::array<int, 3>{1, 2, 3}, std::array<int, 3>{1, 2, 1}}) {
        SCOPED_TRACE("serial numbers " + std::to_string(serials[0]) + ", " + std::to_string(serials[1]) +
                     ", " + std::to_string(serials[2]));
        std::vector<uint8_t> chain;
        for (int link = 1; link <= 3; ++link) {
            const std::string name = "link" + std::to_string(link) + ".opus";
            const CommandResult made = run_ffmpeg(
                {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=" + std::to_string(200 * link) + ":d=3",
                 "-c:a", "libopus", "-fflags", "+bitexact", "-serial_offset",
                 std::to_string(serials[static_cast<size_t>(link - 1)]), name},
                folder.path());
            ASSERT_EQ(made.status, 0) << made.err;
            const std::vector<uint8_t> bytes = read_bytes(folder / name);
            chain.insert(chain.end(), bytes.begin(), bytes.end());
        }
        std::FILE* out = std::fopen((folder / "chain.opus").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(chain.data(), 1, chain.size(), out);
        std::fclose(out);
        // ffmpeg's decode of the whole chain, as float samples the render reads unchanged.
        ASSERT_EQ(run_ffmpeg({"-v", "error", "-y", "-i", "chain.opus", "-c:a", "pcm_f32le", "chain.wav"},
                             folder.path())
                      .status,
                  0);
        const std::vector<uint8_t> whole = frames_of("chain.opus");
        EXPECT_EQ(whole.size(), 270 * frame_bytes);
        EXPECT_TRUE(whole == frames_of("chain.wav"));
        for (const std::vector<std::string>& extra :
             {std::vector<std::string>{"--start", "5", "--look", "exact"},
              {"--start", "7.4", "--look", "exact"},
              {"--start", "7", "--preroll", "2"},
              {"--force-mode", "7"}}) {
            EXPECT_TRUE(frames_of("chain.opus", extra) == frames_of("chain.wav", extra))
                << extra[0] << " " << extra[1];
        }
        // With all of the pre-roll, a clip from a frame's start is that stretch
        // of the whole render from the engine's own opening.
        const std::vector<uint8_t> cold = frames_of("chain.opus", {"--preroll", "0"});
        const std::vector<uint8_t> from_7 = frames_of("chain.opus", {"--start", "7", "--preroll", "all"});
        EXPECT_TRUE(from_7 == std::vector<uint8_t>(cold.begin() + 210 * frame_bytes, cold.end()));
        const CommandResult still = run_zarn(
            {"render", "chain.opus", "-o", "still.png", "--size", "24x16", "--at", "6", "-q"}, folder.path());
        EXPECT_EQ(still.status, 0) << still.err;
        EXPECT_EQ(still.err, "");
    }
}

// Matroska and Ogg Opus give the timestamp of a late stream's end as its
// length; a cut of a recording that starts at 1 h is whole all the same.
TEST_F(RenderCommand, SoundThatStartsLateIsNotTakenForTruncated) {
    for (const char* name : {"late.mkv", "late.opus", "late.ogg"}) {
        make_audio(folder / name, AudioRecipe{48000, 2, 2.0, {"-output_ts_offset", "3600"}});
        const CommandResult run =
            run_zarn({"render", name, "-o", "late.bgra", "--size", "24x16", "-q"}, folder.path());
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(run.err, "") << name;
    }
}

// Ten samples at 1 Hz last ten seconds, shorter than the rate converter's
// filter: the video's sound still lasts them, and the render says why it is silent.
TEST_F(RenderCommand, SoundSampledAt1HzKeepsItsLengthInTheVideo) {
    make_audio(folder / "slow.wav", AudioRecipe{1, 1, 10.0, {"-c:a", "pcm_s16le"}});
    for (const char* name : {"slow.mp4", "slow.mkv"}) {
        const CommandResult run =
            run_zarn({"render", "slow.wav", "-o", name, "--size", "32x32", "-q"}, folder.path());
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(run.err,
                  "zarn: warning: 'slow.wav' is sampled at 1 Hz, too slowly to hold anything audible: "
                  "the video's sound lasts as long but has nothing to hear\n");
        EXPECT_EQ(probe_video(folder / name).frames, 300) << name;
        EXPECT_NEAR(probe_audio(folder / name).seconds(), 10.0, 0.25) << name;
    }
}

// A film's voices are in the centre channel of its 5.1 sound, which the
// engine hears in both sides at -3 dB, as the standard mix down to two has it.
TEST_F(RenderCommand, SoundOfMoreThanTwoChannelsIsMixedDownToTwo) {
    const std::string beat = "0.6*sin(2*PI*110*t)*exp(-8*mod(t\\,0.5))";
    for (const std::vector<std::string>& made :
         {std::vector<std::string>{"-f", "lavfi", "-i",
                                   "aevalsrc=exprs=0|0|" + beat + "|0|0|0:s=44100:d=2:channel_layout=5.1",
                                   "-c:a", "pcm_s16le", "centre.wav"},
          // ffmpeg's own mix down to two, as float samples that the render reads unchanged.
          {"-i", "centre.wav", "-ac", "2", "-c:a", "pcm_f32le", "mixed.wav"},
          {"-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo:d=2", "-c:a", "pcm_s16le", "silent.wav"}}) {
        std::vector<std::string> args{"-v", "error", "-y"};
        args.insert(args.end(), made.begin(), made.end());
        ASSERT_EQ(run_ffmpeg(args, folder.path()).status, 0) << made.back();
    }
    const CommandResult run =
        run_zarn({"render", "centre.wav", "-o", "out.bgra", "--size", "24x16", "-q"}, folder.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "zarn: warning: 'centre.wav' has 6 channels: the engine hears them mixed down to two, "
                       "and so does the video's sound\n");
    const std::vector<uint8_t> centre = read_bytes(folder / "out.bgra");
    EXPECT_FALSE(centre == frames_of("silent.wav"));
    EXPECT_TRUE(centre == frames_of("mixed.wav"));
}

TEST_F(RenderCommand, ThreadsChangeOnlyTheSpeed) {
    // Large enough that every thread gets rows of the zoom and the flash to draw.
    auto frames = [this](const std::vector<std::string>& threads) {
        std::vector<std::string> args{"render", "in.wav",     "-o",  "t.bgra", "--size",
                                      "160x96", "--duration", "0.5", "-q"};
        args.insert(args.end(), threads.begin(), threads.end());
        const CommandResult run = run_zarn(args, folder.path());
        EXPECT_EQ(run.status, 0) << run.err;
        return read_bytes(folder / "t.bgra");
    };
    const std::vector<uint8_t> one = frames({"--threads", "1"});
    ASSERT_EQ(one.size(), 15u * 160 * 96 * 4);
    EXPECT_TRUE(frames({"--threads", "3"}) == one);
    EXPECT_TRUE(frames({}) == one);
}

TEST_F(RenderCommand, ForceModePressesCountAsTheHostsButtonWould) {
    // From the engine's own opening (no warm start), whose zoom a press is sure to change: a
    // warmed engine may already be in the mode one press asks for.
    const auto frames_of = [this](const std::string& input, std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--preroll", "0"});
        return RenderCommand::frames_of(input, extra);
    };
    const std::vector<uint8_t> plain = frames_of("in.wav");
    const std::vector<uint8_t> pressed = frames_of("in.wav", {"--force-mode", "1"});
    // Frames before the press are untouched; the press changes what follows.
    EXPECT_TRUE(first_frames(pressed, 30) == first_frames(plain, 30));
    EXPECT_FALSE(pressed == plain);
    // Eleven presses before one frame wrap the request back to none, fifteen to four.
    EXPECT_TRUE(frames_of("in.wav", {"--force-mode", "1:11"}) == plain);
    const std::vector<uint8_t> four = frames_of("in.wav", {"--force-mode", "1:4"});
    EXPECT_FALSE(four == pressed);
    EXPECT_TRUE(frames_of("in.wav", {"--force-mode", "1:15"}) == four);
    // Presses before the same frame add up; 0.99 s x 30 = 29.7 rounds to frame 30.
    EXPECT_TRUE(frames_of("in.wav", {"--force-mode", "0.99:1", "--force-mode", "1:3"}) == four);
}

TEST_F(RenderCommand, SetChangesTheEnginesParameters) {
    const std::vector<uint8_t> plain = frames_of("in.wav");
    EXPECT_FALSE(frames_of("in.wav", {"--set", "Bright Flash/Screen Brightness=50"}) == plain);
    EXPECT_TRUE(frames_of("in.wav", {"--set", "Bright Flash/Screen Brightness=100"}) == plain);
    // 0 is outside the published 1 .. 3 but is the value the engine starts with.
    EXPECT_TRUE(frames_of("in.wav", {"--set", "Particule System/FX Mode=0"}) == plain);
}

TEST_F(RenderCommand, TheLookIsBalancedUnlessAskedAndExactIsTheEnginesOwnPicture) {
    const std::vector<uint8_t> plain = frames_of("in.wav");
    EXPECT_TRUE(frames_of("in.wav", {"--look", ZARN_DEFAULT_LOOK}) == plain);
    const std::vector<uint8_t> exact = frames_of("in.wav", {"--look", "exact"});
    EXPECT_FALSE(exact == plain);
    EXPECT_FALSE(frames_of("in.wav", {"--look", "calm"}) == plain);
    // The engine's own frames, which setting the brightness it starts with leaves alone.
    EXPECT_TRUE(frames_of("in.wav", {"--look", "exact", "--set", "Bright Flash/Screen Brightness=100"}) ==
                exact);
}

TEST_F(RenderCommand, ALookFileSetsItsLookAndParametersAndSetOverridesThem) {
    std::FILE* file = std::fopen((folder / "dim.look").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("# dimmer, and the engine's own picture\nlook = exact\nBright Flash/Screen Brightness = 50\n",
               file);
    std::fclose(file);
    const std::vector<uint8_t> dim = frames_of("in.wav", {"--look", "dim.look"});
    EXPECT_TRUE(dim ==
                frames_of("in.wav", {"--look", "exact", "--set", "Bright Flash/Screen Brightness=50"}));
    EXPECT_FALSE(dim == frames_of("in.wav", {"--look", "exact"}));
    EXPECT_TRUE(frames_of("in.wav", {"--look", "dim.look", "--set", "Bright Flash/Screen Brightness=100"}) ==
                frames_of("in.wav", {"--look", "exact"}));
}

// A parameter the person sets, on the command line or in a look file, is
// theirs: the default look, which lends the particle system a capacity of its
// own, leaves it alone. The look brings this music to a level whose first
// bursts come after some seconds.
TEST_F(RenderCommand, ThePersonsParametersWinOverTheLook) {
    make_audio(folder / "long.wav", AudioRecipe{44100, 2, 7.0, {"-c:a", "pcm_s16le"}});
    const std::vector<uint8_t> none =
        frames_of("long.wav", {"--set", "Particule System/Max Number of Particules=0"});
    EXPECT_FALSE(none == frames_of("long.wav"));
    write_text(folder / "none.look", "look = balanced\nParticule System/Max Number of Particules = 0\n");
    EXPECT_TRUE(frames_of("long.wav", {"--look", "none.look"}) == none);
}

TEST_F(RenderCommand, ALookFilesErrorNamesItsFileAndLine) {
    std::filesystem::create_directory(folder / "looks");
    std::FILE* file = std::fopen((folder / "looks" / "mine.look").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("look = calm\n\nBright Flash/Screen Brightness = 500\n", file);
    std::fclose(file);
    const CommandResult run =
        run_zarn({"render", "in.wav", "-o", "x.mp4", "--look", "looks/mine.look"}, folder.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "zarn: looks/mine.look:3: the value is outside the range 0 .. 300\n");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.wav", "looks"}));
}

TEST_F(RenderCommand, LooksListsEveryLook) {
    const CommandResult run = run_zarn({"looks"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    for (int32_t index = 0; index < zarn_look_count(); ++index) {
        EXPECT_NE(run.out.find(zarn_look_summary(index)), std::string::npos) << run.out;
    }
    EXPECT_NE(run.out.find(std::string(ZARN_DEFAULT_LOOK) + " "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" (default)\n"), std::string::npos) << run.out;
}

// A clip from --start is drawn by an engine that heard the audio before it as
// the whole render's did (from the engine's own opening, --preroll 0), so its
// frames are the whole render's.
TEST_F(RenderCommand, PrerollWarmsTheEngineOnTheAudioBeforeTheStart) {
    const std::vector<std::string> cold{"--preroll", "0"};
    make_audio(folder / "three.wav", AudioRecipe{44100, 2, 3.0, {"-c:a", "pcm_s16le"}});
    const std::vector<uint8_t> whole = frames_of("three.wav", cold);
    ASSERT_EQ(whole.size(), 90 * frame_bytes);
    const std::vector<uint8_t> from_second(whole.begin() + 30 * frame_bytes, whole.end());
    EXPECT_TRUE(frames_of("three.wav", {"--start", "1", "--preroll", "all"}) == from_second);
    // The default of 10 s reaches back to the start from 1 s; without it the look starts afresh.
    EXPECT_TRUE(frames_of("three.wav", {"--start", "1"}) == from_second);
    EXPECT_FALSE(frames_of("three.wav", {"--start", "1", "--preroll", "0"}) == from_second);
    // The pre-roll is frames 30 .. 59 of the whole render, at 2 s less 1 s: the
    // same as frames 30 .. of a render of the audio cut at 1 s (sample 44100),
    // whose frame 0 is the whole render's frame 30.
    std::filesystem::rename(folder / "three.wav", folder / "in.wav");
    const std::vector<uint8_t> from_one = frames_of(trimmed_input(44100), cold);
    ASSERT_EQ(from_one.size(), 60 * frame_bytes);
    EXPECT_TRUE(frames_of("in.wav", {"--start", "2", "--preroll", "1"}) ==
                std::vector<uint8_t>(from_one.begin() + 30 * frame_bytes, from_one.end()));
    // The exact look has no pre-roll unless asked, so that --look exact renders stay as they were.
    EXPECT_TRUE(frames_of("in.wav", {"--start", "1", "--look", "exact"}) ==
                frames_of(trimmed_input(44100), {"--look", "exact"}));
    EXPECT_FALSE(frames_of("in.wav", {"--start", "1", "--look", "exact", "--preroll", "1"}) ==
                 frames_of(trimmed_input(44100), {"--look", "exact"}));
}

using Planes = std::array<std::vector<float>, 2>;

// The samples of a stereo WAV file of 32-bit floats, which the render reads unchanged.
Planes float_planes(const ScratchFolder& folder, const std::string& wav) {
    const CommandResult raw = run_ffmpeg(
        {"-v", "error", "-y", "-i", wav, "-f", "f32le", "-c:a", "pcm_f32le", "planes.raw"}, folder.path());
    EXPECT_EQ(raw.status, 0) << raw.err;
    const std::vector<uint8_t> bytes = read_bytes(folder / "planes.raw");
    std::filesystem::remove(folder / "planes.raw");
    Planes planes;
    for (size_t at = 0; at + 2 * sizeof(float) <= bytes.size(); at += 2 * sizeof(float)) {
        std::array<float, 2> pair{};
        std::memcpy(pair.data(), bytes.data() + at, sizeof pair);
        planes[0].push_back(pair[0]);
        planes[1].push_back(pair[1]);
    }
    return planes;
}

// What a render from the start is, through the C API at 24x16, 30 fps and
// seed 1: an engine with `look` first draws frames 0 .. warm - 1 of the audio
// (as many as it has), none shown, then frames 0 .. on.
std::vector<uint8_t> warm_started_frames(const Planes& planes, int32_t rate, const char* look, int64_t warm) {
    zarn_engine* engine = zarn_create(24, 16, 1);
    EXPECT_EQ(zarn_set_look(engine, look), ZARN_OK);
    const auto samples = static_cast<int64_t>(planes[0].size());
    std::vector<uint32_t> pixels(frame_bytes / 4);
    const auto draw = [&](int64_t frame) {
        const int64_t first = zarn_frame_first_sample(rate, 30, 1, frame);
        const float* channels[2] = {planes[0].data() + first, planes[1].data() + first};
        const auto count = static_cast<uint32_t>(std::min<int64_t>(ZARN_SAMPLE_WINDOW, samples - first));
        EXPECT_EQ(zarn_render(engine, channels, 2, count, 0, pixels.data()), ZARN_OK);
    };
    const int64_t frames = zarn_frame_count(rate, 30, 1, samples);
    for (int64_t frame = 0; frame < std::min(warm, frames); ++frame) {
        draw(frame);
    }
    std::vector<uint8_t> shown;
    for (int64_t frame = 0; frame < frames; ++frame) {
        draw(frame);
        const auto* bytes = reinterpret_cast<const uint8_t*>(pixels.data());
        shown.insert(shown.end(), bytes, bytes + frame_bytes);
    }
    zarn_destroy(engine);
    return shown;
}

// Without --start the engine first hears the audio's first seconds unseen
// (10 s, or --preroll's), and the same engine then draws the render from its
// first frame: it opens on a picture of this music, not on the engine's own
// opening from black, which --preroll 0 and the exact look keep.
TEST_F(RenderCommand, ARenderFromTheStartOpensOnAPictureOfItsOwnMusic) {
    make_audio(folder / "eleven.wav", AudioRecipe{44100, 2, 11.0, {"-c:a", "pcm_f32le"}});
    make_audio(folder / "two.wav", AudioRecipe{44100, 2, 2.0, {"-c:a", "pcm_f32le"}});
    const Planes eleven = float_planes(folder, "eleven.wav");
    const Planes two = float_planes(folder, "two.wav");
    struct Case {
        const char* input;
        const Planes& planes;
        std::vector<std::string> options;
        const char* look;
        int64_t warm; // frames heard unseen
        size_t shown;
    };
    const Case cases[] = {
        {"eleven.wav", eleven, {}, ZARN_DEFAULT_LOOK, 300, 330},
        {"eleven.wav", eleven, {"--preroll", "all"}, ZARN_DEFAULT_LOOK, 300, 330},
        {"eleven.wav", eleven, {"--preroll", "1.5"}, ZARN_DEFAULT_LOOK, 45, 330},
        {"eleven.wav", eleven, {"--preroll", "0"}, ZARN_DEFAULT_LOOK, 0, 330},
        {"eleven.wav", eleven, {"--look", "exact"}, ZARN_EXACT_LOOK, 0, 330},
        // Shorter than the pre-roll: it warms on the 60 frames it has, and shows them all.
        {"two.wav", two, {}, ZARN_DEFAULT_LOOK, 300, 60},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> rendered = frames_of(c.input, c.options);
        EXPECT_EQ(rendered.size(), c.shown * frame_bytes) << c.input;
        EXPECT_TRUE(rendered == warm_started_frames(c.planes, 44100, c.look, c.warm))
            << c.input << " " << (c.options.empty() ? "" : c.options[0] + " " + c.options[1]);
    }
    const std::vector<uint8_t> warm = frames_of("eleven.wav");
    EXPECT_FALSE(first_frames(warm, 1) == first_frames(frames_of("eleven.wav", {"--preroll", "0"}), 1));
    // The warm-up is the audio's beginning whatever part of it is shown.
    EXPECT_TRUE(frames_of("eleven.wav", {"--duration", "1"}) == first_frames(warm, 30));
}

// A FIFO cannot be read twice: the warm start keeps the samples it heard for
// the frames that take them again, and draws the frames of the file.
TEST_F(RenderCommand, AWarmStartReadsAFifoOnce) {
    FedRender fed = start_fed_render({"-o", "out.bgra", "--size", "24x16"});
    const CommandResult run = finish_fed_render(fed);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> from_fifo = read_bytes(folder / "out.bgra");
    std::FILE* out = std::fopen((folder / "long.wav").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(fed.wav.data(), 1, fed.wav.size(), out);
    std::fclose(out);
    EXPECT_EQ(from_fifo.size(), 360 * frame_bytes);
    EXPECT_TRUE(from_fifo == frames_of("long.wav"));
}

TEST_F(RenderCommand, DefaultOutputsAreNamedAfterTheInputOrTheDemo) {
    std::filesystem::create_directory(folder / "music");
    make_audio(folder / "music" / "song.flac", AudioRecipe{44100, 1, 0.3, {"-c:a", "flac"}});
    const CommandResult song =
        run_zarn({"render", "music/song.flac", "--size", "32x32", "-q"}, folder.path());
    ASSERT_EQ(song.status, 0) << song.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "song.mp4"));

    const CommandResult demo = run_zarn({"demo", "--duration", "0.2", "--size", "32x32"}, folder.path());
    ASSERT_EQ(demo.status, 0) << demo.err;
    // The summary names the file, frames, size and length.
    EXPECT_NE(demo.err.find("zarn: wrote 'zarn-demo.mp4': 6 frames, 32x32 at 30 fps, 0.20 s of audio"),
              std::string::npos)
        << demo.err;
    const AudioInfo sound = probe_audio(folder / "zarn-demo.mp4");
    EXPECT_EQ(sound.sample_rate, 44100);
    EXPECT_EQ(sound.channels, 2);
    EXPECT_EQ(probe_video(folder / "zarn-demo.mp4").frames, 6);
}

TEST_F(RenderCommand, SummaryOfAStillGivesTheAudioItsFramesSpan) {
    // Frame 30 is the 31st: 31 / 30 s of the demo's 30, counted from --start.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--at", "1"}, std::vector<std::string>{"--start", "20", "--at", "1.01"}}) {
        std::vector<std::string> args{"demo", "-o", "still.png", "--size", "32x32"};
        args.insert(args.end(), extra.begin(), extra.end());
        const CommandResult run = run_zarn(args, folder.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(
            run.err.find("zarn: wrote 'still.png' (frame 30): 31 frames, 32x32 at 30 fps, 1.03 s of audio"),
            std::string::npos)
            << run.err;
    }
}

TEST_F(RenderCommand, DamagedInputRendersWhatDecodesWithAWarning) {
    // The samples of the first second and half of the next one: a file cut off mid-sample.
    const std::vector<uint8_t> wav = read_bytes(folder / "in.wav");
    const std::string text(wav.begin(), wav.end());
    const size_t samples = text.find("data") + 8;
    ASSERT_LT(samples, 100u);
    {
        std::FILE* cut = std::fopen((folder / "cut.wav").c_str(), "wb");
        ASSERT_NE(cut, nullptr);
        std::fwrite(wav.data(), 1, samples + 44100 * 4 + 2, cut);
        std::fclose(cut);
    }
    const CommandResult run =
        run_zarn({"render", "cut.wav", "-o", "cut.bgra", "--size", "24x16", "--quiet"}, folder.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.starts_with("zarn: warning: 'cut.wav' is truncated or damaged: rendering the 1.00 s"))
        << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(read_bytes(folder / "cut.bgra").size(), 30 * frame_bytes);
}

TEST_F(RenderCommand, InterruptedRenderLeavesNothing) {
    // The pictures of a pattern go, and so do the folders the render made for them.
    for (const char* output : {"demo.mp4", "frames/run/%06d.png"}) {
        const int process =
            start_zarn({"demo", "-o", output, "--size", "640x360", "--quality", "high"}, folder.path());
        // Interrupted once it has written something: a video's header, a picture.
        EXPECT_TRUE(wait_until([this] { return wrote_something(folder.path()); }, 60)) << output;
        kill(process, SIGINT);
        const CommandResult run = finish_zarn(process, folder.path());
        EXPECT_EQ(run.status, 130) << output;
        EXPECT_NE(run.err.find("zarn: error: interrupted"), std::string::npos) << run.err;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"in.wav"}) << output;
    }
}

TEST_F(RenderCommand, AUrlIsRefusedWithoutConnecting) {
    // A server that accepts connections and never answers: a render that
    // connected would wait for it forever.
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 4), 0);
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x.wav";
    const CommandResult run =
        finish_program_within(start_zarn({"render", url, "-o", "x.mp4"}, folder.path()), 30);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zarn: error: '" + url +
                           "' is not a file: zarn reads local files only, not URLs or FFmpeg protocols such "
                           "as http:, concat: or pipe:\n");
    EXPECT_LT(accept(server, nullptr, nullptr), 0) << "the render connected";
    close(server);
}

// A FIFO, as the input or as the look file, waits for its writer, or for a
// stalled writer's next bytes; an interrupt ends the wait, with nothing left behind.
TEST_F(RenderCommand, InterruptEndsTheWaitForAFifo) {
    const std::filesystem::path fifo = folder / "in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<uint8_t> wav = read_bytes(folder / "in.wav");
    const std::vector<std::string> as_input{"render", "in.fifo", "-o", "out.mp4", "-q"};
    const std::vector<std::string> as_look{"render", "in.wav", "--look", "in.fifo", "-o", "out.mp4", "-q"};
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const bool writer : {false, true}) {
            for (const bool look : {false, true}) {
                SCOPED_TRACE(std::string(strsignal(signal)) + (writer ? ", stalled writer" : ", no writer") +
                             (look ? ", look file" : ", input"));
                // A header, or the start of a line, and no more.
                const std::string bytes = !writer ? ""
                                          : look  ? "look = "
                                                  : std::string(wav.begin(), wav.begin() + 100);
                const CommandResult run =
                    interrupt_waiting_zarn(look ? as_look : as_input, folder.path(), fifo, bytes, signal);
                EXPECT_EQ(run.status, 130);
                EXPECT_EQ(run.err, "zarn: error: interrupted: no output written\n");
                EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.fifo", "in.wav"}));
            }
        }
    }
}

// A render killed with SIGKILL leaves its temporary file, which the next
// render to the same name removes; that of a live render stays.
TEST_F(RenderCommand, TheNextRenderRemovesTheTemporaryFileOfAKilledOne) {
    FedRender fed = start_fed_render({"-o", "out.bgra", "--size", "320x180", "--preroll", "0"});
    EXPECT_TRUE(wait_until([this] { return wrote_something(folder.path()); }, 60));
    const int process = fed.process;
    kill(process, SIGKILL);
    EXPECT_EQ(finish_zarn(process, folder.path()).status, 128 + SIGKILL);
    close(fed.writer);
    const std::vector<std::string> left = folder.entries();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_TRUE(left[0].starts_with(".out.bgra.zarn-" + std::to_string(process) + "-")) << left[0];

    const std::string live = ".out.bgra.zarn-" + std::to_string(getpid()) + "-abcdef";
    write_text(folder / live, "a render of this process, which is running");
    const CommandResult run =
        run_zarn({"render", "in.wav", "-o", "out.bgra", "--size", "24x16", "-q"}, folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{live, "in.fifo", "in.wav", "out.bgra"}));
}

// Two renders to one pattern would interleave their pictures: the second is refused while the first runs.
TEST_F(RenderCommand, ASecondRenderCannotMixIntoAPictureSequence) {
    FedRender first = start_fed_render({"-o", "frames/%04d.png", "--size", "24x16", "--preroll", "0"});
    EXPECT_TRUE(wait_until([this] { return std::filesystem::exists(folder / "frames" / "0000.png"); }, 60));

    const CommandResult second =
        run_zarn({"render", "in.wav", "-o", "frames/%04d.png", "--size", "24x16", "-q"}, folder.path());
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err,
              "zarn: error: another render is writing the pictures 'frames/%04d.png': wait for it "
              "to end, or choose another pattern\n");

    const CommandResult run = finish_fed_render(first);
    EXPECT_EQ(run.status, 0) << run.err;
    // The first render's 360 pictures, and nothing else: no lock, no temporary file.
    std::vector<std::string> names;
    for (int frame = 0; frame < 360; ++frame) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.png", frame);
        names.push_back(name);
    }
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "frames")) {
        found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, names);
}

TEST_F(RenderCommand, ParamsListsGroupsAndAppliesSettings) {
    const CommandResult listed = run_zarn({"params"}, folder.path());
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("Bright Flash\n  NAME"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("read-only"), std::string::npos);
    const CommandResult changed =
        run_zarn({"params", "--set", "Bright Flash/Screen Brightness=42"}, folder.path());
    ASSERT_EQ(changed.status, 0) << changed.err;
    const size_t line = changed.out.find("Screen Brightness");
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(changed.out.substr(line, changed.out.find('\n', line) - line).find(" 42 "), std::string::npos);
}

struct ErrorCase {
    std::vector<std::string> args;
    int status;
    const char* message; // part of the one line on standard error
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << "zarn";
    for (const std::string& arg : c.args) {
        *out << ' ' << arg;
    }
}

// The cases share one folder of inputs, made once: none of them may write anything.
class RenderErrors : public ::testing::TestWithParam<ErrorCase> {
  protected:
    static void SetUpTestSuite() {
        folder = new ScratchFolder();
        make_audio(*folder / "in.wav", AudioRecipe{44100, 2, 2.0, {"-c:a", "pcm_s16le"}});
        std::FILE* junk = std::fopen((*folder / "junk.wav").c_str(), "wb");
        ASSERT_NE(junk, nullptr);
        std::fputs("RIFF, but nothing of a sound after it", junk);
        std::fclose(junk);
        make_video_without_sound(*folder / "video.mkv");
        // A playlist and a list of files to join, each naming a file that is there to be read.
        write_text(*folder / "list.m3u8",
                   "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nin.wav\n#EXT-X-ENDLIST\n");
        write_text(*folder / "list.ffconcat", "ffconcat version 1.0\nfile in.wav\n");
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }

    static ScratchFolder* folder;
};

ScratchFolder* RenderErrors::folder = nullptr;

TEST_P(RenderErrors, GiveOneLineAStatusAndNoOutput) {
    const std::vector<std::string> before = folder->entries();
    const CommandResult run = run_zarn(GetParam().args, folder->path());
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_TRUE(run.err.starts_with("zarn: error: ")) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folder->entries(), before);
}

std::vector<std::string> render(std::vector<std::string> args) {
    args.insert(args.begin(), "render");
    return args;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderErrors,
    ::testing::Values(
        ErrorCase{render({"missing.wav", "-o", "x.mp4"}), 1, "cannot read 'missing.wav': No such file"},
        ErrorCase{render({".", "-o", "x.mp4"}), 1, "'.' is a folder"},
        ErrorCase{render({"junk.wav", "-o", "x.mp4"}), 1, "'junk.wav' is damaged or not a media file"},
        ErrorCase{render({"video.mkv", "-o", "x.mp4"}), 1, "'video.mkv' has no audio stream"},
        // A render reads the file it is given, not what FFmpeg's protocols or a list would open.
        ErrorCase{render({"http://127.0.0.1:9/x.wav", "-o", "x.mp4"}), 1,
                  "'http://127.0.0.1:9/x.wav' is not a file: zarn reads local files only"},
        ErrorCase{render({"concat:in.wav|in.wav", "-o", "x.mp4"}), 1, "'concat:in.wav|in.wav' is not a file"},
        ErrorCase{render({"pipe:0", "-o", "x.mp4"}), 1, "'pipe:0' is not a file"},
        ErrorCase{render({"list.m3u8", "-o", "x.mp4"}), 1,
                  "'list.m3u8' is a playlist, which names other files or streams"},
        ErrorCase{render({"list.ffconcat", "-o", "x.mp4"}), 1, "'list.ffconcat' is a list of files to join"},
        ErrorCase{render({"in.wav", "-o", "x.avi"}), 2, "unknown output extension for 'x.avi'"},
        ErrorCase{render({"in.wav", "-o", "x"}), 2, "unknown output extension for 'x'"},
        ErrorCase{render({"in.wav", "-o", "frames/%d.jpg"}), 2, "must end in .png"},
        ErrorCase{render({"in.wav", "-o", "none/x.mp4"}), 1, "cannot write to the folder 'none'"},
        ErrorCase{render({"in.wav", "-o", "in.wav/x.png"}), 1, "cannot write to the folder 'in.wav'"},
        // Folders made for a pattern are taken back when the render fails after making them.
        ErrorCase{render({"junk.wav", "-o", "none/deeper/%04d.png"}), 1, "'junk.wav' is damaged"},
        ErrorCase{render({"in.wav", "-o", "none/%04d.png", "--force-mode", "2"}), 2, "after the last frame"},
        ErrorCase{render({"in.wav", "-o", "in.wav/x/%04d.png"}), 1,
                  "cannot create the folder 'in.wav/x': Not a directory"},
        ErrorCase{render({"in.wav", "-o", "run%d/x.png"}), 2,
                  "the %d of the pattern 'run%d/x.png' must be in the file name"},
        ErrorCase{render({"in.wav", "-o", "/proc/x.png"}), 1, "cannot write to the folder '/proc'"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--size", "0x10"}), 2, "at least 1x1"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--size", "10x"}), 2, "expected WIDTHxHEIGHT"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--size", "99999999999x2"}), 2, "too large"},
        // The limits of zarn.h, refused before anything is read or made.
        ErrorCase{
            render({"in.wav", "-o", "x.png", "--size", "16385x2"}), 2,
            "--size '16385x2' is too large: a frame has at most 16384 pixels a side and 35389440 in all "
            "(8192x4320)"},
        ErrorCase{render({"in.wav", "-o", "x.png", "--size", "2x16385"}), 2, "--size '2x16385' is too large"},
        ErrorCase{render({"in.wav", "-o", "x.png", "--size", "8192x4321"}), 2,
                  "--size '8192x4321' is too large"},
        ErrorCase{render({"in.wav", "-o", "x.png", "--size", "23170x23170"}), 2, "is too large"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--size", "161x120"}), 2, "use --size 162x120"},
        ErrorCase{render({"in.wav", "-o", "x.webm", "--size", "160x99"}), 2, "use --size 160x100"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--fps", "0"}), 2, "--fps '0'"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--fps", "29.97"}), 2, "whole number from 1 to 1000"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--fps", "1001"}), 2, "whole number from 1 to 1000"},
        ErrorCase{std::vector<std::string>{"demo", "--fps", "2147483648"}, 2, "--fps '2147483648'"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--seed", "-1"}), 2, "--seed"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--start", "3"}), 2,
                  "--start is past the end of 'in.wav'"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--start", "soon"}), 2, "expected seconds"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--duration", "0"}), 2, "--duration"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--start", "1", "--to", "1"}), 2,
                  "--to must come after --start"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--to", "1", "--duration", "1"}), 2,
                  "--duration excludes --to"},
        ErrorCase{render({"in.wav", "-o", "x.png", "--at", "2"}), 2, "--at 2.00 s is after the last frame"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--at", "1"}), 2,
                  "--at chooses the frame of a .png still"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--force-mode", "2"}), 2, "after the last frame"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--force-mode", "1:0"}), 2, "N from 1 to 1000"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--set", "Sound/Nothing=1"}), 2,
                  "unknown parameter 'Sound/Nothing'"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--set", "Sound/Sound Volume=0.5"}), 2, "is read-only"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--set", "Bright Flash/Screen Brightness=301"}), 2,
                  "outside the range 0 .. 300"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--set", "Particule System/FX Mode=9"}), 2,
                  "the value is outside the range 0 .. 8"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--set", "Bright Flash/Screen Brightness=bright"}), 2,
                  "is not a float value"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--set", "Brightness"}), 2, "expected GROUP/NAME=VALUE"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--look", "vivid"}), 2,
                  "--look 'vivid': no look or look file by that name; the looks are exact, balanced"},
        ErrorCase{std::vector<std::string>{"demo", "--start", "1", "--preroll", "soon"}, 2,
                  "--preroll 'soon': expected seconds"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--quality", "best"}), 2,
                  "expected draft, normal or high"},
        // The encoders' controls: for videos only, each within what the codec and the container take.
        ErrorCase{render({"in.wav", "-o", "x.png", "--crf", "20"}), 2,
                  "--crf is for videos (.mp4, .mkv, .webm); 'x.png' is not one"},
        ErrorCase{render({"in.wav", "-o", "frames/%04d.png", "--codec", "vp9"}), 2, "--codec is for videos"},
        ErrorCase{render({"in.wav", "-o", "x.bgra", "--bitrate", "2M"}), 2, "--bitrate is for videos"},
        ErrorCase{render({"in.wav", "-o", "-", "--audio-bitrate", "96k"}), 2,
                  "--audio-bitrate is for videos (.mp4, .mkv, .webm); raw frames are not one"},
        ErrorCase{render({"in.wav", "-o", "x.webm", "--codec", "h264"}), 2,
                  "--codec h264: 'x.webm' cannot hold H.264 video; it holds vp9 and av1"},
        ErrorCase{render({"in.wav", "-o", "x.webm", "--codec", "hevc"}), 2, "cannot hold HEVC video"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--codec", "mpeg2"}), 2,
                  "--codec 'mpeg2': expected h264, hevc, vp9 or av1"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--crf", "20", "--bitrate", "2M"}), 2,
                  "--crf and --bitrate both set the video's rate: give one of them"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--crf", "52"}), 2, "--crf 52: H.264 takes 0 to 51"},
        ErrorCase{render({"in.wav", "-o", "x.mkv", "--codec", "hevc", "--crf", "60"}), 2,
                  "--crf 60: HEVC takes 0 to 51"},
        ErrorCase{render({"in.wav", "-o", "x.webm", "--crf", "64"}), 2,
                  "expected a whole number from 0 to 63"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--bitrate", "fast"}), 2,
                  "--bitrate 'fast': expected bits a second such as 2500k or 4M, from 10k to 1000M"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--audio-bitrate", "1M"}), 2,
                  "--audio-bitrate '1M': the rate must be from 16k to 512k"},
        ErrorCase{render({"in.wav", "-o", "x.mp4", "--threads", "0"}), 2,
                  "--threads '0': the number of threads must be a whole number from 1 to 64"},
        ErrorCase{std::vector<std::string>{"demo", "--threads", "65"}, 2, "--threads '65'"},
        // Option errors point at the help that lists the options of the command used.
        ErrorCase{render({"in.wav", "--colour"}), 2, "--colour (zarn render --help shows its options)"},
        ErrorCase{render({}), 2, "INPUT is required (zarn render --help shows its options)"},
        ErrorCase{std::vector<std::string>{"demo", "--colour"}, 2, "(zarn demo --help shows its options)"},
        ErrorCase{std::vector<std::string>{"params", "--colour"}, 2,
                  "(zarn params --help shows its options)"},
        ErrorCase{std::vector<std::string>{"--colour"}, 2,
                  "subcommand is required (zarn --help shows the commands)"},
        ErrorCase{std::vector<std::string>{}, 2, "subcommand is required (zarn --help shows the commands)"},
        ErrorCase{std::vector<std::string>{"in.wav"}, 2, "unknown command 'in.wav'"}));

TEST_F(RenderCommand, UnreadableInputAndUnwritableFolderAreFailures) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not hold back the superuser";
    }
    std::filesystem::create_directory(folder / "locked");
    std::filesystem::permissions(folder / "in.wav", std::filesystem::perms::none);
    std::filesystem::permissions(folder / "locked",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const CommandResult unreadable = run_zarn({"render", "in.wav", "-o", "x.mp4"}, folder.path());
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.err.find("cannot read 'in.wav': Permission denied"), std::string::npos)
        << unreadable.err;
    std::filesystem::permissions(folder / "in.wav", std::filesystem::perms::owner_read);
    const CommandResult unwritable = run_zarn({"render", "in.wav", "-o", "locked/x.mp4"}, folder.path());
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot write to the folder 'locked': Permission denied"),
              std::string::npos)
        << unwritable.err;
    EXPECT_TRUE(std::filesystem::is_empty(folder / "locked"));
}

TEST_F(RenderCommand, OutputThatWouldOverwriteTheInputIsRefused) {
    const CommandResult made = run_ffmpeg({"-v", "error", "-f", "lavfi", "-i", "testsrc=d=0.3:s=32x32", "-i",
                                           "in.wav", "-shortest", "clip.mp4"},
                                          folder.path());
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<uint8_t> before = read_bytes(folder / "clip.mp4");
    const CommandResult run = run_zarn({"render", "clip.mp4", "--size", "32x32"}, folder.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("would overwrite the input"), std::string::npos) << run.err;
    EXPECT_TRUE(read_bytes(folder / "clip.mp4") == before);
}

// The command reports the library it runs on, which is the one its header names.
TEST(ZarnCommand, VersionIsTheLibrarys) {
    ScratchFolder folder;
    const CommandResult run = run_zarn({"--version"}, folder.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("zarn ") + ZARN_VERSION_STRING + "\n");
}

} // namespace
} // namespace zarn::cli::testing
