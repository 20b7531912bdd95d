/*
 * Keeps a sliding stretch of the stream: append splits interleaved samples into planes at the
 * back, and discard_before drops them at the front by moving start_ and first_ on together. The
 * planes in use grow and shrink alike, so planes_[0] alone tells how much is stored. A new channel
 * count needs a reset first.
 */
#include "sample_store.hpp"

#include <algorithm>
#include <cstring>

namespace zarn::gst {
namespace {

float sample_at(const void* interleaved, SampleFormat format, size_t index) {
    if (format == SampleFormat::f32) {
        float value;
        // Copied through memcpy because the bytes handed in need not be aligned for a float.
        std::memcpy(&value, static_cast<const unsigned char*>(interleaved) + index * sizeof(float),
                    sizeof value);
        return value;
    }
    int16_t value;
    std::memcpy(&value, static_cast<const unsigned char*>(interleaved) + index * sizeof(int16_t),
                sizeof value);
    return static_cast<float>(value) * (1.0f / 32768.0f);
}

} // namespace

void SampleStore::reset(uint32_t channel_count) {
    channel_count_ = std::clamp(channel_count, 1u, 2u);
    first_ = 0;
    start_ = 0;
    for (std::vector<float>& plane : planes_) {
        plane.clear();
    }
}

void SampleStore::append(const void* interleaved, SampleFormat format, size_t frame_count) {
    for (uint32_t c = 0; c < channel_count_; ++c) {
        std::vector<float>& plane = planes_[c];
        const size_t old_size = plane.size();
        plane.resize(old_size + frame_count);
        for (size_t i = 0; i < frame_count; ++i) {
            // In stereo, frame 3 of channel 1 is at index 3 * 2 + 1 = 7.
            plane[old_size + i] = sample_at(interleaved, format, i * channel_count_ + c);
        }
    }
}

void SampleStore::append_silence(int64_t count) {
    for (uint32_t c = 0; c < channel_count_; ++c) {
        planes_[c].resize(planes_[c].size() + static_cast<size_t>(count), 0.0f);
    }
}

void SampleStore::discard_before(int64_t position) {
    // Capped at what is stored: with samples 100 to 149 held, position 200 drops 50 and leaves
    // first_ at 150, not 200.
    const int64_t drop = std::min(position - first_, end() - first_);
    if (drop <= 0) {
        return;
    }
    start_ += static_cast<size_t>(drop);
    first_ += drop;
    // Moving the kept samples down only once the dropped part outweighs them
    // keeps the cost per sample constant.
    if (start_ > planes_[0].size() / 2) {
        for (uint32_t c = 0; c < channel_count_; ++c) {
            std::vector<float>& plane = planes_[c];
            plane.erase(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(start_));
        }
        start_ = 0;
    }
}

const float* SampleStore::channel(uint32_t c, int64_t position) const {
    return planes_[c].data() + start_ + static_cast<size_t>(position - first_);
}

} // namespace zarn::gst
