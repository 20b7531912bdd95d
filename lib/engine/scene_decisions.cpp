// The scene decision on a zarn: which layers show, and the fades and scope
// countdown that a change of scene asks for.
#include "engine/scene_decisions.hpp"

namespace zarn {

namespace {

void choose_scene(EngineState* engine) {
    UpdateState& s = engine->schedule;
    if (s.scene_hold > 0) {
        --s.scene_hold;
    } else if (random_below(engine, 3) != 0) {
        s.scene_pick = random_below(engine, engine->scenes.weight_total);
        s.scene_hold = 3;
    }
    if (const SceneEntry* scene = scene_lookup(engine->scenes, s.scene_pick)) {
        engine->current_scene = scene;
    }
}

void request_ifs_and_scope(EngineState* engine) {
    UpdateState& s = engine->schedule;
    const SceneEntry& scene = *engine->current_scene;
    if (scene.ifs_on != 0 && s.ifs_step <= 0) {
        s.ifs_fade_in = 5;
        s.ifs_step = 11;
    }
    if (scene.ifs_on == 0 && s.ifs_step > 0 && s.ifs_fade_out <= 0) {
        s.ifs_fade_out = 100;
    }
    if (scene.scope_on == 0) {
        s.scope_countdown = s.scope_period;
    }
}

} // namespace

void change_scene(EngineState* engine) {
    choose_scene(engine);
    request_ifs_and_scope(engine);
}

} // namespace zarn
