// The zoom filter as the engine sees it: its slot, the per-frame step and the
// renderer installed as zoom_routine.
#pragma once

#include "effects/zoom/zoom_field.hpp"
#include "engine/engine.hpp"

#include <cstdint>

namespace zarn {

void zoom_slot_init(EffectSlot* slot);

// The slot's operations: setup makes the state (slot->state stays null when
// memory runs out), release frees it with its fields.
void zoom_setup(EffectSlot* slot, EngineState* engine);
void zoom_release(EffectSlot* slot);

// Fills the 256 packed bilinear weights, indexed by fx * 16 + fy.
void zoom_weights_build(uint32_t* weights);

// Re-samples source into destination through the blend of the old and the new
// zoom field. settings is null on frames that send nothing new.
void zoom_step(EngineState* engine, Pixel32* source, Pixel32* destination, const ZoomSettings* settings,
               int32_t width, int32_t height, int32_t transition_step, float transition_keep);

// The plain renderer: bilinear re-sampling through the blended field.
void zoom_render(uint32_t width, uint32_t height, Pixel32* source, Pixel32* destination,
                 const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
                 const uint32_t* weights);

} // namespace zarn
