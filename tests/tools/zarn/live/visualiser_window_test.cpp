// The window's keys and events, in this process on the shared virtual
// display, with a scripted sound source: each turn of the window's loop
// advances the source's clock by 10 ms and may post events as a user would.
#include "live/visualiser_window.hpp"

#include "common/command_error.hpp"
#include "live/sdl_session.hpp"
#include "support/command_harness.hpp"
#include "support/virtual_display.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace zarn::cli::testing {
namespace {

// Times in these tests are nanosecond counts, so 250 * ms is 250'000'000.
constexpr Nanoseconds ms = 1'000'000;
// Only has to agree between device_id() and the removal events posted below, which use 77 for this
// source's device and 78 for another one.
constexpr uint32_t device = 77;

// Stands in for the sound and records what the window asks of it, for the tests to compare after
// the run. Nothing sets the turn back to 0, so each run needs a source of its own.
class ScriptedSource final : public SoundSource {
  public:
    // A sine of peak 0.8 and about 90 samples a period (2 pi / 0.07), so the 512 samples hold
    // between five and six periods.
    ScriptedSource() : tone_(512) {
        for (size_t i = 0; i < tone_.size(); ++i) {
            tone_[i] = 0.8f * static_cast<float>(std::sin(static_cast<double>(i) * 0.07));
        }
    }

    void start() override { started = true; }
    // Gives the same tone whatever time is asked for, and notes the turn as proof that a frame was
    // drawn then. The audio points into tone_, which is not changed after construction, so the
    // pointer stays good as long as the source lives.
    FrameAudio samples_for(Nanoseconds) override {
        drawn_at_turns.push_back(turn);
        FrameAudio audio;
        audio.channels[0] = tone_.data();
        audio.channel_count = 1;
        audio.sample_count = static_cast<uint32_t>(tone_.size());
        return audio;
    }
    // Depends on the turn alone: the clock runs on while paused and is not moved by a seek. With
    // the usual step, turn 25 is 250 ms.
    Nanoseconds played() override { return turn * step; }
    // The sound has no end, so each test must end its run another way: a key, a closed window, the
    // exit time, a lost device or the stop flag.
    bool finished() override { return false; }
    void set_paused(bool paused) override { pauses.push_back(paused); }
    void seek_by(double seconds) override { seeks.push_back(seconds); }
    std::string describe() override { return "scripted"; }
    // Drives the script: the window calls this once a turn, after it has read its events. The turn
    // goes up before the lookup, so the first entry that can run is 1, and an event posted by
    // entry 3 is read at the start of turn 4.
    void check_device() override {
        ++turn;
        const auto found = script.find(turn);
        if (found != script.end()) {
            found->second();
        }
    }
    uint32_t device_id() const override { return device; }

    std::map<int, std::function<void()>> script; // turn -> what happens then
    int turn = 0;
    Nanoseconds step = 10 * ms; // of the sound's clock at each turn
    bool started = false;
    std::vector<int> drawn_at_turns;
    std::vector<bool> pauses;
    std::vector<double> seeks;

