// The records the zoom field and its renderers share.
#pragma once

#include "base/types.hpp"

#include <cstdint>

namespace zarn {

// One entry of a zoom field: the source position of a destination pixel, in
// sixteenths of a pixel from the top-left corner.
struct FieldEntry {
    int32_t x;
    int32_t y;
};

// The shape of a whole zoom pass, for the engine's replaceable zoom_routine:
// destination = source re-sampled through the blend of the two fields.
using ZoomRoutine = void (*)(uint32_t width, uint32_t height, Pixel32* source, Pixel32* destination,
                             const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
                             const uint32_t* weights);

} // namespace zarn
