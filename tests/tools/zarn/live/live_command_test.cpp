// End to end: `zarn live` and `zarn devices` with SDL's dummy sound system,
// whose one capture device records silence at the pace of real time, on a
// virtual display.
#include "support/command_harness.hpp"
#include "support/virtual_display.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace zarn::cli::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A reason from missing_display() skips the test, while a display that should start but has no
// name fails it; in both cases the body does not run.
class LiveCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = missing_display(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_FALSE(shared_display_name().empty()) << "no virtual display";
    }

    // As members, these two are built before SetUp() and destroyed after the body, so each command
    // a test runs falls within their lifetime.
    WindowTestEnvironment environment;
    ScratchFolder folder;
};

TEST_F(LiveCommand, ListsTheDevicesOfTheSoundSystem) {
    const CommandResult run = run_zarn({"devices"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Sound system: dummy"), std::string::npos) << run.out;
    // Outputs and capture devices are each numbered from 0; the capture number is the one --device
    // takes.
    EXPECT_NE(run.out.find("  0  System audio output device"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  0  System audio capture device"), std::string::npos) << run.out;
    // The dummy system has no monitor to offer.
    EXPECT_NE(run.out.find("zarn live listens to the default capture device"), std::string::npos) << run.out;
}

TEST_F(LiveCommand, WithoutAMonitorShowsTheDefaultCaptureDeviceAndSaysSo) {
    const Clock::time_point start = Clock::now();
    const CommandResult run =
        run_zarn({"live", "--size", "96x64", "--screenshot-at", "0.5", "live.png", "--exit-after", "1"},
                 folder.path());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.starts_with("zarn: note: no monitor of the sound output is listed")) << run.err;
    // The only newline is the last character, so the note is one line. For an empty text both
    // sides would be npos and this would pass; the starts_with check above rules that out.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    // The lower bound leaves 50 ms of tolerance under the second asked for by --exit-after.
    EXPECT_GE(seconds, 0.95); // one second of recording
    EXPECT_LT(seconds, time_limit(8.0));
    const Picture shot = read_png(folder / "live.png");
    EXPECT_EQ(shot.width, 96u);
    EXPECT_EQ(shot.height, 64u);
}

TEST_F(LiveCommand, DevicePicksByNumberOrName) {
    const CommandResult by_number = run_zarn({"live", "--device", "0", "--exit-after", "0.2"}, folder.path());
    EXPECT_EQ(by_number.status, 0) << by_number.err;
    // With a device chosen there is no note about a missing monitor, unlike in the test before.
    EXPECT_EQ(by_number.err, "");
    // Part of the name is enough and case does not matter: CAPTURE finds "System audio capture
    // device".
    const CommandResult by_name =
        run_zarn({"live", "--device", "CAPTURE", "--exit-after", "0.2"}, folder.path());
    EXPECT_EQ(by_name.status, 0) << by_name.err;
    struct Case {
        const char* device;
        const char* message;
    };
    // The dummy system has one capture device, so 1 is the first number out of range. These runs
    // have no --exit-after: the refusal itself has to end the command, with status 2 for a wrong
    // argument.
    for (const Case c :
         {Case{"1", "--device '1': the capture devices are numbered 0 to 0"},
          Case{"microphone", "--device 'microphone': no capture device has that in its name"}}) {
        const CommandResult run = run_zarn({"live", "--device", c.device}, folder.path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("zarn: error: ") + c.message + " (zarn devices lists them)\n");
    }
}

TEST_F(LiveCommand, NoDisplayOrNoSoundIsOneLineAndAFailure) {
    {
        // Only DISPLAY is cleared, so the message expected relies on WAYLAND_DISPLAY being unset
        // already. The block ends this setting before the sound cases, where live has to fail for
        // its sound and not for its display.
        const ScopedEnvironment no_display("DISPLAY", std::nullopt);
        const CommandResult run = run_zarn({"live", "--device", "0"}, folder.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "zarn: error: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)\n");
    }
    // Replaces the dummy driver with a name SDL does not have. The devices command opens no window
    // but needs the sound system too, so both commands must give the same kind of line.
    const ScopedEnvironment no_sound("SDL_AUDIODRIVER", std::string("none-such"));
    for (const char* command : {"live", "devices"}) {
        const CommandResult run = run_zarn({command}, folder.path());
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_TRUE(run.err.starts_with("zarn: error: no sound: ")) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

} // namespace
} // namespace zarn::cli::testing
