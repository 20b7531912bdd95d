// A few persistent threads that share one pass of a frame by bands of rows.
// The threads are started once, when an embedder asks for them, and then wait
// for work: running a pass starts no thread and allocates nothing.
#pragma once

#include <cstdint>

namespace zarn {

struct WorkerPool;

// band runs from 0 to band_count - 1; band 0 always runs on the caller's thread.
using BandJob = void (*)(void* context, int32_t band, int32_t band_count);

// The most threads a pool takes; more would only queue for the same cores.
inline constexpr int32_t kMaxThreads = 64;

// A pool of thread_count threads in all, the caller's included, so it starts
// thread_count - 1 workers. Null when thread_count is outside 2 ..
// kMaxThreads, or when memory or threads run out (nothing is left running).
WorkerPool* worker_pool_create(int32_t thread_count) noexcept;

// Stops and joins the workers and frees the pool; null is ignored.
void worker_pool_destroy(WorkerPool* pool) noexcept;

// Threads that share a pass: 1 for no pool.
int32_t worker_pool_threads(const WorkerPool* pool) noexcept;

// Runs job once for every band, one band per thread, and returns when all
// are done. Without a pool the caller runs the single band 0 of 1.
void worker_pool_run(WorkerPool* pool, BandJob job, void* context) noexcept;

// The first of the rows of band out of band_count that split rows as evenly
// as possible; band_count gives the end of the last band.
inline int64_t band_start(int64_t rows, int32_t band, int32_t band_count) {
    return rows * band / band_count;
}

} // namespace zarn
