// Effects that exist only for the tests, made as an effect folder would make
// one: each writes every call of its hooks into one shared log, so a test of
// an EffectSet sees which hooks ran, in which order and at which size. Any
// hook that makes a state can be told to refuse, as it would when memory runs
// out. The log is a fixed array: it allocates nothing, so it also works under
// the fault-injecting allocator.
#pragma once

#include "base/effect.hpp"
#include "base/memory.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace zarn::test {

enum class Hook { SetUp, Remake, Resize, TearDown };

struct HookCall {
    int32_t effect;
    Hook hook;
    int32_t width; // of the context handed to the hook, or of the state torn down

    bool operator==(const HookCall&) const = default;
};

struct HookLog {
    std::array<HookCall, 32> calls{};
    int32_t count = 0;
    // The effect whose hook of this kind makes no state (-1: none refuses).
    int32_t refusing_effect = -1;
    Hook refused_hook = Hook::SetUp;

    void clear() { *this = HookLog{}; }
    void add(HookCall call) {
        if (count < static_cast<int32_t>(calls.size())) {
            calls[static_cast<std::size_t>(count++)] = call;
        }
    }
    std::vector<HookCall> list() const { return {calls.begin(), calls.begin() + count}; }
};

inline HookLog hook_log;

template <int32_t Id> struct CountingState { int32_t width; };

// Resized in place, or (Remade) made afresh at a new size instead.
template <int32_t Id, bool Remade = false> struct CountingEffect {
    using State = CountingState<Id>;

    static State* create(const EffectContext& context) { return make(Hook::SetUp, context); }

    static void destroy(State* state) {
        if (state != nullptr) {
            hook_log.add({Id, Hook::TearDown, state->width});
            free_object(state);
        }
    }

    static ParamGroup* param_group(State& /*state*/) { return nullptr; }

    static void resize(State& state, const EffectContext& context) requires(!Remade) {
        hook_log.add({Id, Hook::Resize, context.width});
        state.width = context.width;
    }

    static State* remake(const EffectContext& context) requires Remade { return make(Hook::Remake, context); }

  private:
    static State* make(Hook hook, const EffectContext& context) {
        hook_log.add({Id, hook, context.width});
        if (hook_log.refusing_effect == Id && hook_log.refused_hook == hook) {
            return nullptr;
        }
        State* state = allocate_object<State>();
        if (state != nullptr) {
            state->width = context.width;
        }
        return state;
    }
};

} // namespace zarn::test
