// The engine's effect slots: each effect's operations in the shape a slot
// holds, and the registration that publishes their parameter groups.
#pragma once

#include "base/params.hpp"

#include <cstdint>

namespace zarn {

struct EngineState;
struct WorkerPool;

// Fill a slot with its effect's operations; state and param_group are null
// until setup.
void particles_slot_init(EffectSlot* slot);
void zoom_slot_init(EffectSlot* slot);
void tentacle_slot_init(EffectSlot* slot);
void flash_slot_init(EffectSlot* slot);
void ifs_slot_init(EffectSlot* slot);

// Enters a set-up slot as entry index of the engine's effects; the last index
// also builds the flattened param_groups list. Returns false only when that
// list cannot be allocated.
bool effect_register(EngineState* engine, int32_t index, EffectSlot* slot);

// The effects that share their work among threads: the zoom and the flash.
void effects_use_workers(EngineState* engine, WorkerPool* workers);

} // namespace zarn
