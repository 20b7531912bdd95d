// The filter `zarn` in the real melt, headless, against the zarn command and
// the C API; then driven through libmlt in this program, where the
// sanitizers see it: seeks, repeats, skips, profile changes, mixing over the
// track, and settings a host may get wrong.
#include "filter_params.hpp"
#include "mlt_test_support.hpp"

#include <framework/mlt.h>
#include <zarn/zarn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace zarn::mlt_test;
namespace fs = std::filesystem;

constexpr int32_t width = 64;
constexpr int32_t height = 48;
constexpr size_t frame_bytes = size_t{width} * height * 4;

// melt is not built with the sanitizers, so it cannot load a module that is:
// those runs test the filter through libmlt in this program alone.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_MELT_UNDER_SANITIZERS() GTEST_SKIP() << "melt cannot load a module built with AddressSanitizer"
#else
#define SKIP_MELT_UNDER_SANITIZERS() (void)0
#endif

std::string profile(const char* name) {
    return std::string(ZARN_MLT_PROFILES) + "/" + name;
}

// melt renders `arguments` to raw RGBA frames, its consumer set by `consumer`.
std::vector<Frame> melt_frames(const fs::path& folder, const std::string& arguments,
                               const std::string& consumer = "") {
    const fs::path out = folder / "melt.rgba";
    const std::string command = "cd " + folder.string() + " && melt " + arguments +
                                " -consumer avformat:" + out.string() +
                                " f=rawvideo vcodec=rawvideo pix_fmt=rgba an=1 " + consumer;
    std::string output;
    EXPECT_EQ(run(command, &output), 0) << command << "\n" << output;
    return read_frames(out, frame_bytes);
}

std::vector<Frame> command_frames(const fs::path& folder, const fs::path& song, const std::string& options) {
    const fs::path out = folder / "command.bgra";
    const std::string command = std::string(ZARN_COMMAND) + " render " + song.string() + " -o " +
                                out.string() + " --size 64x48 -q " + options;
    EXPECT_EQ(run(command), 0) << command;
    return bgra_to_rgba(read_frames(out, frame_bytes));
}

void expect_same_frames(const std::vector<Frame>& frames, const std::vector<Frame>& expected) {
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i] == expected[i]) << "frame " << i;
    }
    EXPECT_FALSE(is_black(frames.back()));
}

class MeltTest : public testing::Test {
  protected:
    void SetUp() override { use_build_tree_module(); }
};

// ---------------------------------------------------------------------------
// melt

struct CommandCase {
    const char* name;
    int32_t rate, channels;
    const char* clip;    // the clip's properties on melt's line
    const char* filter;  // the filter's
    const char* command; // zarn render's options for the same frames
};

class SameFramesAsTheCommand : public MeltTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(SameFramesAsTheCommand, ByteForByte) {
    SKIP_MELT_UNDER_SANITIZERS();
    const CommandCase& c = GetParam();
    const fs::path folder = scratch_folder(std::string("command_") + c.name);
    const fs::path song = make_song(folder, c.rate, c.channels, 2.3);
    const std::vector<Frame> frames = melt_frames(folder, "-profile " + profile("small_30") + " song.wav " +
                                                              c.clip + " -filter zarn " + c.filter);
    expect_same_frames(frames, command_frames(folder, song, c.command));
}

