// End to end: `zarn play` on a virtual display with SDL's dummy sound device.
#include "support/command_harness.hpp"
#include "support/virtual_display.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zarn::cli::testing {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class PlayCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = missing_display(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_FALSE(shared_display_name().empty()) << "no virtual display";
        make_audio(folder / "in.wav", AudioRecipe{44100, 2, 3.0, {"-c:a", "pcm_s16le"}});
    }

    WindowTestEnvironment environment;
    ScratchFolder folder;
};

TEST_F(PlayCommand, ShowsALivingPictureInStepWithTheSound) {
    const Clock::time_point start = Clock::now();
    const CommandResult run = run_zarn(
        {"play", "in.wav", "--size", "160x120", "--screenshot-at", "1.5", "shot.png", "--exit-after", "2"},
        folder.path());
    const double seconds = seconds_since(start);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // It follows the sound device: two seconds of sound take two seconds,
    // whatever the speed of the engine, and a little more for starting.
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, time_limit(10.0));

    const Picture shot = read_png(folder / "shot.png");
    ASSERT_EQ(shot.width, 160u);
    ASSERT_EQ(shot.height, 120u);
    size_t lit = 0;
    size_t coloured = 0;
    for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
        const int r = shot.rgb[i];
        const int g = shot.rgb[i + 1];
        const int b = shot.rgb[i + 2];
        lit += r + g + b > 60 ? 1 : 0;
        coloured += std::max({r, g, b}) - std::min({r, g, b}) > 24 ? 1 : 0;
    }
    const size_t pixels = 160 * 120;
    EXPECT_GT(lit, pixels / 10) << "the picture is mostly black";
    EXPECT_GT(coloured, pixels / 100) << "the picture has no colour";
}

// The engine first hears the file's beginning unseen, so the window opens on
// a picture of the music; with --preroll 0 on the engine's own opening, which
// starts from black.
TEST_F(PlayCommand, OpensOnAPictureOfItsMusicUnlessThePrerollIsNone) {
    for (const bool warm : {true, false}) {
        std::vector<std::string> args{"play", "in.wav",   "--size",       "160x120", "--screenshot-at",
                                      "0",    "shot.png", "--exit-after", "0.2"};
        if (!warm) {
            args.insert(args.end(), {"--preroll", "0"});
        }
        const CommandResult run = run_zarn(args, folder.path());
        ASSERT_EQ(run.status, 0) << run.err;
        const Picture shot = read_png(folder / "shot.png");
        size_t lit = 0;
        for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
            lit += shot.rgb[i] + shot.rgb[i + 1] + shot.rgb[i + 2] > 60 ? 1 : 0;
        }
        // The engine's first frame is black but for the scope's lines (a fifth of it here).
        const size_t pixels = 160 * 120;
        if (warm) {
            EXPECT_GT(lit, pixels * 2 / 3) << "the first picture is mostly black";
        } else {
            EXPECT_LT(lit, pixels / 3) << "the engine's opening is not black";
        }
    }
}

