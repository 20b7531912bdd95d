#include "base/random.hpp"

#include "base/memory.hpp"

namespace zarn {

RandomPool* random_pool_create(uint32_t seed, StandardGenerator& generator) {
    RandomPool* pool = allocate_object<RandomPool>();
    if (pool == nullptr) {
        return nullptr;
    }
    standard_seed(generator, seed);
    // Entries are written 1, 2, ..., 65535, 0 and the cursor ends at 1 again,
    // so the first draw returns entry 2.
    pool->cursor = 1;
    for (int32_t n = 0; n < kPoolSize; ++n) {
        const int32_t a = standard_next(generator);
        const int32_t b = standard_next(generator);
        pool->values[pool->cursor] = (a * 65536 + b) / 127;
        pool->cursor = static_cast<uint16_t>(pool->cursor + 1);
    }
    return pool;
}

void random_pool_destroy(RandomPool*& pool) {
    free_object(pool);
}

} // namespace zarn
