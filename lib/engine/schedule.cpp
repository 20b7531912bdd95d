/*
 * Holds the fixed scene table and the counters' starting values, and turns a drawn selection value
 * into a scene by a linear search of the engine's own copy of the table.
 */
#include "engine/schedule.hpp"

#include <bit>

namespace zarn {

namespace {

// Which layers each scene shows and the range of selection values (0..509)
// that picks it.
constexpr SceneEntry kScenes[kSceneCount] = {
    {1, 0, 0, 1, 0, 100},   {1, 0, 0, 0, 101, 140}, {1, 0, 0, 1, 141, 200}, {0, 1, 0, 1, 201, 260},
    {0, 1, 0, 1, 261, 330}, {0, 1, 1, 1, 331, 400}, {0, 0, 1, 0, 401, 450}, {0, 0, 1, 1, 451, 510},
};

} // namespace

void scene_table_init(SceneTable& table) {
    for (int32_t i = 0; i < kSceneCount; ++i) {
        table.scene_entries[i] = kScenes[i];
    }
    table.scene_count = kSceneCount;
    table.weight_total = 510;
}

void update_state_init(UpdateState& schedule) {
    schedule = UpdateState{};
    // Above 0 counts as a fractal already running, so the first change to a scene without it asks
    // for a fade-out of 100.
    schedule.ifs_step = 1;
    schedule.scope_period = 80;
    schedule.scope_countdown = 80;
    schedule.slow_keep = std::bit_cast<float>(0x3F777777u); // about 0.96666664
    schedule.base_transition_step = 127;
    schedule.transition_keep = 1.0f;
    schedule.transition_step = 127;
    schedule.sent_zoom_speed = 128;
}

// Both ends of a range count: 140 finds entry 1, 141 entry 2. Null when no range holds pick;
// choose_scene then keeps the current scene.
const SceneEntry* scene_lookup(const SceneTable& table, int32_t pick) {
    const SceneEntry* found = nullptr;
    for (int32_t i = 0; i < table.scene_count; ++i) {
        const SceneEntry& entry = table.scene_entries[i];
        if (entry.weight_low <= pick && pick <= entry.weight_high) {
            found = &entry;
        }
    }
    return found;
}

} // namespace zarn
