/*
 * Runs one job at a time across a fixed set of threads, the caller taking band 0 and each worker
 * its own band. A run stores the job, raises the generation and wakes the workers; the last worker
 * to finish wakes the caller. One lock guards this hand-off, but the job runs outside it. Runs on
 * one pool must not overlap, since a second would overwrite the job and the pending count.
 */
#include "base/worker_pool.hpp"

#include "base/memory.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace zarn {

struct WorkerPool {
    std::mutex lock;
    std::condition_variable work_ready;
    std::condition_variable work_done;
    BandJob job = nullptr;
    void* context = nullptr;
    uint64_t generation = 0; // counts the passes handed out
    int32_t pending = 0;     // workers still busy with the current pass
    bool stopping = false;
    int32_t thread_count = 1;
    int32_t started = 0;
    std::thread workers[kMaxThreads - 1];
};

namespace {

void worker_loop(WorkerPool* pool, int32_t band) {
    // Starting from 0 lets a worker that reaches the wait late still see pass 1 and do its band.
    uint64_t seen = 0;
    for (;;) {
        BandJob job = nullptr;
        void* context = nullptr;
        {
            std::unique_lock<std::mutex> hold(pool->lock);
            pool->work_ready.wait(hold, [&] { return pool->stopping || pool->generation != seen; });
            if (pool->stopping) {
                return;
            }
            seen = pool->generation;
            job = pool->job;
            context = pool->context;
        }
        job(context, band, pool->thread_count);
        std::lock_guard<std::mutex> hold(pool->lock);
        if (--pool->pending == 0) {
            pool->work_done.notify_one();
        }
    }
}

void stop_workers(WorkerPool* pool) noexcept {
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->stopping = true;
    }
    pool->work_ready.notify_all();
    // Joins only threads that exist: if the third of four workers fails to start, started is 2,
    // and joining an empty slot would throw inside a noexcept function.
    for (int32_t i = 0; i < pool->started; ++i) {
        pool->workers[i].join();
    }
    pool->started = 0;
}

} // namespace

WorkerPool* worker_pool_create(int32_t thread_count) noexcept {
    if (thread_count < 2 || thread_count > kMaxThreads) {
        return nullptr;
    }
    WorkerPool* pool = allocate_object<WorkerPool>();
    if (pool == nullptr) {
        return nullptr;
    }
    // Set before any thread starts, because workers read it without the lock.
    pool->thread_count = thread_count;
    try {
        for (int32_t band = 1; band < thread_count; ++band) {
            pool->workers[band - 1] = std::thread(worker_loop, pool, band);
            ++pool->started;
        }
    } catch (...) {
        // The system refused a thread: a pool that cannot run every band
        // is no pool at all.
        stop_workers(pool);
        free_object(pool);
        return nullptr;
    }
    return pool;
}

void worker_pool_destroy(WorkerPool* pool) noexcept {
    if (pool == nullptr) {
        return;
    }
    stop_workers(pool);
    free_object(pool);
}

int32_t worker_pool_threads(const WorkerPool* pool) noexcept {
    return pool != nullptr ? pool->thread_count : 1;
}

void worker_pool_run(WorkerPool* pool, BandJob job, void* context) noexcept {
    if (pool == nullptr) {
        job(context, 0, 1);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->job = job;
        pool->context = context;
        pool->pending = pool->thread_count - 1;
        ++pool->generation;
    }
    pool->work_ready.notify_all();
    job(context, 0, pool->thread_count);
    std::unique_lock<std::mutex> hold(pool->lock);
    // Returning earlier could end the life of a context a worker still uses; the predicate also
    // covers workers that finished before this wait.
    pool->work_done.wait(hold, [&] { return pool->pending == 0; });
}

} // namespace zarn