// An in point is `zarn render --start` with its pre-roll (10 s with a look:
// all of the audio before 1.5 s here; none with exact). From the source's
// first frame the filter warms the engine on the song's own beginning, as the
// command does (the song is shorter than the warm start: both warm on what
// it has); preroll=0 keeps the engine's own opening.
INSTANTIATE_TEST_SUITE_P(
    Cases, SameFramesAsTheCommand,
    testing::Values(
        CommandCase{"default_look_warm_start", 44100, 2, "", "seed=12345", "--seed 12345"},
        CommandCase{"short_warm_start", 44100, 2, "", "seed=8 preroll=0.5", "--seed 8 --preroll 0.5"},
        CommandCase{"no_preroll_engine_opening", 44100, 2, "", "seed=12345 preroll=0",
                    "--seed 12345 --preroll 0"},
        CommandCase{"exact_mono_48k", 48000, 1, "", "seed=7 look=exact threads=2", "--seed 7 --look exact"},
        CommandCase{"in_point_with_preroll", 44100, 2, "in=45", "seed=12345", "--seed 12345 --start 1.5"},
        CommandCase{"in_and_out_points_exact", 48000, 2, "in=30 out=44", "seed=3 look=exact",
                    "--seed 3 --look exact --start 1 --duration 0.5"},
        CommandCase{"short_preroll", 22050, 2, "in=45", "seed=9 preroll=0.5",
                    "--seed 9 --start 1.5 --preroll 0.5"},
        // Both mix 5.1 down to two channels by FFmpeg's matrix.
        CommandCase{"six_channels_mixed_down", 48000, 6, "", "seed=2", "--seed 2"},
        // A chunk of the reader's is two seconds of sound here.
        CommandCase{"rate_below_a_chunk", 500, 1, "in=45", "seed=6 preroll=0.5",
                    "--seed 6 --start 1.5 --preroll 0.5"}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// At 30000/1001 MLT's own count of a frame's samples (rounded, from a frame
// rate in single precision) strays from the library's clock; the filter
// keeps to the library's, so its frames are those of the C API by the clock.
TEST_F(MeltTest, NtscRateKeepsToTheLibrarysClock) {
    SKIP_MELT_UNDER_SANITIZERS();
    const fs::path folder = scratch_folder("ntsc");
    const fs::path song = make_song(folder, 48000, 2, 2.0);
    const auto planes = decode(song, 2);
    const std::vector<Frame> whole =
        melt_frames(folder, "-profile " + profile("small_ntsc") + " song.wav -filter zarn seed=4");
    ASSERT_GE(whole.size(), 59u);
    // Shorter than the warm start: the engine warms on the whole song first.
    const auto count = static_cast<int64_t>(whole.size());
    expect_same_frames(whole, reference_frames(planes, 48000, 30000, 1001, width, height, 4,
                                               ZARN_DEFAULT_LOOK, 0, 0, count, count));
    const std::vector<Frame> clip =
        melt_frames(folder, "-profile " + profile("small_ntsc") +
                                " song.wav in=40 out=49 -filter zarn seed=4 look=exact");
    expect_same_frames(
        clip, reference_frames(planes, 48000, 30000, 1001, width, height, 4, ZARN_EXACT_LOOK, 40, 40, 50));
}

// A look file gives the filter the look and parameters it holds, the frames
// of `zarn render --look FILE`, and the filter's own properties win over it. A look no look has,
// or a file that cannot be read, is one line in MLT's log, and the filter
// draws with the default look.
TEST_F(MeltTest, ALookFileGivesItsLookAndParametersAndAnUnknownLookIsOneLine) {
    SKIP_MELT_UNDER_SANITIZERS();
    const fs::path folder = scratch_folder("look_file");
    const fs::path song = make_song(folder, 44100, 2, 2.3);
    std::ofstream(folder / "mine.look")
        << "look = lively\nBright Flash/Flash Intensity = 150\nZoom Filter/Enabled = no\n";
    const std::string clip = "-profile " + profile("small_30") + " song.wav -filter zarn seed=4 ";
    const std::vector<Frame> lively = melt_frames(folder, clip + "look=lively");
    const std::vector<Frame> from_file = melt_frames(folder, clip + "look_file=mine.look");
    EXPECT_FALSE(from_file == lively);
    // The frames of `zarn render --look FILE`, whose look also chooses the
    // pre-roll: none with exact, so no warm start on the song's first seconds.
    expect_same_frames(from_file,
                       command_frames(folder, song, "--seed 4 --look " + (folder / "mine.look").string()));
    std::ofstream(folder / "exact.look") << "look = exact\n";
    expect_same_frames(melt_frames(folder, clip + "look_file=exact.look"),
                       command_frames(folder, song, "--seed 4 --look " + (folder / "exact.look").string()));
    expect_same_frames(
        from_file,
        melt_frames(folder, clip + "look=lively bright_flash_flash_intensity=150 zoom_filter_enabled=0"));
    expect_same_frames(
        melt_frames(folder, clip + "look_file=mine.look look=calm bright_flash_flash_intensity=90"),
        melt_frames(folder, clip + "look=calm bright_flash_flash_intensity=90 zoom_filter_enabled=0"));
    const std::vector<Frame> balanced = melt_frames(folder, clip);
    for (const auto& [setting, line] :
         {std::pair<std::string, std::string>{"look=sparkly", "zarn: no look 'sparkly' (the looks: exact, "},
          {"look_file=missing.look", "zarn: cannot read the look file 'missing.look': No such file"}}) {
        const std::string command = "cd " + folder.string() + " && melt " + clip + setting +
                                    " -consumer avformat:" + (folder / "out.rgba").string() +
                                    " f=rawvideo vcodec=rawvideo pix_fmt=rgba an=1 2>&1";
        std::string output;
        EXPECT_EQ(run(command, &output), 0) << output;
        EXPECT_NE(output.find(line), std::string::npos) << output;
        expect_same_frames(read_frames(folder / "out.rgba", frame_bytes), balanced);
    }
}

// Shotcut's kind of project: one chain of the song cut twice, a filter of its
// own on each cut; each cut gives the frames of `zarn render` of its section.
TEST_F(MeltTest, ProjectWithTwoInstancesRenders) {
    SKIP_MELT_UNDER_SANITIZERS();
    const fs::path folder = scratch_folder("project");
    const fs::path song = make_song(folder, 44100, 2, 2.3);
    fs::copy_file(ZARN_MLT_PROJECT, folder / "project.mlt");
    const std::vector<Frame> frames = melt_frames(folder, "project.mlt");
    std::vector<Frame> expected = command_frames(folder, song, "--seed 1 --look exact --duration 1");
    const std::vector<Frame> second =
        command_frames(folder, song, "--seed 2 --look exact --start 1 --duration 1");
    expected.insert(expected.end(), second.begin(), second.end());
    expect_same_frames(frames, expected);
}

// A parallel consumer, as editors render with, asks for the frames on
// several worker threads in whatever order they come: still the frames of
// the one timeline, on every run. Past the clip's end the consumer asks for
// its last frame again while the workers finish the ones before it.
TEST_F(MeltTest, ParallelRenderingGivesTheFramesInOrder) {
    SKIP_MELT_UNDER_SANITIZERS();
    const fs::path folder = scratch_folder("parallel");
    const fs::path song = make_song(folder, 44100, 2, 6.0);
    const std::string clip =
        "-profile " + profile("small_30") + " song.wav in=30 -filter zarn seed=11 look=exact";
    const std::vector<Frame> in_order = melt_frames(folder, clip, "real_time=-1");
    expect_same_frames(in_order, command_frames(folder, song, "--seed 11 --look exact --start 1"));
    for (const char* workers : {"real_time=-4", "real_time=-8", "real_time=-4"}) {
        SCOPED_TRACE(workers);
        expect_same_frames(melt_frames(folder, clip, workers), in_order);
    }
}

TEST_F(MeltTest, QueryListsTheFilterWithTheLibrarysParameters) {
    SKIP_MELT_UNDER_SANITIZERS();
    std::string filters;
    ASSERT_EQ(run("melt -query filters", &filters), 0);
    EXPECT_NE(filters.find("\n  - zarn\n"), std::string::npos);
    std::string metadata;
    ASSERT_EQ(run("melt -query filter=zarn", &metadata), 0);
    std::vector<std::string> identifiers = {"seed", "look", "threads", "preroll", "opacity"};
    for (const zarn::mlt::EngineParam& param : zarn::mlt::writable_engine_params()) {
        identifiers.push_back(param.property);
    }
    for (const std::string& identifier : identifiers) {
        EXPECT_NE(metadata.find("identifier: " + identifier + "\n"), std::string::npos) << identifier;
    }
    for (int32_t i = 0; i < zarn_look_count(); ++i) {
        EXPECT_NE(metadata.find(std::string("      - ") + zarn_look_name(i) + "\n"), std::string::npos);
    }
}

// ---------------------------------------------------------------------------
// libmlt in this program

// MLT's factory for the whole program, on the build tree's module.
class InProcess : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        use_build_tree_module();
        repository_ = mlt_factory_init(nullptr);
        // Of this process: ctest runs each test in a program of its own, side by side.
        folder_ = new fs::path(scratch_folder("in_process_" + std::to_string(getpid())));
        song_ = new fs::path(make_song(*folder_, 44100, 2, 3.0));
        planes_ = new std::vector<std::vector<float>>(decode(*song_, 2));
    }
    static void TearDownTestSuite() {
        delete planes_;
        delete song_;
        fs::remove_all(*folder_);
        delete folder_;
        mlt_factory_close();
    }

    void SetUp() override {
        ASSERT_NE(repository_, nullptr);
        profile_ = mlt_profile_load_file(profile("small_30").c_str());
        ASSERT_NE(profile_, nullptr);
    }
    void TearDown() override {
        for (mlt_producer producer : producers_) {
            mlt_producer_close(producer);
        }
        mlt_profile_close(profile_);
    }

    // The song with a zarn filter set by `properties` ("name=value ...").
    mlt_producer clip(const std::string& properties, const fs::path& resource = {}) {
        mlt_producer producer =
            mlt_factory_producer(profile_, nullptr, (resource.empty() ? *song_ : resource).c_str());
        EXPECT_NE(producer, nullptr);
        mlt_filter filter = mlt_factory_filter(profile_, "zarn", nullptr);
        EXPECT_NE(filter, nullptr);
        std::istringstream items(properties);
        for (std::string item; items >> item;) {
            mlt_properties_parse(MLT_FILTER_PROPERTIES(filter), item.c_str());
        }
        mlt_producer_attach(producer, filter);
        mlt_filter_close(filter);
        producers_.push_back(producer);
        return producer;
    }

    // Frame `position` of the clip, its image not asked for yet.
    static mlt_frame get_frame(mlt_producer producer, int64_t position) {
        mlt_producer_seek(producer, static_cast<mlt_position>(position));
        mlt_frame frame = nullptr;
        EXPECT_EQ(mlt_service_get_frame(MLT_PRODUCER_SERVICE(producer), &frame, 0), 0);
        return frame;
    }

    // The frame's image as RGBA of the size asked (the profile's when 0).
    static Frame image_of(mlt_frame frame, int asked_width = 0, int asked_height = 0) {
        mlt_image_format format = mlt_image_rgba;
        int w = asked_width, h = asked_height;
        uint8_t* image = nullptr;
        EXPECT_EQ(mlt_frame_get_image(frame, &image, &format, &w, &h, 0), 0);
        Frame out;
        if (image != nullptr && format == mlt_image_rgba) {
            out.assign(image, image + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        }
        return out;
    }

    static Frame frame_at(mlt_producer producer, int64_t position, int asked_width = 0,
                          int asked_height = 0) {
        mlt_frame frame = get_frame(producer, position);
        Frame out = image_of(frame, asked_width, asked_height);
        mlt_frame_close(frame);
        return out;
    }

    static std::vector<Frame> reference(const char* look, uint32_t seed, int64_t warm_from, int64_t from,
                                        int64_t to, int64_t warm_start = 0) {
        return reference_frames(*planes_, 44100, 30, 1, width, height, seed, look, warm_from, from, to,
                                warm_start);
    }

    static mlt_repository repository_;
    static fs::path* folder_;
    static fs::path* song_;
    static std::vector<std::vector<float>>* planes_;
    mlt_profile profile_ = nullptr;
    std::vector<mlt_producer> producers_;
};

mlt_repository InProcess::repository_ = nullptr;
fs::path* InProcess::folder_ = nullptr;
fs::path* InProcess::song_ = nullptr;
std::vector<std::vector<float>>* InProcess::planes_ = nullptr;

// In order, asked again, skipping ahead: the frames of one render from the
// start, which warms on its first 0.5 s. Back, or far ahead: a fresh engine
// warmed on the pre-roll, as `zarn render --start --preroll` would draw.
TEST_F(InProcess, SeeksRepeatsAndSkipsDrawWhatARenderWould) {
    mlt_producer producer = clip("seed=5 look=exact preroll=0.5");
    const std::vector<Frame> whole = reference(ZARN_EXACT_LOOK, 5, 0, 0, 60, 15);
    struct Step {
        int64_t position;
        int64_t warm_from; // -1: the frame of the render from the start
    };
    for (const Step step : {Step{0, -1}, Step{1, -1}, Step{2, -1}, Step{2, -1}, Step{7, -1}, Step{40, -1},
                            Step{41, -1}, Step{30, 15}, Step{31, 15}, Step{12, 0}}) {
        const Frame frame = frame_at(producer, step.position);
        const Frame expected = step.warm_from < 0 ? whole[static_cast<size_t>(step.position)]
                                                  : reference(ZARN_EXACT_LOOK, 5, step.warm_from,
                                                              step.position, step.position + 1)[0];
        ASSERT_TRUE(frame == expected) << "position " << step.position;
    }
}

// MLT's parallel consumer takes the frames in order and has their images
// made on worker threads, which ask in any order, ask the clip's last frame
// again, or never ask for a frame the consumer dropped: each frame asked for
// is still the frame of the one render from the start.
TEST_F(InProcess, FramesAskedOutOfOrderAreTheFramesOfOneRender) {
    // Exact, with no pre-roll: a frame drawn by a fresh engine shows it.
    mlt_producer producer = clip("seed=5 look=exact");
    constexpr int64_t count = 90;
    const std::vector<Frame> whole = reference(ZARN_EXACT_LOOK, 5, 0, 0, count);
    std::vector<mlt_frame> frames;
    for (int64_t position = 0; position < count; ++position) {
        frames.push_back(get_frame(producer, position));
    }
    // Frame 14 is dropped (closed unasked); 29 is the last and asked again while 26..28 are out.
    mlt_frame_close(frames[14]);
    frames[14] = nullptr;
    for (const int64_t position :
         {1, 0, 2, 5, 3, 4, 4, 9, 6, 8, 7, 12, 11, 10, 13, 16, 15, 17, 18, 29, 25, 29, 27, 29, 26, 28}) {
        ASSERT_TRUE(image_of(frames[static_cast<size_t>(position)]) == whole[static_cast<size_t>(position)])
            << "position " << position;
    }
    // The rest on four threads at once, each taking the next frame in order.
    std::atomic<int64_t> next{30};
    std::vector<Frame> images(count);
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker) {
        workers.emplace_back([&] {
            for (int64_t position = next++; position < count; position = next++) {
                images[static_cast<size_t>(position)] = image_of(frames[static_cast<size_t>(position)]);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (int64_t position = 30; position < count; ++position) {
        ASSERT_TRUE(images[static_cast<size_t>(position)] == whole[static_cast<size_t>(position)])
            << "position " << position;
    }
    for (mlt_frame frame : frames) {
        mlt_frame_close(frame);
    }
}

// A profile changed in place (as an editor does when the project's settings
// change) gives frames of the new size and rate at once.
TEST_F(InProcess, SurvivesProfileChanges) {
    mlt_producer producer = clip("seed=3");
    EXPECT_EQ(frame_at(producer, 0).size(), frame_bytes);
    EXPECT_EQ(frame_at(producer, 1).size(), frame_bytes);
    profile_->width = 32;
    profile_->height = 18;
    EXPECT_EQ(frame_at(producer, 2).size(), size_t{32} * 18 * 4);
    profile_->frame_rate_num = 60000;
    profile_->frame_rate_den = 1001;
    const Frame frame = frame_at(producer, 100);
    EXPECT_EQ(frame.size(), size_t{32} * 18 * 4);
    EXPECT_FALSE(is_black(frame));
    // A size the consumer asks for other than the profile's (a preview).
    EXPECT_EQ(frame_at(producer, 101, 16, 12).size(), size_t{16} * 12 * 4);
}

// Over a clip with a picture of its own, the opacity mixes the two.
TEST_F(InProcess, OpacityMixesOverTheTrack) {
    const fs::path video = *folder_ / "video.mkv";
    ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=30 -i " + song_->string() +
                  " -shortest -c:v ffv1 -c:a pcm_s16le " + video.string()),
              0);
    mlt_producer plain = mlt_factory_producer(profile_, nullptr, video.c_str());
    producers_.push_back(plain);
    const Frame below = frame_at(plain, 10);
    const Frame ours = frame_at(clip("seed=8", video), 10);
    EXPECT_TRUE(frame_at(clip("seed=8 opacity=0", video), 10) == below);
    const Frame half = frame_at(clip("seed=8 opacity=0.5", video), 10);
    ASSERT_EQ(half.size(), below.size());
    ASSERT_EQ(ours.size(), below.size());
    for (size_t i = 0; i < half.size(); ++i) {
        const int expected =
            i % 4 == 3 ? 128 + (below[i] * 127 + 127) / 255 : (ours[i] * 128 + below[i] * 127 + 127) / 255;
        ASSERT_EQ(half[i], expected) << "byte " << i;
    }
}

// A parameter set as a property is the person's: the default look, which
// lends the particle system a capacity of its own, leaves it alone.
// The look brings this music to a level whose first bursts come after some seconds.
TEST_F(InProcess, AParameterSetWinsOverTheDefaultLook) {
    const fs::path song = make_song(*folder_, 44100, 2, 8.0);
    mlt_producer plain = clip("seed=5", song);
    mlt_producer none = clip("seed=5 particule_system_max_number_of_particules=0", song);
    bool differs = false;
    for (int64_t position = 0; position < 240 && !differs; ++position) {
        differs = frame_at(none, position) != frame_at(plain, position);
    }
    EXPECT_TRUE(differs);
}

// Settings out of range get one line in MLT's log and the default.
TEST_F(InProcess, BadSettingsDrawWithTheDefaults) {
    const Frame expected = frame_at(clip(""), 20);
    for (const char* settings :
         {"look=nonsense", "seed=-4", "seed=99999999999", "threads=999", "opacity=7", "preroll=-3",
          "preroll=3", "bright_flash_flash_intensity=nan", "particule_system_fx_mode=1000"}) {
        EXPECT_TRUE(frame_at(clip(settings), 20) == expected) << settings;
    }
}

// A frame the engine cannot draw is passed on as it came, with one line in MLT's log.
TEST_F(InProcess, FramesBeyondTheLimitsAreLeftAsTheyCome) {
    mlt_producer producer = clip("");
    mlt_producer plain = mlt_factory_producer(profile_, nullptr, song_->c_str());
    producers_.push_back(plain);
    profile_->width = ZARN_MAX_SIDE + 1;
    profile_->height = 2;
    EXPECT_TRUE(frame_at(producer, 0) == frame_at(plain, 0));
    profile_->width = width;
    profile_->height = height;
    profile_->frame_rate_num = ZARN_MAX_FPS + 1;
    EXPECT_TRUE(frame_at(producer, 1) == frame_at(plain, 1));
}

} // namespace
