// The zoom filter as the engine sees it: its state, the per-frame step and the
// renderer installed as zoom_routine.
#pragma once

#include "base/effect.hpp"
#include "base/effect_context.hpp"
#include "base/params.hpp"
#include "effects/zoom/zoom_field.hpp"
#include "effects/zoom/zoom_render.hpp"

#include <cstddef>
#include <cstdint>

namespace zarn {

// A new filter state with its "Zoom Filter" group (its fields come with the
// first step), or null when memory runs out.
ZoomEffectState* zoom_create(const EffectContext& context);
void zoom_destroy(ZoomEffectState* state); // frees the fields too; null is ignored

// Fills the 256 packed bilinear weights, indexed by fx * 16 + fy.
void zoom_weights_build(uint32_t* weights);

// Re-samples source into destination through the blend of the old and the new
// zoom field, with routine (the engine's zoom_routine). settings is null on
// frames that send nothing new.
void zoom_step(ZoomEffectState& state, const EffectContext& context, ZoomRoutine routine, Pixel32* source,
               Pixel32* destination, const ZoomSettings* settings, int32_t width, int32_t height,
               int32_t transition_step, float transition_keep);

// Shares the field computation and the renderer's pixels among the threads
// of workers (null: the calling thread alone). The pool stays the caller's
// and must outlive its use; frames are the same whatever the threads.
void zoom_use_workers(ZoomEffectState& state, WorkerPool* workers);

// The zoom as the engine owns it.
using ZoomEffect = EffectOf<ZoomEffectState, zoom_create, zoom_destroy, &ZoomEffectState::param_group>;

} // namespace zarn
