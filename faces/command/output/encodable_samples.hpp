// The encoder's copy of the sound, made finite and within full scale. The
// AAC encoder refuses a whole frame for one NaN or infinity, and the rate
// converter would smear such a sample over its neighbours; the engine keeps
// the file's own samples, so only this copy is changed.
#pragma once

#include <cstddef>

namespace zarn::cli {

// Copies count samples from source to target, a NaN as silence and anything
// beyond +-1.0 (infinities too) clipped to it. Returns how many were changed.
size_t copy_encodable(const float* source, float* target, size_t count);

} // namespace zarn::cli
