// Faster versions of the zoom renderer for the vector units of x86-64
// processors, byte-identical to the plain one, and the choice among them
// made at run time from what the processor has.
#pragma once

#include "effects/zoom/zoom_types.hpp"

#include <cstddef>
#include <cstdint>

namespace zarn {

// Renders destination pixels first to end - 1 from a source whose corners are
// already cleared (see zoom_render_span).
using ZoomSpanRoutine = void (*)(uint32_t width, uint32_t height, const Pixel32* source, Pixel32* destination,
                                 const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
                                 const uint32_t* weights, std::size_t first, std::size_t end);

struct ZoomRenderer {
    const char* name;
    ZoomRoutine render;   // the whole pass, corners included: what zoom_routine takes
    ZoomSpanRoutine span; // a run of pixels, for passes shared between threads
};

// The renderers this processor can run, the plain one first and the fastest
// last; sets count.
const ZoomRenderer* zoom_renderers(int32_t* count);

// The fastest renderer this processor can run.
const ZoomRenderer& zoom_renderer_fastest();

// The renderer whose whole pass is routine, or null for a routine that is
// not one of them (an embedder's own).
const ZoomRenderer* zoom_renderer_of(ZoomRoutine routine);

// The vector spans; call them only where the processor has the unit.
void zoom_render_span_sse41(uint32_t width, uint32_t height, const Pixel32* source, Pixel32* destination,
                            const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
                            const uint32_t* weights, std::size_t first, std::size_t end);
void zoom_render_span_avx2(uint32_t width, uint32_t height, const Pixel32* source, Pixel32* destination,
                           const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
                           const uint32_t* weights, std::size_t first, std::size_t end);

} // namespace zarn