// The window's engine takes the look file's parameters: with no screen
// brightness the picture is dark (a render of this sound peaks at 21 of 255),
// where the picture of ShowsALivingPictureInStepWithTheSound is mostly lit.
TEST_F(PlayCommand, TakesALookFile) {
    std::FILE* file = std::fopen((folder / "dark.look").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("look = exact\nBright Flash/Screen Brightness = 0\n", file);
    std::fclose(file);
    const CommandResult run = run_zarn({"play", "in.wav", "--size", "64x48", "--look", "dark.look",
                                        "--screenshot-at", "1", "shot.png", "--exit-after", "1"},
                                       folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture shot = read_png(folder / "shot.png");
    ASSERT_EQ(shot.rgb.size(), 64u * 48 * 3);
    EXPECT_LT(*std::max_element(shot.rgb.begin(), shot.rgb.end()), 48);
}

// The README's line: the picture due at the moment the window closes is
// taken every time, not only when a frame happens to be drawn for that moment.
TEST_F(PlayCommand, AScreenshotAtTheExitTimeIsAlwaysSaved) {
    for (int run_number = 1; run_number <= 5; ++run_number) {
        SCOPED_TRACE("run " + std::to_string(run_number));
        std::filesystem::remove(folder / "still.png");
        const CommandResult run = run_zarn(
            {"play", "in.wav", "--size", "64x48", "--screenshot-at", "1", "still.png", "--exit-after", "1"},
            folder.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(read_png(folder / "still.png").width, 64u);
    }
}

TEST_F(PlayCommand, EndsWithTheFile) {
    make_audio(folder / "short.wav", AudioRecipe{22050, 1, 1.0, {"-c:a", "pcm_s16le"}});
    const Clock::time_point start = Clock::now();
    const CommandResult run =
        run_zarn({"play", "short.wav", "--size", "64x48", "--fps", "30"}, folder.path());
    const double seconds = seconds_since(start);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_GE(seconds, 0.95);
    EXPECT_LT(seconds, time_limit(8.0));
}

TEST_F(PlayCommand, StopsOnATerminationSignal) {
    const int process =
        start_zarn({"play", "in.wav", "--size", "64x48", "--sound-log", "sound.csv"}, folder.path());
    // Playing: the frames shown are being logged.
    EXPECT_TRUE(wait_until([this] { return line_count(folder / "sound.csv") >= 3; }, 10));
    kill(process, SIGTERM);
    const CommandResult run = finish_zarn(process, folder.path());
    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(run.err, "zarn: error: interrupted\n");
}

// A FIFO, as the sound or as the look file, waits for its writer, or for a
// stalled writer's next bytes, before any window opens; Ctrl-C ends the wait,
// and the screenshot asked for is not left half-written.
TEST_F(PlayCommand, InterruptEndsTheWaitForAFifo) {
    const std::filesystem::path fifo = folder / "in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> shot{"--size", "64x48", "--screenshot-at", "0", "shot.png"};
    std::vector<std::string> as_input{"play", "in.fifo"};
    std::vector<std::string> as_look{"play", "in.wav", "--look", "in.fifo"};
    as_input.insert(as_input.end(), shot.begin(), shot.end());
    as_look.insert(as_look.end(), shot.begin(), shot.end());
    for (const bool writer : {false, true}) {
        for (const bool look : {false, true}) {
            SCOPED_TRACE(std::string(writer ? "stalled writer" : "no writer") +
                         (look ? ", look file" : ", sound"));
            const std::string bytes = !writer ? "" : look ? "look = " : "RIFF";
            const CommandResult run =
                interrupt_waiting_zarn(look ? as_look : as_input, folder.path(), fifo, bytes, SIGINT);
            EXPECT_EQ(run.status, 130);
            EXPECT_EQ(run.err, "zarn: error: interrupted: no output written\n");
            EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.fifo", "in.wav"}));
        }
    }
}

// A window that ends while the decoder waits for a stalled writer's next
// bytes does not wait for them: the sound stops and the command ends, with
// nothing to say. FFmpeg reads 5 s of a WAV file before the window opens; the
// decoder, 2 s ahead of the sound, waits for more than the 6 s fed from 4 s on.
TEST_F(PlayCommand, EndsWhileTheWriterOfAFifoStalls) {
    make_audio(folder / "long.wav", AudioRecipe{44100, 2, 12.0, {"-c:a", "pcm_s16le"}});
    const std::vector<uint8_t> wav = read_bytes(folder / "long.wav");
    const std::filesystem::path fifo = folder / "in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int process =
        start_zarn({"play", "in.fifo", "--size", "64x48", "--exit-after", "5"}, folder.path());
    const int writer = open_writer(fifo);
    const size_t fed = wav.size() / 2;
    ASSERT_EQ(write(writer, wav.data(), fed), static_cast<ssize_t>(fed));
    const CommandResult run = finish_program_within(process, 30);
    close(writer);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

struct ErrorCase {
    std::vector<std::string> args;
    int status;
    std::string message;
    std::optional<std::string> sound_driver = std::string("dummy");
    bool display = true;
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << (c.display ? "" : "(no display) ") << "SDL_AUDIODRIVER=" << c.sound_driver.value_or("")
         << " zarn";
    for (const std::string& arg : c.args) {
        *out << ' ' << arg;
    }
}

// The cases share one folder of inputs, made once: none of them may write anything.
class PlayErrors : public ::testing::TestWithParam<ErrorCase> {
  protected:
    static void SetUpTestSuite() {
        folder = new ScratchFolder();
        make_audio(*folder / "in.wav", AudioRecipe{44100, 2, 1.0, {"-c:a", "pcm_s16le"}});
        make_video_without_sound(*folder / "video.mkv");
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }

    static ScratchFolder* folder;
};

ScratchFolder* PlayErrors::folder = nullptr;

// Each problem ends the command at once with one line saying what is wrong.
TEST_P(PlayErrors, GiveOneLineAndAStatus) {
    const ErrorCase& c = GetParam();
    if (const std::string why = missing_display(); c.display && !why.empty()) {
        GTEST_SKIP() << why;
    }
    const WindowTestEnvironment environment;
    std::optional<ScopedEnvironment> no_display;
    if (!c.display) {
        no_display.emplace("DISPLAY", std::nullopt);
    }
    const ScopedEnvironment sound("SDL_AUDIODRIVER", c.sound_driver);
    const std::vector<std::string> before = folder->entries();
    const Clock::time_point start = Clock::now();
    const CommandResult run = run_zarn(c.args, folder->path());
    EXPECT_LT(seconds_since(start), time_limit(10.0)); // at once, even on a busy machine
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(run.err.starts_with("zarn: error: ")) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(folder->entries(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayErrors,
    ::testing::Values(
        ErrorCase{{"play"}, 2, "FILE is required (zarn play --help shows its options)"},
        ErrorCase{{"play", "missing.wav"}, 1, "cannot read 'missing.wav': No such file or directory"},
        ErrorCase{{"play", "video.mkv"}, 1, "'video.mkv' has no audio stream"},
        ErrorCase{{"play", "in.wav"}, 1, "no display to open a window on", std::string("dummy"), false},
        ErrorCase{{"play", "in.wav"}, 1, "no sound: ", std::string("none-such")},
        ErrorCase{{"play", "in.wav", "--screenshot-at", "0.5", "none/shot.png"},
                  1,
                  "cannot write to the folder 'none'"},
        ErrorCase{{"play", "in.wav", "--screenshot-at", "1", "shot.png"},
                  2,
                  "--screenshot-at 1.00 s is not before the end of 'in.wav'"},
        ErrorCase{{"play", "in.wav", "--screenshot-at", "1", "shot.jpg"}, 2, "must end in .png"},
        ErrorCase{{"play", "in.wav", "--screenshot-at", "0.8", "shot.png", "--exit-after", "0.5"},
                  2,
                  "the picture would never be taken"},
        ErrorCase{{"play", "in.wav", "--exit-after", "0"}, 2, "--exit-after must be more than 0"},
        ErrorCase{{"play", "in.wav", "--fps", "0"}, 2, "--fps '0'"},
        ErrorCase{{"play", "in.wav", "--look", "vivid"}, 2, "--look 'vivid': no look or look file"},
        ErrorCase{{"play", "in.wav", "--threads", "65"}, 2, "--threads '65': the number of threads must be"},
        // Beyond the limits of zarn.h: refused before a window is tried.
        ErrorCase{{"play", "in.wav", "--size", "100000x100000"}, 2, "--size '100000x100000' is too large"},
        ErrorCase{{"play"}, 2, "FILE is required"}));

} // namespace
} // namespace zarn::cli::testing
