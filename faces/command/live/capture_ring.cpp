/*
 * Keeps the newest frames in one circular buffer per kept channel. recorded_ counts the frames
 * since the start, and frame n lies in slot n % capacity, so that count alone tells push where to
 * write and copy_latest where to read. Both run under lock_, so a copy never sees a delivery half
 * written.
 */
#include "live/capture_ring.hpp"

#include <algorithm>

namespace zarn::cli {

CaptureRing::CaptureRing(uint32_t device_channels)
    : device_channels_(std::max(device_channels, 1u)), kept_channels_(std::min(device_channels_, 2u)) {
    for (uint32_t c = 0; c < kept_channels_; ++c) {
        ring_[c].assign(static_cast<size_t>(capacity), 0.0f);
    }
}

void CaptureRing::push(const float* interleaved, int64_t frames, Nanoseconds now) noexcept {
    const std::lock_guard<std::mutex> guard(lock_);
    // Only the newest frames can ever be read, so a long delivery keeps its end.
    const int64_t skipped = std::max<int64_t>(frames - capacity, 0);
    for (int64_t i = skipped; i < frames; ++i) {
        const auto slot = static_cast<size_t>((recorded_ + i) % capacity);
        for (uint32_t c = 0; c < kept_channels_; ++c) {
            ring_[c][slot] = interleaved[i * device_channels_ + c];
        }
    }
    // Skipped frames count too: of 5000 frames the first 904 are dropped, yet recorded_ grows by
    // 5000, so it still measures the time recorded.
    recorded_ += frames;
    last_push_ = now;
}

uint32_t CaptureRing::copy_latest(std::array<std::vector<float>, 2>& planes, uint32_t wanted) const {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto count = static_cast<uint32_t>(std::min<int64_t>({wanted, recorded_, capacity}));
    const int64_t first = recorded_ - count;
    for (uint32_t c = 0; c < kept_channels_; ++c) {
        // Planes grow but never shrink, so only the returned count tells how many entries are
        // fresh.
        planes[c].resize(std::max<size_t>(planes[c].size(), count));
        for (uint32_t i = 0; i < count; ++i) {
            planes[c][i] = ring_[c][static_cast<size_t>((first + i) % capacity)];
        }
    }
    return count;
}

int64_t CaptureRing::recorded() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return recorded_;
}

Nanoseconds CaptureRing::last_push_time() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return last_push_;
}

} // namespace zarn::cli
