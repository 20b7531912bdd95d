/*
 * Checks the engine's random numbers against a second, separately written generator. One test
 * compares the raw sequence, one rebuilds the whole pool from its seed and compares entries, draw
 * order and final generator state, and one checks the range of bounded draws.
 */
#include "base/random.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace zarn {
namespace {

// The generator's rule, written out independently of the engine's code.
struct ReferenceGenerator {
    uint32_t state;
    // The unsigned product wraps modulo 2^32, which the rule relies on; bits 16..30 then give a
    // value from 0 to 32767.
    int32_t next() {
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>((state >> 16) & 0x7fff);
    }
};

TEST(StandardGenerator, FollowsTheLinearCongruentialRule) {
    StandardGenerator generator;
    EXPECT_EQ(generator.state, 1u); // as in a freshly loaded module
    standard_seed(generator, 1);
    // 1 * 214013 + 2531011 = 2745024, whose bits 16..30 are 41.
    EXPECT_EQ(standard_next(generator), 41);
    // Takes over the state left by the draw above, so both generators continue in step.
    ReferenceGenerator reference{generator.state};
    for (int i = 0; i < 1000; ++i) {
        const int32_t value = standard_next(generator);
        ASSERT_EQ(value, reference.next());
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
    }
}

// Frees the pool even when a failed ASSERT leaves the test early.
struct PoolDeleter {
    void operator()(RandomPool* pool) const { random_pool_destroy(pool); }
};

TEST(RandomPool, EntriesAreWrittenFromOneAndTheFirstDrawReturnsEntryTwo) {
    constexpr uint32_t seed = 12345;
    StandardGenerator generator;
    std::unique_ptr<RandomPool, PoolDeleter> pool(random_pool_create(seed, generator));
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->cursor, 1);

    ReferenceGenerator reference{seed};
    int32_t expected[kPoolSize];
    for (int32_t n = 0; n < kPoolSize; ++n) {
        const int32_t a = reference.next();
        const int32_t b = reference.next();
        // Each entry uses two draws, a before b. The largest sum, 32767 * 65536 + 32767 =
        // 2147450879, still fits int32_t, and divided by 127 gives the bound 16909062 below. The
        // index is one ahead of n, so the last pair lands in entry 0.
        expected[(n + 1) % kPoolSize] = (a * 65536 + b) / 127;
    }
    for (int32_t i = 0; i < kPoolSize; ++i) {
        ASSERT_EQ(pool->values[i], expected[i]) << "entry " << i;
        ASSERT_GE(pool->values[i], 0);
        ASSERT_LE(pool->values[i], 16909062);
    }
    // 65536 draws return entries 2, 3, ..., 65535, 0, 1; the next is entry 2 again.
    for (int32_t n = 0; n < kPoolSize; ++n) {
        ASSERT_EQ(random_next(*pool), expected[(n + 2) % kPoolSize]) << "draw " << n;
    }
    EXPECT_EQ(random_next(*pool), expected[2]);
    // The pool was filled from the generator it was given, which is left
    // where the filling ended.
    EXPECT_EQ(generator.state, reference.state);
}

TEST(RandomPool, RandomBelowOneIsAlwaysZeroAndBelowNStaysInRange) {
    StandardGenerator generator;
    std::unique_ptr<RandomPool, PoolDeleter> pool(random_pool_create(99, generator));
    ASSERT_NE(pool, nullptr);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(random_below(*pool, 1), 0);
        const int32_t value = random_below(*pool, 7);
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 7);
    }
}

} // namespace
} // namespace zarn
