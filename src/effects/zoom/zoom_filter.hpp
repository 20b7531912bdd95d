// The zoom filter as the engine sees it: its slot, the per-frame step and the
// renderer installed as zoom_routine.
#pragma once

#include "base/effect_context.hpp"
#include "base/params.hpp"
#include "effects/zoom/zoom_field.hpp"
#include "effects/zoom/zoom_render_simd.hpp"

#include <cstddef>
#include <cstdint>

namespace zarn {

// The slot's operations (the engine stores them in its zoom slot; its render
// is empty_operation, as the frame update calls zoom_step directly): setup makes the state (slot->state stays
// null when memory runs out), release frees it with its fields.
void zoom_setup(EffectSlot* slot, const EffectContext& context);
void zoom_release(EffectSlot* slot);

// Fills the 256 packed bilinear weights, indexed by fx * 16 + fy.
void zoom_weights_build(uint32_t* weights);

// Re-samples source into destination through the blend of the old and the new
// zoom field, with routine (the engine's zoom_routine). settings is null on
// frames that send nothing new.
void zoom_step(EffectSlot& slot, const EffectContext& context, ZoomRoutine routine, Pixel32* source,
               Pixel32* destination, const ZoomSettings* settings, int32_t width, int32_t height,
               int32_t transition_step, float transition_keep);

// Shares the field computation and the renderer's pixels among the threads
// of workers (null: the calling thread alone). The pool stays the caller's
// and must outlive its use; frames are the same whatever the threads.
void zoom_use_workers(EffectSlot& slot, WorkerPool* workers);

// A renderer's whole pass shared by rows among the threads of workers: the
// corners are cleared first, then each thread renders its band of rows with
// span from the same source, so every pixel gets the bytes one thread would
// give it.
void zoom_render_shared(WorkerPool* workers, ZoomSpanRoutine span, uint32_t width, uint32_t height,
                        Pixel32* source, Pixel32* destination, const FieldEntry* from_field,
                        const FieldEntry* to_field, int32_t transition, const uint32_t* weights);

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

} // namespace zarn
