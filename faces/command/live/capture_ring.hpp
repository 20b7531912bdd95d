// The most recent sound from a capture device. The device's audio thread
// pushes what it records; the window's thread takes the newest samples for
// each frame, so the picture lags the sound only by the device's buffer.
#pragma once

#include "common/options.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zarn::cli {

class CaptureRing {
  public:
    // Keeps this many frames, enough for one engine frame with room to spare.
    static constexpr int64_t capacity = 4096;

    // device_channels: channels of the frames pushed, interleaved; the first
    // two are kept (one stays one).
    explicit CaptureRing(uint32_t device_channels);

    uint32_t channel_count() const { return kept_channels_; }

    // Audio thread.
    void push(const float* interleaved, int64_t frames, Nanoseconds now) noexcept;

    // Copies the newest min(wanted, recorded) frames, oldest first, into
    // planes[c][0 ..] for the kept channels; returns how many.
    uint32_t copy_latest(std::array<std::vector<float>, 2>& planes, uint32_t wanted) const;
    // Frames recorded since the start.
    int64_t recorded() const;
    // When the device last delivered; -1 before the first time.
    Nanoseconds last_push_time() const;

  private:
    const uint32_t device_channels_;
    const uint32_t kept_channels_;
    mutable std::mutex lock_;
    std::array<std::vector<float>, 2> ring_;
    int64_t recorded_ = 0;
    Nanoseconds last_push_ = -1;
};

} // namespace zarn::cli
