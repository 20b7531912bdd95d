// What the engine asks of every effect it owns.
#pragma once

#include "base/effect_context.hpp"
#include "base/params.hpp"

#include <concepts>

namespace zarn {

// An effect names its state record, makes it (null when memory runs out, so
// that engine creation can fail as a whole) and frees it, and says which
// parameter group it publishes (null for none). How and when it draws is not
// part of this shape: only the frame update knows the order of a frame, and it
// calls the effect's own routines with the arguments each one needs.
template <typename E>
concept Effect = requires(const EffectContext& context, typename E::State* state) {
    { E::create(context) } -> std::same_as<typename E::State*>;
    E::destroy(state);
    { E::param_group(*state) } -> std::same_as<ParamGroup*>;
};

// Beyond that shape, an effect whose state depends on the frame size says how
// it follows a new size, in either or both of two ways (EffectSet::resize
// calls them; an effect that needs neither has neither):
// - E::remake(context): a state made afresh for the new size, null when memory
//   runs out. It takes the old state's place only once every effect has what
//   the new size needs, so a resize that runs out of memory changes nothing.
// - E::resize(state, context): the state adjusted to the new size in place.
//   It cannot fail, so it must not allocate.
template <typename E>
concept RemadeOnResize = Effect<E> && requires(const EffectContext& context) {
    { E::remake(context) } -> std::same_as<typename E::State*>;
};

template <typename E>
concept ResizedInPlace = Effect<E> && requires(const EffectContext& context, typename E::State& state) {
    E::resize(state, context);
};

// An effect's record in that shape, from its state type, its two routines and
// the member that holds its group (none when left out).
template <typename S, S* (*Create)(const EffectContext&), void (*Destroy)(S*), ParamGroup S::*Group = nullptr>
struct EffectOf {
    using State = S;
    static S* create(const EffectContext& context) { return Create(context); }
    static void destroy(S* state) { Destroy(state); }
    static ParamGroup* param_group(S& state) {
        if constexpr (Group == nullptr) {
            return nullptr;
        } else {
            return &(state.*Group);
        }
    }
};

} // namespace zarn
