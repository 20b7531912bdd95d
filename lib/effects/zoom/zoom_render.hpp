// The zoom renderer: re-samples the previous frame through the blend of the
// old and the new field with the packed bilinear weights. A plain version and
// faster ones for the vector units of x86-64 processors and of WebAssembly, byte-identical to it,
// behind one interface; the choice among them is made at run time from what
// the processor has.
#pragma once

#include "base/worker_pool.hpp"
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

// Fraction transition / 65536 of the way from one position to the other,
// rounded down; taken in 64 bits so no difference of positions can overflow.
inline int64_t zoom_blend_position(int32_t from, int32_t to, int32_t transition) {
    return from + ((static_cast<int64_t>(to) - from) * transition >> 16);
}

// The plain renderer: bilinear re-sampling through the blended field.
void zoom_render(uint32_t width, uint32_t height, Pixel32* source, Pixel32* destination,
                 const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
                 const uint32_t* weights);

// The renderer's two steps, so that the pixels can be shared out: the four
// corner pixels of the source set to 0, then destination pixels first to
// end - 1 (indices in the whole frame) rendered from that source.
void zoom_clear_corners(uint32_t width, uint32_t height, Pixel32* source);
void zoom_render_span(uint32_t width, uint32_t height, const Pixel32* source, Pixel32* destination,
                      const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
                      const uint32_t* weights, std::size_t first, std::size_t end);

// A renderer's whole pass shared by rows among the threads of workers: the
// corners are cleared first, then each thread renders its band of rows with
// span from the same source, so every pixel gets the bytes one thread would
// give it.
void zoom_render_shared(WorkerPool* workers, ZoomSpanRoutine span, uint32_t width, uint32_t height,
                        Pixel32* source, Pixel32* destination, const FieldEntry* from_field,
                        const FieldEntry* to_field, int32_t transition, const uint32_t* weights);

// The vector spans; call them only where the processor has the unit.
void zoom_render_span_sse41(uint32_t width, uint32_t height, const Pixel32* source, Pixel32* destination,
                            const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
                            const uint32_t* weights, std::size_t first, std::size_t end);
void zoom_render_span_avx2(uint32_t width, uint32_t height, const Pixel32* source, Pixel32* destination,
                           const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
                           const uint32_t* weights, std::size_t first, std::size_t end);
// The AVX-512 span computes the four weights of a pixel instead of reading
// them from weights: it takes the table to be zoom_weights_build's, the one
// the engine always passes.
void zoom_render_span_avx512(uint32_t width, uint32_t height, const Pixel32* source, Pixel32* destination,
                             const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
                             const uint32_t* weights, std::size_t first, std::size_t end);
// WebAssembly's 128-bit vectors: only in a build with -msimd128.
void zoom_render_span_wasm(uint32_t width, uint32_t height, const Pixel32* source, Pixel32* destination,
                           const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
                           const uint32_t* weights, std::size_t first, std::size_t end);

} // namespace zarn
