/*
 * Puts the operations of five effects into the one shape a slot holds and publishes their
 * parameter groups. An init function stores function pointers in a slot; when setup or render is
 * later called with the engine, an adapter makes an effect context from it and passes that on.
 * Registration enters the slot in the engine's table, and the call for the last index builds the
 * group list. By then the other slots must be registered and set up, or their groups are left out.
 */
#include "engine/effect_slots.hpp"

#include "base/memory.hpp"
#include "effects/flash/flash.hpp"
#include "effects/ifs/ifs_layer.hpp"
#include "effects/particles/particles.hpp"
#include "effects/tentacles/tentacles.hpp"
#include "effects/zoom/zoom_filter.hpp"
#include "engine/engine.hpp"

namespace zarn {

namespace {

// The slot's record fixes the shape of its operations; each effect takes the
// context it needs instead of the whole engine, and these adapters make one.
template <void (*Setup)(EffectSlot*, const EffectContext&)>
void setup_with_context(EffectSlot* slot, EngineState* engine) {
    Setup(slot, effect_context(engine));
}

template <void (*Render)(EffectSlot*, Pixel32*, Pixel32*, const EffectContext&)>
void render_with_context(EffectSlot* slot, Pixel32* first, Pixel32* second, EngineState* engine) {
    Render(slot, first, second, effect_context(engine));
}

// The scene's tentacle flag is read at the call, so a change of scene shows at the next render.
void tentacles_render(EffectSlot* slot, Pixel32* first, Pixel32* second, EngineState* engine) {
    tentacle_layer_render(slot, first, second, effect_context(engine), engine->current_scene->tentacles_on);
}

void ifs_render(EffectSlot* slot, Pixel32* source, Pixel32* destination, EngineState* engine) {
    ifs_layer_render(slot, source, destination, effect_context(engine), engine->schedule.ifs_step,
                     engine->shared->ifs_colour);
}

void fill_slot(EffectSlot* slot, void (*setup)(EffectSlot*, EngineState*), void (*release)(EffectSlot*),
               void (*render)(EffectSlot*, Pixel32*, Pixel32*, EngineState*)) {
    slot->setup = setup;
    slot->release = release;
    slot->render = render;
    // effect_register skips a slot whose param_group is null, so one registered before its setup
    // publishes nothing.
    slot->state = nullptr;
    slot->param_group = nullptr;
}

} // namespace

void particles_slot_init(EffectSlot* slot) {
    fill_slot(slot, setup_with_context<particles_setup>, particles_release,
              render_with_context<particles_render>);
}

void zoom_slot_init(EffectSlot* slot) {
    // Zoom has no drawing of its own through the slot; the render pointer is still filled, so it
    // can be called like the others.
    fill_slot(slot, setup_with_context<zoom_setup>, zoom_release, empty_operation);
}

void tentacle_slot_init(EffectSlot* slot) {
    fill_slot(slot, setup_with_context<tentacle_layer_setup>, tentacle_layer_release, tentacles_render);
}

void flash_slot_init(EffectSlot* slot) {
    fill_slot(slot, setup_with_context<flash_setup>, flash_release, render_with_context<flash_render>);
}

void ifs_slot_init(EffectSlot* slot) {
    fill_slot(slot, setup_with_context<ifs_layer_setup>, ifs_layer_release, ifs_render);
}

bool effect_register(EngineState* engine, int32_t index, EffectSlot* slot) {
    engine->effects[index] = slot;
    if (index != engine->effect_count - 1) {
        return true;
    }
    // Starts at 1 for the "Sound" entry. With five effects of which three have a group, four
    // entries are allocated.
    int32_t groups = 1;
    for (int32_t i = 0; i < engine->effect_count; ++i) {
        if (engine->effects[i] != nullptr && engine->effects[i]->param_group != nullptr) {
            ++groups;
        }
    }
    engine->param_groups = allocate_array<ParamGroup>(static_cast<std::size_t>(groups));
    if (engine->param_groups == nullptr) {
        return false;
    }
    // The "Sound" group always comes first; the effects follow from the last
    // registered to the first.
    engine->param_groups[0] = engine->audio.param_group;
    int32_t copied = 1;
    // Uses the same test as the counting loop above, so copied cannot pass the allocated length.
    for (int32_t i = engine->effect_count - 1; i >= 0; --i) {
        if (engine->effects[i] != nullptr && engine->effects[i]->param_group != nullptr) {
            engine->param_groups[copied++] = *engine->effects[i]->param_group;
        }
    }
    engine->param_group_count = copied;
    return true;
}

void effects_use_workers(EngineState* engine, WorkerPool* workers) {
    zoom_use_workers(engine->zoom_effect, workers);
    flash_use_workers(engine->flash_effect, workers);
}

} // namespace zarn
