// The IFS layer: plots the traced fractal with a pulsing, walking colour.
#pragma once

#include "engine/engine.hpp"

namespace zarn {

void ifs_slot_init(EffectSlot* slot);

} // namespace zarn
