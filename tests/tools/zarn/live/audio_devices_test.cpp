/*
 * Checks how a capture device is chosen from a list of names, without opening any device. With an
 * empty request, the monitor of the default output comes first, then another monitor, then the
 * system's default capture device with a note. A request picks by number or by part of a name, and
 * one that fits no device or several is a usage error.
 */
#include "live/audio_devices.hpp"

#include "common/command_error.hpp"

#include <gtest/gtest.h>

namespace zarn::cli {
namespace {

// The order matters, since the tests expect positions in this list. The monitor of entry 0 is
// entry 2, behind an unrelated monitor at 1, so taking the first monitor found would give the
// wrong answer.
const std::vector<std::string> pulse_sources{"Built-in Audio Analog Stereo", "Monitor of HDMI / DisplayPort",
                                             "Monitor of Built-in Audio Analog Stereo", "USB Microphone"};

TEST(AudioDevices, MonitorsAreNamedAsPulseAudioAndPipeWireNameThem) {
    // A monitor has "Monitor of" with a name after it at the start, or ".monitor" at the end. The
    // word alone, as in "Studio Monitor Headphones", is not enough.
    EXPECT_TRUE(is_monitor_name("Monitor of Built-in Audio Analog Stereo"));
    EXPECT_TRUE(is_monitor_name("alsa_output.pci-0000_00_1f.3.analog-stereo.monitor"));
    EXPECT_TRUE(is_monitor_name("MONITOR OF speakers"));
    EXPECT_FALSE(is_monitor_name("Built-in Audio Analog Stereo"));
    EXPECT_FALSE(is_monitor_name("Studio Monitor Headphones"));
    EXPECT_FALSE(is_monitor_name("Monitor of"));
}

TEST(AudioDevices, ByDefaultListensToTheMonitorOfTheDefaultOutput) {
    const CaptureChoice chosen = choose_capture_device(pulse_sources, "Built-in Audio Analog Stereo", "");
    EXPECT_EQ(chosen.index, 2);
    EXPECT_EQ(chosen.name, "Monitor of Built-in Audio Analog Stereo");
    EXPECT_TRUE(chosen.note.empty());
    // Named by their internal names, the monitor is the output's name with ".monitor".
    EXPECT_EQ(choose_capture_device({"alsa_input.usb", "alsa_output.pci.monitor", "alsa_output.usb.monitor"},
                                    "alsa_output.usb", "")
                  .index,
              2);
    // When the default output is not known (or has no monitor listed), any monitor beats a microphone.
    EXPECT_EQ(choose_capture_device(pulse_sources, "", "").index, 1);
    EXPECT_EQ(choose_capture_device(pulse_sources, "Bluetooth Headset", "").index, 1);
}

TEST(AudioDevices, WithoutAMonitorFallsBackToTheDefaultCaptureDeviceWithANote) {
    const CaptureChoice chosen = choose_capture_device({"USB Microphone"}, "Speakers", "");
    // An index of -1 stands for the default capture device rather than an entry in the list. The
    // note must stay on one line.
    EXPECT_EQ(chosen.index, -1);
    EXPECT_NE(chosen.note.find("default capture device"), std::string::npos);
    EXPECT_EQ(chosen.note.find('\n'), std::string::npos);
    EXPECT_EQ(choose_capture_device({}, "", "").index, -1);
}

TEST(AudioDevices, DevicePicksByNumberOrByPartOfTheName) {
    struct Case {
        const char* request;
        int index;
    };
    // Digits are a position in the list; other text is searched for without regard to case. The
    // last request is also part of entry 2's name, yet entry 0 wins because it matches whole.
    for (const Case c : {Case{"0", 0}, Case{"3", 3}, Case{"hdmi", 1}, Case{"usb MIC", 3},
                         // A whole name wins over the longer names it is part of.
                         Case{"built-in audio analog stereo", 0}}) {
        EXPECT_EQ(choose_capture_device(pulse_sources, "", c.request).index, c.index) << c.request;
    }
}

TEST(AudioDevices, DeviceRequestsThatMatchNothingOrSeveralAreUsageErrors) {
    struct Case {
        std::vector<std::string> names;
        const char* request;
        const char* message;
    };
    // The twenty-digit number must give the same range message as 4 instead of overflowing.
    // "built-in" fits entries 0 and 2, so the error names the candidates and does not pick one.
    for (const Case& c :
         {Case{pulse_sources, "4", "numbered 0 to 3"},
          Case{pulse_sources, "99999999999999999999", "numbered 0 to 3"},
          Case{{}, "0", "lists no capture device"},
          Case{pulse_sources, "bluetooth", "no capture device has that in its name"},
          Case{pulse_sources, "built-in", "matches several capture devices: 'Built-in Audio"}}) {
        try {
            choose_capture_device(c.names, "", c.request);
            ADD_FAILURE() << c.request << " was accepted";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.status(), ExitStatus::usage);
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace zarn::cli
