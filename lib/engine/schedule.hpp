// Scheduling records of the frame update: the scene table and the counters
// kept from frame to frame.
#pragma once

#include <cstdint>

namespace zarn {

struct SceneEntry {
    uint8_t ifs_on;
    uint8_t points_on;
    uint8_t tentacles_on;
    uint8_t scope_on;
    int32_t weight_low;
    int32_t weight_high;
};

inline constexpr int32_t kSceneCount = 8;

// The entry a new engine shows (the tentacles alone) until its first
// unlocked zarn changes the scene.
inline constexpr int32_t kOpeningScene = 6;

struct SceneTable {
    SceneEntry scene_entries[kSceneCount];
    int32_t scene_count;
    int32_t weight_total;
};

struct UpdateState {
    int32_t change_lock;
    int32_t ifs_step;
    int32_t ifs_fade_out;
    int32_t ifs_fade_in;
    int32_t settings_age;
    int32_t scope_period;
    int32_t scope_countdown;
    float slow_keep;
    int32_t base_transition_step;
    float transition_keep;
    int32_t transition_step;
    int32_t scene_pick;
    int32_t scene_hold;
    int32_t sent_zoom_speed;
};

void scene_table_init(SceneTable& table);
void update_state_init(UpdateState& schedule);

// The entry whose weight range holds pick (the last one, should ranges overlap).
const SceneEntry* scene_lookup(const SceneTable& table, int32_t pick);

} // namespace zarn
