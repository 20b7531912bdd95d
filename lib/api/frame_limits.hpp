// The largest frame the library draws, as zarn.h publishes it, shared by the
// plug-in module and the C API so that both refuse the same sizes.
#pragma once

#include "zarn/zarn.h"

#include <cstdint>

namespace zarn {

static_assert(int64_t{ZARN_MAX_SIDE} * ZARN_MAX_SIDE >= ZARN_MAX_PIXELS);

// Checked before anything is allocated: a frame no one can use is refused at
// once instead of after gigabytes of allocation. The product is taken in 64
// bits, so no size can wrap into the limits.
constexpr bool frame_size_within_limits(int32_t width, int32_t height) noexcept {
    return width >= 1 && height >= 1 && width <= ZARN_MAX_SIDE && height <= ZARN_MAX_SIDE &&
           int64_t{width} * height <= ZARN_MAX_PIXELS;
}

} // namespace zarn
