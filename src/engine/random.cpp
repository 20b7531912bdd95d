#include "engine/random.hpp"

#include "engine/memory.hpp"

namespace zarn {

namespace {
// Process-wide, as the plug-in has only one calling thread; 1 at load.
uint32_t standard_generator_state = 1;
} // namespace

void standard_seed(uint32_t seed) {
    standard_generator_state = seed;
}

int32_t standard_next() {
    return standard_step(standard_generator_state);
}

uint32_t standard_state() {
    return standard_generator_state;
}

RandomPool* random_pool_create(uint32_t seed) {
    RandomPool* pool = allocate_object<RandomPool>();
    if (pool == nullptr) {
        return nullptr;
    }
    standard_seed(seed);
    // Entries are written 1, 2, ..., 65535, 0 and the cursor ends at 1 again,
    // so the first draw returns entry 2.
    pool->cursor = 1;
    for (int32_t n = 0; n < kPoolSize; ++n) {
        const int32_t a = standard_next();
        const int32_t b = standard_next();
        pool->values[pool->cursor] = (a * 65536 + b) / 127;
        pool->cursor = static_cast<uint16_t>(pool->cursor + 1);
    }
    return pool;
}

void random_pool_destroy(RandomPool*& pool) {
    free_object(pool);
}

} // namespace zarn
