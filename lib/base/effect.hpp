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
