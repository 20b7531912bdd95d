// The effects an engine owns, each held by its own type.
#pragma once

#include "base/effect.hpp"
#include "base/params.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>

namespace zarn {

// One owned state per listed effect. The list fixes the orders of their
// lives: the states are made in it, follow a new size in it and are freed in
// the reverse of it, and their parameter groups are published in it. Each
// effect is listed once, so its state is reached by its type.
template <Effect... Effects> class EffectSet {
  public:
    // The most groups the set publishes: one per effect.
    static constexpr std::size_t kGroupLimit = sizeof...(Effects);

    // Makes every state, in list order, stopping at the first that cannot be
    // made: then frees the states already made and returns false.
    bool create(const EffectContext& context) {
        const bool made = (hold<Effects>(owners_, Effects::create(context)) && ...);
        if (!made) {
            release();
        }
        return made;
    }

    // Follows the new frame size that context holds. What can fail comes
    // first: the effects that are remade get their fresh states, in list
    // order. Only when every one was made do they take the old states' places
    // (which are freed), and then the effects resized in place follow, in list
    // order. When memory runs out, the fresh states are freed, every effect
    // keeps the state it had, and it returns false.
    bool resize(const EffectContext& context) {
        Owners fresh;
        if (!(remake_one<Effects>(fresh, context) && ...)) {
            return false;
        }
        (take_remade<Effects>(fresh), ...);
        (resize_in_place<Effects>(context), ...);
        return true;
    }

    // Frees every state, in the reverse of list order (the reverse of their
    // making); the set is empty afterwards.
    void release() noexcept { release_first<sizeof...(Effects)>(); }

    // The state of effect E; the set must have been made.
    template <Effect E> typename E::State& get() const noexcept { return *std::get<Owner<E>>(owners_); }

    // Copies the groups of the effects that publish one into out, in list
    // order; returns how many (at most kGroupLimit). The copies share their
    // entries with the owners, so a value stored through either is seen by both.
    int32_t list_groups(ParamGroup* out) const noexcept {
        int32_t count = 0;
        (copy_group<Effects>(out, count), ...);
        return count;
    }

  private:
    template <Effect E> struct Destroy {
        void operator()(typename E::State* state) const noexcept { E::destroy(state); }
    };
    template <Effect E> using Owner = std::unique_ptr<typename E::State, Destroy<E>>;

    using Owners = std::tuple<Owner<Effects>...>;

    // Gives E's owner in owners the state made (null when it could not be);
    // true when there is one.
    template <Effect E> static bool hold(Owners& owners, typename E::State* made) noexcept {
        std::get<Owner<E>>(owners).reset(made);
        return made != nullptr;
    }

    template <Effect E> static bool remake_one(Owners& fresh, const EffectContext& context) {
        if constexpr (RemadeOnResize<E>) {
            return hold<E>(fresh, E::remake(context));
        } else {
            return true;
        }
    }

    template <Effect E> void take_remade(Owners& fresh) noexcept {
        if constexpr (RemadeOnResize<E>) {
            std::get<Owner<E>>(owners_) = std::move(std::get<Owner<E>>(fresh));
        }
    }

    // Frees the first n states, the last of them first.
    template <std::size_t n> void release_first() noexcept {
        if constexpr (n > 0) {
            std::get<n - 1>(owners_).reset();
            release_first<n - 1>();
        }
    }

    template <Effect E> void resize_in_place(const EffectContext& context) noexcept {
        if constexpr (ResizedInPlace<E>) {
            E::resize(get<E>(), context);
        }
    }

    template <Effect E> void copy_group(ParamGroup* out, int32_t& count) const noexcept {
        if (const ParamGroup* group = E::param_group(get<E>())) {
            out[count++] = *group;
        }
    }

    Owners owners_;
};

} // namespace zarn
