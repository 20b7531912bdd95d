/*
 * Converts float audio to 16-bit samples one value at a time. The frame is reset before any input
 * is looked at, so each early return on missing input leaves silence behind.
 */
#include "api/samples.hpp"

#include <algorithm>
#include <cmath>

namespace zarn {

int16_t convert_sample(float x) noexcept {
    if (x >= 1.0f) {
        return 32767;
    }
    if (x <= -1.0f) {
        return -32768;
    }
    // Both comparisons are false for NaN, which must not reach the conversion.
    if (std::isnan(x)) {
        return 0;
    }
    // The checks above keep the product within int16_t, as converting an out-of-range float is
    // undefined; 0.5 gives 16383.5, stored as 16383.
    return static_cast<int16_t>(x * 32767.0f);
}

namespace {

void convert_channel(int16_t* destination, const float* source, uint32_t count) noexcept {
    if (source == nullptr) {
        return; // stays silent
    }
    for (uint32_t i = 0; i < count; ++i) {
        destination[i] = convert_sample(source[i]);
    }
}

} // namespace

void fill_sample_frame(SampleFrame& frame, const float* const* channels, uint32_t channel_count,
                       uint32_t sample_count) noexcept {
    frame = SampleFrame{};
    if (channels == nullptr || sample_count == 0 || channel_count == 0) {
        return;
    }
    const uint32_t count = std::min(sample_count, static_cast<uint32_t>(kSampleWindow));
    convert_channel(frame.samples[0], channels[0], count);
    if (channel_count >= 2) {
        convert_channel(frame.samples[1], channels[1], count);
    } else {
        // Copies converted samples, so a null channels[0] leaves both halves silent.
        std::copy_n(frame.samples[0], count, frame.samples[1]);
    }
}

} // namespace zarn
