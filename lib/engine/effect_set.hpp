// The effects an engine owns, each held by its own type.
#pragma once

#include "base/effect.hpp"
#include "base/params.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>

namespace zarn {

// One owned state per listed effect. The list fixes two orders: the states
// are made in it and their parameter groups are published in it. Each effect
// is listed once, so its state is reached by its type.
template <Effect... Effects> class EffectSet {
  public:
    // The most groups the set publishes: one per effect.
    static constexpr std::size_t kGroupLimit = sizeof...(Effects);

    // Makes every state, in list order. When memory runs out, frees the states
    // already made and returns false.
    bool create(const EffectContext& context) {
        const bool made = (create_one<Effects>(context) && ...);
        if (!made) {
            release();
        }
        return made;
    }

    // Frees every state; the set is empty afterwards.
    void release() noexcept {
        std::apply([](auto&... owners) { (owners.reset(), ...); }, owners_);
    }

    // The state of effect E; the set must have been made.
    template <Effect E> typename E::State& get() const noexcept { return *std::get<Owner<E>>(owners_); }

    // Hands E a state made elsewhere in place of its present one, which is freed.
    template <Effect E> void replace(typename E::State* fresh) noexcept {
        std::get<Owner<E>>(owners_).reset(fresh);
    }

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

    template <Effect E> bool create_one(const EffectContext& context) {
        std::get<Owner<E>>(owners_).reset(E::create(context));
        return std::get<Owner<E>>(owners_) != nullptr;
    }

    template <Effect E> void copy_group(ParamGroup* out, int32_t& count) const noexcept {
        if (const ParamGroup* group = E::param_group(get<E>())) {
            out[count++] = *group;
        }
    }

    std::tuple<Owner<Effects>...> owners_;
};

} // namespace zarn
