// An effect that exists only for the tests: the smallest thing an engine can
// own, made the way every effect folder makes its own. It counts its living
// states, so a test sees every state freed exactly once.
#pragma once

#include "base/effect.hpp"
#include "base/memory.hpp"
#include "base/params.hpp"

#include <cstdint>

namespace zarn::test {

struct DummyState {
    Param level;
    ParamGroup group;
};

inline int32_t dummy_states_alive = 0;

inline DummyState* dummy_create(const EffectContext& /*context*/) {
    DummyState* state = allocate_object<DummyState>();
    if (state == nullptr) {
        return nullptr;
    }
    if (!param_group_init(&state->group, "Dummy", 1)) {
        free_object(state);
        return nullptr;
    }
    state->group.entries[0] = param_int(&state->level, "Level");
    ++dummy_states_alive;
    return state;
}

inline void dummy_destroy(DummyState* state) {
    if (state == nullptr) {
        return;
    }
    param_group_free(&state->group);
    free_object(state);
    --dummy_states_alive;
}

using DummyEffect = EffectOf<DummyState, dummy_create, dummy_destroy, &DummyState::group>;

} // namespace zarn::test