  private:
    std::vector<float> tone_;
};

// run_window makes the window itself and hands out no pointer, so it is looked up by id. SDL
// counts ids upwards as windows are made, so in a later test the id need not be 1. Null when no
// window is open.
SDL_Window* the_window() {
    SDL_Window* window = nullptr;
    for (Uint32 id = 1; id < 100 && window == nullptr; ++id) {
        window = SDL_GetWindowFromID(id);
    }
    return window;
}

// Posts the key going down, with no release after it. SDL copies the event into its queue, so the
// local one may go.
void press(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
}

class VisualiserWindowTest : public ::testing::Test {
  protected:
    // Both early exits leave SetUp before video starts, and GoogleTest then does not run the
    // test's body.
    void SetUp() override {
        if (const std::string why = missing_display(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_FALSE(shared_display_name().empty()) << "no virtual display";
        sdl.start_video();
        options.size = FrameSize{120, 90};
        // One frame per 10 ms, the same as the source's step, so a new frame is due at each turn.
        options.fps = 100;
        // Counted on the source's clock: 2000 turns of 10 ms, not 20 seconds of waiting.
        options.exit_after = 20 * nanoseconds_per_second; // a stuck test ends
    }

    // Declared before sdl, so it is set up first and outlives the session.
    WindowTestEnvironment environment;
    SdlSession sdl;
    WindowOptions options;
    ScriptedSource source;
    std::atomic<bool> stop{false};
};

TEST_F(VisualiserWindowTest, SpacePausesTheSoundAndThePictureArrowsSeekAndQQuits) {
    std::vector<std::string> titles;
    // Has to run from the script, while run_window has its window open.
    const auto keep_title = [&titles] { titles.emplace_back(SDL_GetWindowTitle(the_window())); };
    source.script[2] = keep_title;
    source.script[3] = [] { press(SDLK_SPACE); };
    source.script[5] = keep_title;
    source.script[10] = [] { press(SDLK_SPACE); };
    source.script[12] = [] { press(SDLK_LEFT); };
    source.script[13] = [] { press(SDLK_RIGHT); };
    source.script[20] = [] { press(SDLK_q); };
    run_window(source, options, stop);
    EXPECT_TRUE(source.started);
    EXPECT_EQ(source.turn, 20); // the key is read at the start of the next turn, which ends the loop
    EXPECT_EQ(source.pauses, (std::vector<bool>{true, false}));
    EXPECT_EQ(titles, (std::vector<std::string>{"Zarn - scripted - 0 fps", "Zarn - scripted - paused"}));
    EXPECT_EQ(source.seeks, (std::vector<double>{-10.0, 10.0}));
    // No frame is drawn from turn 4, when the pause is read, to turn 10; drawing goes on at 11.
    for (const int turn : source.drawn_at_turns) {
        EXPECT_FALSE(turn >= 4 && turn <= 10) << "a frame drawn while paused, at turn " << turn;
    }
    // Without this, the loop above would also pass for a run that never drew again after the
    // pause.
    EXPECT_NE(std::find(source.drawn_at_turns.begin(), source.drawn_at_turns.end(), 11),
              source.drawn_at_turns.end());
}

TEST_F(VisualiserWindowTest, EscapeAndClosingTheWindowQuit) {
    source.script[5] = [] { press(SDLK_ESCAPE); };
    run_window(source, options, stop);
    EXPECT_EQ(source.turn, 5);
    // A fresh source, as the first one's clock already stands at turn 5.
    ScriptedSource closed;
    closed.script[4] = [] {
        SDL_Event event{};
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
    };
    run_window(closed, options, stop);
    EXPECT_EQ(closed.turn, 4);
}

TEST_F(VisualiserWindowTest, ExitAfterCountsTheSoundPlayed) {
    options.exit_after = 250 * ms;
    run_window(source, options, stop);
    // 25 turns of 10 ms: the run ends when the clock reaches the limit, not one turn after it.
    EXPECT_EQ(source.turn, 25);
}

TEST_F(VisualiserWindowTest, SSavesTheFrameOnScreenInTheCurrentFolder) {
    ScratchFolder folder;
    const std::filesystem::path before = std::filesystem::current_path();
    // The s key takes no path, so the test moves the whole process into the scratch folder and
    // back again once the run is over.
    std::filesystem::current_path(folder.path());
    source.script[5] = [] { press(SDLK_s); };
    // A second save 10 ms after the first must get a name of its own: two files are expected
    // below.
    source.script[6] = [] { press(SDLK_s); };
    source.script[8] = [] { press(SDLK_q); };
    ::testing::internal::CaptureStderr();
    run_window(source, options, stop);
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::filesystem::current_path(before);
    const std::vector<std::string> names = folder.entries();
    ASSERT_EQ(names.size(), 2u) << err;
    for (const std::string& name : names) {
        EXPECT_TRUE(name.starts_with("zarn-") && name.ends_with(".png")) << name;
        const Picture picture = read_png(folder / name);
        EXPECT_EQ(picture.width, 120u);
        EXPECT_EQ(picture.height, 90u);
        EXPECT_NE(err.find("zarn: saved '" + name + "'"), std::string::npos) << err;
    }
}

// A sound device reports its progress in whole buffers, which may be longer
// than a frame: the clock passes 250 ms between two frames drawn for 210 and
// 310 ms. The screenshot due at the time the window closes is still taken.
TEST_F(VisualiserWindowTest, AScreenshotAtTheExitTimeIsTakenBeforeTheWindowCloses) {
    ScratchFolder folder;
    source.step = 100 * ms;
    options.screenshot = ScreenshotRequest{250 * ms, (folder / "last.png").string()};
    options.exit_after = 250 * ms;
    ::testing::internal::CaptureStderr();
    run_window(source, options, stop);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The clock reads 100, 200, then 300 ms, so the screenshot and the exit both fall due at turn
    // 3.
    EXPECT_EQ(source.turn, 3);
    const Picture picture = read_png(folder / "last.png");
    EXPECT_EQ(picture.width, 120u);
    EXPECT_EQ(picture.height, 90u);
}

TEST_F(VisualiserWindowTest, ResizingTheWindowResizesThePicture) {
    ScratchFolder folder;
    // The resize is asked for at 30 ms, which leaves 27 turns for it to reach the picture before
    // the screenshot at 300 ms.
    options.screenshot = ScreenshotRequest{300 * ms, (folder / "resized.png").string()};
    options.exit_after = 350 * ms;
    source.script[3] = [] {
        // A failed ASSERT leaves only this lambda; the run goes on to its exit time.
        ASSERT_NE(the_window(), nullptr);
        SDL_SetWindowSize(the_window(), 200, 100);
    };
    run_window(source, options, stop);
    const Picture picture = read_png(folder / "resized.png");
    EXPECT_EQ(picture.width, 200u);
    EXPECT_EQ(picture.height, 100u);
}

TEST_F(VisualiserWindowTest, ARemovedSoundDeviceAndAStopRequestEndWithAnError) {
    source.script[3] = [] {
        SDL_Event event{};
        event.type = SDL_AUDIODEVICEREMOVED;
        event.adevice.which = device + 1; // another device: no matter
        SDL_PushEvent(&event);
    };
    source.script[6] = [] {
        SDL_Event event{};
        event.type = SDL_AUDIODEVICEREMOVED;
        event.adevice.which = device;
        SDL_PushEvent(&event);
    };
    try {
        run_window(source, options, stop);
        ADD_FAILURE() << "went on without its device";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.status(), ExitStatus::failure);
        EXPECT_STREQ(error.what(), "the sound device was removed, or its sound server stopped");
        // The event for device 78, posted at turn 3, did not end the run; the one for 77 did,
        // before turn 7 began.
        EXPECT_EQ(source.turn, 6);
    }
    ScriptedSource stopped;
    // Nothing clears the flag again, so this must be the last run of the test.
    stopped.script[4] = [this] { stop.store(true); };
    try {
        run_window(stopped, options, stop);
        ADD_FAILURE() << "not stopped";
    } catch (const CommandError& error) {
        // A requested stop has its own exit status, apart from the failure of a lost device.
        EXPECT_EQ(error.status(), ExitStatus::interrupted);
    }
}

} // namespace
} // namespace zarn::cli::testing
