// What the engine hands an effect, made by hand: a frame size, a random pool
// the test may write, the standard generator, a line routine and a sound
// state. Effects see nothing else, so this is all an effect test needs.
#pragma once

#include "base/draw.hpp"
#include "base/effect_context.hpp"
#include "base/memory.hpp"
#include "base/random.hpp"
#include "base/sound.hpp"

#include <cstdint>
#include <initializer_list>

namespace zarn::test {

class EffectFixture {
  public:
    // A pool of zeros until the test fills or scripts it.
    EffectFixture(int32_t width_, int32_t height_) : width(width_), height(height_) {
        random = allocate_object<RandomPool>();
    }
    ~EffectFixture() { free_object(random); }
    EffectFixture(const EffectFixture&) = delete;
    EffectFixture& operator=(const EffectFixture&) = delete;

    EffectContext context() {
        return EffectContext{width, height, width * height, random, &generator, line_routine, &sound};
    }

    // Fills the pool from seed as the engine does (seeding the generator too).
    void fill_pool(uint32_t seed) {
        free_object(random);
        random = random_pool_create(seed, generator);
    }

    uint16_t cursor() const { return random->cursor; }
    uint16_t draws_since(uint16_t before) const { return static_cast<uint16_t>(cursor() - before); }

    // The next draws return these values, in order.
    void queue(std::initializer_list<int32_t> values) { queue<std::initializer_list<int32_t>>(values); }
    template <typename Values> void queue(const Values& values) {
        auto at = cursor();
        for (int32_t value : values) {
            at = static_cast<uint16_t>(at + 1);
            random->values[at] = value;
        }
    }

    // Irregular values in the pool's range, like a real pool.
    void scramble(uint32_t seed) {
        for (int32_t& value : random->values) {
            seed = seed * 1103515245u + 12345u;
            value = static_cast<int32_t>((seed >> 8) % 16909063u);
        }
    }

    int32_t width;
    int32_t height;
    RandomPool* random = nullptr;
    StandardGenerator generator;
    LineRoutine line_routine = add_line;
    SoundState sound{};
};

} // namespace zarn::test
