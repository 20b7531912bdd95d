// Random numbers: the process-wide 15-bit generator and the engine's pool.
#pragma once

#include <cstdint>

namespace zarn {

// The standard generator shared by the whole process: a 15-bit linear
// congruential generator whose state is 1 when the module is loaded.
void standard_seed(uint32_t seed);
int32_t standard_next(); // 0 .. 32767
uint32_t standard_state();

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
