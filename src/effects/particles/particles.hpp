// Particle fireworks launched on zarns.
#pragma once

#include "engine/engine.hpp"

namespace zarn {

void particles_slot_init(EffectSlot* slot);

} // namespace zarn
