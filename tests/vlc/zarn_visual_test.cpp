// The module in real VLC, headless: the frames against the zarn command, a
// picture that follows the music, the player's life (pause, seek, stop, the
// next track, another window size) and the options VLC shows, from the library.
// Engines of the C API start exact and the module with the default look, so
// a test that compares the two without being about looks sets the exact look.
#include "engine_options.hpp"
#include "vlc_test_support.hpp"

#include <zarn/zarn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include <unistd.h>

namespace zarn::vlc_test {
namespace {

std::vector<std::string> options(int32_t width, int32_t height, int32_t fps, uint32_t seed,
                                 const char* look) {
    std::vector<std::string> all = {"--width=" + std::to_string(width), "--height=" + std::to_string(height),
                                    "--zarn-fps=" + std::to_string(fps),
                                    "--zarn-seed=" + std::to_string(seed)};
    if (look != nullptr) {
        all.push_back(std::string("--zarn-look=") + look);
    }
    return all;
}

// Runs a command line; its standard output, or "" with the test failed.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << command;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

double mean_difference(const Frame& a, const Frame& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    }
    return a.empty() ? 0.0 : sum / static_cast<double>(a.size());
}

// ---------------------------------------------------------------------------
// The frames of `zarn render`

struct CommandCase {
    const char* name;
    int32_t rate, channels, width, height, fps;
    uint32_t seed;
    bool float_wav;
    const char* look; // on both sides, or nullptr: each one's default
    // An engine parameter as VLC's option and as the command's --set, or nullptr.
    const char* option = nullptr;
    const char* set = nullptr;
    double seconds = 2.0;            // of music
    const char* look_file = nullptr; // the text of a look file for both sides, or nullptr
};

class VlcFramesAreTheCommands : public testing::TestWithParam<CommandCase> {};

TEST_P(VlcFramesAreTheCommands, ByteForByte) {
    const CommandCase& c = GetParam();
    const std::filesystem::path folder = scratch_folder(std::string("command_") + c.name);
    const std::filesystem::path input = folder / "music.wav";
    write_wav(music(c.rate, c.channels, c.seconds), input, c.float_wav);
    // The module starts from the engine's own opening, as the command does with --preroll 0.
    const std::string command = std::string(ZARN_COMMAND) + " render " + input.string() + " -o " +
                                (folder / "command.bgra").string() + " --size " + std::to_string(c.width) +
                                "x" + std::to_string(c.height) + " --fps " + std::to_string(c.fps) +
                                " --seed " + std::to_string(c.seed) + " --preroll 0 -q" +
                                (c.look != nullptr ? std::string(" --look ") + c.look : "") +
                                (c.look_file != nullptr ? " --look " + (folder / "mine.look").string() : "");
    if (c.look_file != nullptr) {
        std::ofstream(folder / "mine.look") << c.look_file;
    }
    const size_t frame_bytes = static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 4;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<Frame> expected = read_frames(folder / "command.bgra", frame_bytes);
    std::vector<std::string> vlc_options = options(c.width, c.height, c.fps, c.seed, c.look);
    if (c.look_file != nullptr) {
        vlc_options.push_back("--zarn-look-file=" + (folder / "mine.look").string());
    }
    if (c.set != nullptr) {
        // The parameter shows in the frames, so the module's must have reached its engine.
        const std::string set = command + " --set '" + c.set + "'";
        ASSERT_EQ(std::system(set.c_str()), 0) << set;
        const std::vector<Frame> plain = std::move(expected);
        expected = read_frames(folder / "command.bgra", frame_bytes);
        ASSERT_FALSE(expected == plain) << c.set << " changes nothing";
        vlc_options.emplace_back(c.option);
    }

    Player player(c.width, c.height, vlc_options);
    player.play(input);
    ASSERT_TRUE(player.wait_end(30.0)) << player.log();
    // The last pictures are shown at their time, after the sound has gone out.
    player.wait_frames(expected.size(), 2.0);
    player.stop();
    const std::vector<Frame> frames = player.frames();

    // Every frame of the command, in order; VLC's video output may show a
    // picture again while the next one is not due yet (it refreshes its
    // display), so a frame may come twice in a row.
    // The first frame is due with the first sound, a few milliseconds after
    // VLC hands it over: on a busy machine it reaches the video output after
    // its time, with the second one due too, and VLC shows only the second.
    ASSERT_GT(frames.size(), 1u) << player.log();
    size_t next = frames[0] != expected[0] && frames[0] == expected[1] ? 1 : 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (next < expected.size() && frames[i] == expected[next]) {
            ++next;
        } else {
            ASSERT_TRUE(next > 0 && frames[i] == expected[next - 1])
                << "picture " << i << " is neither frame " << next
                << " nor a repeat of the one before; it is frame "
                << (std::find(expected.begin(), expected.end(), frames[i]) - expected.begin()) << " of "
                << expected.size();
        }
    }
    EXPECT_EQ(next, expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VlcFramesAreTheCommands,
    testing::Values(
        CommandCase{"stereo_float_30fps", 44100, 2, 160, 120, 30, 5, true, ZARN_EXACT_LOOK},
        CommandCase{"mono_float_odd_size_48k_7fps", 48000, 1, 33, 17, 7, 2, true, ZARN_EXACT_LOOK},
        CommandCase{"stereo_16_bit_60fps", 22050, 2, 64, 36, 60, 9, false, ZARN_EXACT_LOOK},
        // Both start with the default look.
        CommandCase{"default_look", 44100, 2, 96, 54, 30, 5, true, nullptr},
        // Which lends the particle system a capacity of its own, unless the
        // person set one; its first bursts come after some seconds of this music.
        CommandCase{"default_look_without_particles", 44100, 2, 96, 54, 30, 5, true, nullptr,
                    "--zarn-particule-system-max-number-of-particules=0",
                    "Particule System/Max Number of Particules=0", 8.0},
        // A look file gives both the look and the parameters it holds.
        CommandCase{"look_file", 44100, 2, 96, 54, 30, 5, true, nullptr, nullptr, nullptr, 2.0,
                    "look = lively\nBright Flash/Flash Intensity = 150\nZoom Filter/Enabled = no\n"}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A picture that follows the music

TEST(VlcPicture, LivesOnTheBeatsAndCalmsInSilence) {
    const std::filesystem::path folder = scratch_folder("reacts");
    write_wav(music(44100, 2, 2.0), folder / "beats.wav");
    write_wav(silence(44100, 2, 2.0), folder / "silence.wav");
    std::vector<Frame> shown[2];
    const char* files[2] = {"beats.wav", "silence.wav"};
    for (int i = 0; i < 2; ++i) {
        Player player(96, 64, options(96, 64, 30, 3, ZARN_EXACT_LOOK));
        player.play(folder / files[i]);
        ASSERT_TRUE(player.wait_end(30.0));
        player.stop();
        shown[i] = player.frames();
        ASSERT_GT(shown[i].size(), 40u);
    }
    const std::vector<Frame>& beats = shown[0];
    const std::vector<Frame>& quiet = shown[1];
    // The picture moves with the music: frames a beat apart differ widely,
    // and the last picture with beats is far from the last one in silence.
    // (The engine's picture in silence still drifts, by far less.)
    EXPECT_GT(mean_difference(beats[beats.size() - 1], beats[beats.size() - 16]), 20.0);
    EXPECT_GT(mean_difference(beats.back(), quiet.back()), 20.0); // measured: 37
    EXPECT_GT(brightness(beats.back()), brightness(quiet.back()));
}

// A size and frame rate that no machine draws on one thread: the drawing
// falls behind, and VLC drops every picture handed over more than half a
// frame after its time (unless told not to, as the other tests tell it), so
// the pictures it is handed must be of frames still to come.
TEST(VlcPicture, ADrawingThatFallsBehindSkipsAheadAndItsPicturesAreShown) {
    const std::filesystem::path folder = scratch_folder("behind");
    write_wav(music(44100, 2, 4.0), folder / "music.wav");
    std::vector<std::string> all = options(1920, 1080, 120, 1, nullptr);
    all.insert(all.end(), {"--zarn-threads=1", "--drop-late-frames"});
    // The window at the frame's size: a video output that scales every
    // picture falls behind too, and drops pictures of its own accord.
    Player player(1920, 1080, all, false);
    player.play(folder / "music.wav");
    ASSERT_TRUE(player.wait_end(60.0)) << player.log();
    player.stop();
    const std::string log = player.log();
    size_t dropped = 0;
    for (size_t at = log.find("picture is too late"); at != std::string::npos;
         at = log.find("picture is too late", at + 1)) {
        ++dropped;
    }
    // Measured here: 428 shown and 1 dropped (the first, drawn before the
    // drawing's speed is known); before the drawing skipped ahead, none shown.
    EXPECT_GE(player.pictures(), 10u) << dropped << " pictures dropped";
    EXPECT_GT(player.pictures(), 2 * dropped);
}

// ---------------------------------------------------------------------------
// The player's life

TEST(VlcLife, PauseSeekStopNextTrackAndAnotherSizeGoOnDrawing) {
    const std::filesystem::path folder = scratch_folder("life");
    write_wav(music(44100, 2, 6.0), folder / "first.wav");
    write_wav(music(22050, 1, 2.0), folder / "second.wav");
    {
        Player player(80, 48, options(80, 48, 25, 1, nullptr));
        player.play(folder / "first.wav");
        ASSERT_TRUE(player.wait_frames(10, 20.0)) << player.log();
        libvlc_media_player_set_pause(player.player(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        libvlc_media_player_set_pause(player.player(), 0);
        size_t before = player.frames().size();
        ASSERT_TRUE(player.wait_frames(before + 5, 10.0)) << "no frames after the pause";
        // A seek flushes the samples; frames come from the new place on.
        libvlc_media_player_set_time(player.player(), 4000);
        before = player.frames().size();
        ASSERT_TRUE(player.wait_frames(before + 5, 10.0)) << "no frames after the seek";
        libvlc_media_player_set_time(player.player(), 500);
        player.stop();
        // The next track, of another rate and channel count: a new filter.
        player.play(folder / "second.wav");
        ASSERT_TRUE(player.wait_end(20.0));
        player.stop();
        for (const Frame& frame : player.frames()) {
            ASSERT_EQ(frame.size(), 80u * 48u * 4u);
        }
        EXPECT_GT(player.frames().size(), 50u);
    }
    // The window asks for another size than the picture is drawn at: VLC
    // scales the frames to it.
    Player player(120, 90, options(64, 36, 30, 1, nullptr));
    player.play(folder / "second.wav");
    ASSERT_TRUE(player.wait_end(20.0));
    player.stop();
    ASSERT_GT(player.frames().size(), 30u);
    EXPECT_GT(brightness(player.frames().back()), 0.0);
}

// ---------------------------------------------------------------------------
// What is refused

TEST(VlcBadSettings, ASizeBeyondTheLimitsIsOneLineAndTheMusicPlaysOn) {
    const std::filesystem::path folder = scratch_folder("too_large");
    write_wav(music(44100, 2, 0.5), folder / "music.wav");
    // One side alone gives the other at 16:9, from sides whose products
    // with 16 or 9 are beyond 64 bits.
    const struct {
        std::vector<std::string> options;
        const char* size;
    } cases[] = {
        {{"--width=20000", "--height=20000"}, "20000x20000"},
        {{"--height=1000000000000000000"}, "1777777777777777777x1000000000000000000"},
        {{"--width=9000000000000000000"}, "9000000000000000000x5062500000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Player player(16, 16, c.options);
        player.play(folder / "music.wav");
        ASSERT_TRUE(player.wait_end(20.0));
        player.stop();
        EXPECT_NE(player.log().find("zarn draws frames of at most 16384 pixels a side and 35389440 in all "
                                    "(8192x4320), not " +
                                    std::string(c.size) + "\n"),
                  std::string::npos);
        EXPECT_TRUE(player.frames().empty());
    }
}

TEST(VlcBadSettings, AnUnknownLookOrAnUnreadableLookFileIsOneLineAndTheDefaultLookDraws) {
    const std::filesystem::path folder = scratch_folder("unknown_look");
    write_wav(music(44100, 2, 1.0), folder / "music.wav");
    const std::string missing = (folder / "missing.look").string();
    for (const auto& [option, line] :
         {std::pair<std::string, std::string>{"--zarn-look=sparkly",
                                              "zarn: no look 'sparkly' (the looks: exact, "},
          {"--zarn-look-file=" + missing,
           "zarn: cannot read the look file '" + missing + "': No such file or directory"}}) {
        SCOPED_TRACE(option);
        std::vector<std::string> all = options(32, 24, 30, 1, nullptr);
        all.push_back(option);
        Player player(32, 24, all);
        player.play(folder / "music.wav");
        ASSERT_TRUE(player.wait_end(20.0));
        player.stop();
        EXPECT_NE(player.log().find(line), std::string::npos) << player.log();
        EXPECT_GT(player.frames().size(), 20u);
    }
}

// ---------------------------------------------------------------------------
// The options VLC shows

// VLC refuses to run as root, so a test run as root runs the vlc program as
// nobody, who may not reach the build tree at all (a clone in root's home,
// which Debian keeps at mode 700). The program is given a folder of its own
// that anyone can read: the module, the library it loads and an empty home.
// Under /tmp, not TMPDIR, which may be as private; removed afterwards.
class ReadableModule {
  public:
    ReadableModule() {
        std::string name = "/tmp/zarn-vlc-XXXXXX";
        if (mkdtemp(name.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder in /tmp");
        }
        folder_ = name;
        namespace fs = std::filesystem;
        const fs::perms folder_mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec;
        const fs::perms file_mode =
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
        fs::permissions(folder_, folder_mode);
        fs::create_directory(home());
        fs::permissions(home(), folder_mode);
        const std::pair<fs::path, fs::path> files[] = {
            {ZARN_VLC_MODULE, folder_ / fs::path(ZARN_VLC_MODULE).filename()},
            {ZARN_LIBRARY, folder_ / ZARN_LIBRARY_SONAME}};
        for (const auto& [from, to] : files) {
            fs::copy_file(from, to);
            fs::permissions(to, file_mode);
        }
    }
    ~ReadableModule() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ReadableModule(const ReadableModule&) = delete;
    ReadableModule& operator=(const ReadableModule&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path home() const { return folder_ / "home"; }

  private:
    std::filesystem::path folder_;
};

// The vlc program, as the user runs it, with the module of the readable
// folder (and the library beside it, before the build tree's).
std::string vlc_program(const ReadableModule& module, const std::string& arguments) {
    const std::string as_user = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    return output_of(
        as_user + "env HOME=" + module.home().string() + " VLC_PLUGIN_PATH=" + module.folder().string() +
        " LD_LIBRARY_PATH=" + module.folder().string() +
        " " ZARN_VLC_PROGRAM " --ignore-config --no-plugins-cache " + arguments + " 2>/dev/null");
}

TEST(VlcOptions, VlcListsTheModuleWithTheEnginesParametersAndRangesFromTheLibrary) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP()
        << "the vlc program cannot load a module built with AddressSanitizer; the release run covers it";
#endif
    const ReadableModule module;
    EXPECT_NE(vlc_program(module, "--list").find("  zarn "), std::string::npos);
    const std::string help = vlc_program(module, "-p zarn --advanced -H");
    EXPECT_NE(help.find("--zarn-seed <integer [0 .. 4294967295]>"), std::string::npos) << help;
    EXPECT_NE(help.find("--zarn-fps <integer [1 .. " + std::to_string(ZARN_MAX_FPS) + "]>"),
              std::string::npos);
    EXPECT_NE(help.find("--zarn-threads <integer [0 .. " + std::to_string(ZARN_MAX_THREADS) + "]>"),
              std::string::npos);
    std::string looks = "--zarn-look {";
    for (int32_t i = 0; i < zarn_look_count(); ++i) {
        looks.append(i > 0 ? "," : "").append(zarn_look_name(i));
    }
    EXPECT_NE(help.find(looks.append("}")), std::string::npos) << help;
    // Every writable parameter of the C API, by its name and published range.
    const std::vector<vlc::EngineOption>& params = vlc::engine_options();
    ASSERT_FALSE(params.empty());
    for (const vlc::EngineOption& param : params) {
        char range[128];
        if (param.kind == ZARN_PARAM_BOOL) {
            std::snprintf(range, sizeof range, ", --no-%s", param.option.c_str());
        } else if (param.kind == ZARN_PARAM_INT) {
            std::snprintf(range, sizeof range, " <integer [%.0f .. %.0f]>", param.minimum, param.maximum);
        } else {
            std::snprintf(range, sizeof range, " <float [%f .. %f]>", param.minimum, param.maximum);
        }
        const std::string line = std::string("--").append(param.option).append(range);
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
}

TEST(VlcOptions, AnEngineParameterReachesTheEngine) {
    // With the tentacles and the zoom off and no flash, nothing is drawn over the
    // scope lines on black: a picture far darker than the default one.
    const std::filesystem::path folder = scratch_folder("parameters");
    write_wav(music(44100, 2, 1.0), folder / "music.wav");
    double light[2];
    for (int off = 0; off < 2; ++off) {
        std::vector<std::string> all = options(48, 32, 30, 1, ZARN_EXACT_LOOK);
        if (off != 0) {
            all.insert(all.end(),
                       {"--zarn-bright-flash-screen-brightness=0", "--zarn-bright-flash-flash-intensity=0"});
        }
        Player player(48, 32, all);
        player.play(folder / "music.wav");
        ASSERT_TRUE(player.wait_end(20.0));
        player.stop();
        ASSERT_FALSE(player.frames().empty());
        light[off] = brightness(player.frames().back());
    }
    EXPECT_GT(light[0], 1.0);
    EXPECT_LT(light[1], light[0] / 4);
}

} // namespace
} // namespace zarn::vlc_test
