// Where the window's sound comes from: a file being played or a capture
// device. The window asks it, once per frame, for the samples to draw from.
#pragma once

#include "common/options.hpp"
#include "sound/sample_source.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace zarn::cli {

struct FrameAudio {
    const float* channels[2] = {nullptr, nullptr};
    uint32_t channel_count = 0;
    uint32_t sample_count = 0; // 0: silence
};

// Times of the audio threads and the window, on one clock that never jumps.
inline Nanoseconds monotonic_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class SoundSource {
  public:
    virtual ~SoundSource() = default;

    // Starts the sound; called once the window is up.
    virtual void start() = 0;
    // The sound from its first sample, read apart from what is played, for
    // the engine to hear before start() (--preroll); null where there is no
    // beginning to read again (a capture device, a FIFO).
    virtual std::unique_ptr<SampleSource> beginning() { return nullptr; }
    // The samples to draw a frame from that will be shown ahead from now
    // (a file looks ahead; a capture device gives its newest). Valid until
    // the next call.
    virtual FrameAudio samples_for(Nanoseconds ahead) = 0;
    // Sound heard since the start, pauses left out (for --screenshot-at and --exit-after).
    virtual Nanoseconds played() = 0;
    // True when there is nothing more to hear.
    virtual bool finished() = 0;
    virtual void set_paused(bool paused) = 0;
    // Moves by seconds where that makes sense (a file); ignored otherwise.
    virtual void seek_by(double seconds) = 0;
    // What the window title says about the sound: the track and where it is.
    virtual std::string describe() = 0;
    // Fails with one line when the device has gone or stopped taking or giving sound.
    virtual void check_device() = 0;
    virtual uint32_t device_id() const = 0;
};

} // namespace zarn::cli
