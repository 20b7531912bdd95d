// Random numbers: the standard 15-bit generator and the engine's pool.
#pragma once

#include <cstdint>

namespace zarn {

// The standard generator: a 15-bit linear congruential generator whose
// state is 1 when it starts, as in a freshly loaded module. Who owns it decides
// who shares it: the plug-in module gives all its engines one, an embedder's
// engine has its own.
struct StandardGenerator {
    uint32_t state = 1;
};

// One step of the standard generator on a state kept by the caller, so a
// long run of draws can keep it in a register and store it back once.
inline int32_t standard_step(uint32_t& state) {
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 0x7fffu);
}

inline void standard_seed(StandardGenerator& generator, uint32_t seed) {
    generator.state = seed;
}

inline int32_t standard_next(StandardGenerator& generator) { // 0 .. 32767
    return standard_step(generator.state);
}

// The state steps draws after state, in a few multiplications: rows computed
// on other threads start their draws exactly where the rows before them end.
inline uint32_t standard_jump(uint32_t state, uint64_t steps) {
    // Composes the affine steps x -> a x + c by squaring, modulo 2^32.
    uint32_t multiplier = 214013u;
    uint32_t increment = 2531011u;
    while (steps != 0) {
        if ((steps & 1u) != 0) {
            state = state * multiplier + increment;
        }
        increment = increment * (multiplier + 1u);
        multiplier = multiplier * multiplier;
        steps >>= 1;
    }
    return state;
}

inline constexpr int32_t kPoolSize = 65536;

// 65536 precomputed non-negative values and a 16-bit cursor.
struct RandomPool {
    int32_t values[kPoolSize];
    uint16_t cursor;
};

// Seeds the standard generator with seed and fills a new pool from it; null
// when memory runs out.
RandomPool* random_pool_create(uint32_t seed, StandardGenerator& generator);
void random_pool_destroy(RandomPool*& pool);

// Advances the cursor (wrapping from 65535 to 0) and returns the value there.
inline int32_t random_next(RandomPool& pool) {
    pool.cursor = static_cast<uint16_t>(pool.cursor + 1);
    return pool.values[pool.cursor];
}

// 0 .. n - 1 for n at least 1: the pool's values are never negative.
inline int32_t random_below(RandomPool& pool, int32_t n) {
    return random_next(pool) % n;
}

} // namespace zarn
