// The bright flash: the final pass from the composed frame to the output,
// brightened by a level that jumps on zarns and decays afterwards.
#pragma once

#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace zarn {

struct FlashState {
    Param brightness;
    Param intensity;
    Param factor;
    ParamGroup param_group;
};

void flash_slot_init(EffectSlot* slot);

// The slot's operations. setup leaves slot->state null when memory runs out.
void flash_setup(EffectSlot* slot, EngineState* engine);
void flash_release(EffectSlot* slot);
void flash_render(EffectSlot* slot, Pixel32* source, Pixel32* destination, EngineState* engine);

} // namespace zarn
