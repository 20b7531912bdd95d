// Playing a file's sound to a sound device, and knowing which sample is being
// heard. The device's audio thread asks for buffers (fill); the window's
// thread asks what is heard now (heard_at), pauses and seeks. The heard
// position comes from what the device has taken, not from a clock of our own,
// so the picture follows the sound even when the device runs a little fast or
// slow: a buffer handed over at time t starts sounding when the one before it
// has played out, one device buffer later.
#pragma once

#include "common/options.hpp"
#include "live/playback_stream.hpp"

#include <array>
#include <cstdint>
#include <mutex>

namespace zarn::cli {

struct HeardPosition {
    int64_t file_sample = 0; // the sample of the file at the speaker; the end once it has played out
    int64_t played = 0;      // samples of sound since the start (silence after the end included, pauses not)
};

class FilePlayer {
  public:
    // device_buffer: frames the device takes at a time, which is also how far
    // behind the last buffer handed over the sound at the speaker is.
    FilePlayer(PlayedSound& sound, int64_t device_buffer);

    // Audio thread: writes frames interleaved frames of the file's channels
    // into out (silence while paused, after the end, and where the samples
    // are not decoded yet). Never waits on anything but short locks.
    void fill(float* out, int64_t frames, Nanoseconds now) noexcept;

    HeardPosition heard_at(Nanoseconds now) const;
    // True once the last sample of the file has been heard.
    bool finished_at(Nanoseconds now) const;
    // While paused the device is fed silence and the position stands still.
    void set_paused(bool paused);
    // Moves the position heard at now by offset samples, kept inside the file
    // (after its end only once the end is known).
    void seek_by(int64_t offset, Nanoseconds now);
    // When the device last took a buffer; -1 before the first.
    Nanoseconds last_fill_time() const;

  private:
    // One buffer handed to the device: frames of which file_count came from
    // the file at file_first, the rest silence.
    struct Handed {
        int64_t device_first = 0;
        int64_t frames = 0;
        int64_t file_first = 0;
        int64_t file_count = 0;
        int64_t played_first = 0;
        bool paused = false;
    };
    // A position is always inside the buffer before the last, so a few are plenty.
    static constexpr size_t history_size = 4;

    HeardPosition heard_locked(Nanoseconds now) const;

    PlayedSound& sound_;
    const int64_t device_buffer_;
    mutable std::mutex lock_;
    std::array<Handed, history_size> history_{};
    size_t handed_count_ = 0; // buffers handed over so far
    int64_t device_total_ = 0;
    int64_t played_total_ = 0;
    int64_t read_position_ = 0;
    bool paused_ = false;
    Nanoseconds last_fill_ = -1;
};

} // namespace zarn::cli
