// Turning a host's floating-point audio into the engine's 16-bit sample frame.
// The plug-in module and the embedding API both go through here, so the same
// floats always give the engine the same frame.
#pragma once

#include "base/types.hpp"

#include <cstdint>

namespace zarn {

// One float at full scale +-1.0 to a 16-bit sample: 1.0 and above give 32767,
// -1.0 and below -32768, anything else x * 32767 truncated toward zero; NaN
// gives 0.
int16_t convert_sample(float x) noexcept;

// Fills frame from channels[c][i], c < channel_count, i < sample_count. Only
// the first 512 samples of the first two channels are used; one channel feeds
// both halves. Whatever is missing is silence: channels null, either count 0,
// a null channel pointer, samples past sample_count.
void fill_sample_frame(SampleFrame& frame, const float* const* channels, uint32_t channel_count,
                       uint32_t sample_count) noexcept;

} // namespace zarn
