/*
 * Checks that a worker pool splits a pass into bands, runs each band once and returns only when
 * all have finished. The callback counts its calls in a Record shared by the threads, and the
 * caller reads those counts after each pass. The last test checks band_start, the arithmetic that
 * divides rows among bands.
 */
#include "base/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zarn {
namespace {

// Bands write here from several threads at once, hence the atomics; caller is plain because it is
// set before the first pass and only read after that.
struct Record {
    std::atomic<int32_t> runs[kMaxThreads];
    std::atomic<int32_t> seen_count{0};
    std::thread::id caller;
    std::atomic<bool> band0_on_caller{false};
};

void record_band(void* context, int32_t band, int32_t band_count) {
    auto* record = static_cast<Record*>(context);
    record->runs[band].fetch_add(1);
    record->seen_count.store(band_count);
    if (band == 0) {
        record->band0_on_caller.store(std::this_thread::get_id() == record->caller);
    }
}

TEST(WorkerPool, CreateTakesTwoToTheMostThreads) {
    for (const int32_t refused : {-1, 0, 1, kMaxThreads + 1}) {
        EXPECT_EQ(worker_pool_create(refused), nullptr) << refused;
    }
    WorkerPool* pool = worker_pool_create(kMaxThreads);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(worker_pool_threads(pool), kMaxThreads);
    worker_pool_destroy(pool);
    worker_pool_destroy(nullptr);
    // No pool counts as one thread, the caller itself, which is why the next test can pass null
    // for its one-thread case.
    EXPECT_EQ(worker_pool_threads(nullptr), 1);
}

// Every pass runs each band exactly once, band 0 on the caller, and returns
// only when all are done; many passes in a row reuse the same threads.
TEST(WorkerPool, RunsEveryBandOncePerPass) {
    for (const int32_t threads : {1, 2, 3, 8}) {
        WorkerPool* pool = threads > 1 ? worker_pool_create(threads) : nullptr;
        Record record{};
        record.caller = std::this_thread::get_id();
        constexpr int32_t kPasses = 500;
        for (int32_t pass = 0; pass < kPasses; ++pass) {
            worker_pool_run(pool, record_band, &record);
            // An exact count after each pass catches a band that was skipped as well as one that
            // ran twice.
            ASSERT_EQ(record.runs[0].load(), pass + 1) << threads << " threads";
            ASSERT_EQ(record.runs[threads - 1].load(), pass + 1)
                << "the last band finished before the return";
        }
        EXPECT_EQ(record.seen_count.load(), threads);
        EXPECT_TRUE(record.band0_on_caller.load());
        // Bands past the thread count must never have been started.
        for (int32_t band = threads; band < kMaxThreads; ++band) {
            EXPECT_EQ(record.runs[band].load(), 0);
        }
        worker_pool_destroy(pool);
    }
}

TEST(WorkerPool, BandsCoverTheRowsInOrderWithoutGaps) {
    for (const int64_t rows : {0, 1, 2, 7, 1080}) {
        for (const int32_t bands : {1, 2, 3, 64}) {
            EXPECT_EQ(band_start(rows, 0, bands), 0);
            EXPECT_EQ(band_start(rows, bands, bands), rows);
            for (int32_t band = 0; band < bands; ++band) {
                // A band ends where the next one starts, so sizes of at least 0 rule out overlap.
                // Seven rows in three bands give sizes of 2 or 3; one row in 64 bands leaves 63 of
                // them empty.
                const int64_t size = band_start(rows, band + 1, bands) - band_start(rows, band, bands);
                EXPECT_GE(size, rows / bands);
                EXPECT_LE(size, rows / bands + 1);
            }
        }
    }
}

} // namespace
} // namespace zarn
