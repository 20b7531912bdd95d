// Random numbers: the process-wide 15-bit generator and the engine's pool.
#pragma once

#include <cstdint>

namespace zarn {

// The standard generator shared by the whole process: a 15-bit linear
// congruential generator whose state is 1 when the module is loaded.
void standard_seed(uint32_t seed);
int32_t standard_next(); // 0 .. 32767
uint32_t standard_state();

// One step of the standard generator on a state kept by the caller, so a
// long run of draws can keep it in a register and store it back once.
inline int32_t standard_step(uint32_t& state) {
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 0x7fffu);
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
RandomPool* random_pool_create(uint32_t seed);
void random_pool_destroy(RandomPool*& pool);

inline int32_t random_pool_next(RandomPool& pool) {
    pool.cursor = static_cast<uint16_t>(pool.cursor + 1);
    return pool.values[pool.cursor];
}

} // namespace zarn
