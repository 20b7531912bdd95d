// Sound devices: which capture device `zarn live` listens to, and the list
// `zarn devices` prints. On PulseAudio and PipeWire what the computer plays
// is recorded from the "monitor" of an output, a capture device named
// "Monitor of <output>"; listening to that rather than the microphone is what
// people want from a visualiser.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::cli {

bool is_monitor_name(std::string_view name);

struct CaptureChoice {
    int index = -1;   // into the capture list; -1 for the system's default capture device
    std::string name; // for messages and the window title
    std::string note; // one line for the user when the choice is a fallback, else empty
};

// request is the text of --device: empty for the monitor of the default
// output (default_output, empty when unknown; any monitor when that one is not
// listed; the default capture device when there is none), a number for that
// entry of capture_names, or a part of a name, any case. Requests that match
// nothing, or several names none of which matches whole, are usage errors.
CaptureChoice choose_capture_device(const std::vector<std::string>& capture_names,
                                    const std::string& default_output, const std::string& request);

// Makes monitors visible to the sound system; before any other sound call.
void show_monitor_devices();

// Names of the playback (capture false) or capture devices of the sound
// system, which must be running.
std::vector<std::string> audio_device_names(bool capture);
// The name of the default output, or empty when the sound system does not say.
std::string default_output_name();

// `zarn devices`: starts the sound system and prints both lists.
void print_audio_devices(std::FILE* out);

} // namespace zarn::cli
