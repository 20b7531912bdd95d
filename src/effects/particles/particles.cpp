// Placeholder until the effect lands: it draws nothing.
#include "effects/particles/particles.hpp"

namespace zarn {

static void placeholder_setup(EffectSlot*, EngineState*) {}
static void placeholder_release(EffectSlot*) {}

void particles_slot_init(EffectSlot* slot) {
    slot->setup = placeholder_setup;
    slot->release = placeholder_release;
    slot->render = empty_operation;
}

} // namespace zarn
