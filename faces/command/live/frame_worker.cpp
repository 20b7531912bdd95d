/*
 * Passes one job at a time to a thread that draws it, and the result back, through fields guarded
 * by lock_. Calls go in pairs, submit then wait; one condition variable serves both directions,
 * and pending_, done_ and quit_ tell each waiter whether a wake-up is meant for it.
 */
#include "live/frame_worker.hpp"

#include "common/command_error.hpp"
#include "common/engine_handle.hpp"

#include <chrono>

namespace zarn::cli {

FrameWorker::FrameWorker(zarn_engine* engine, FrameSize size)
    : engine_(engine), size_(size), thread_([this] { work(); }) {}

FrameWorker::~FrameWorker() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void FrameWorker::submit(const FrameJob& job) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        job_ = job;
        pending_ = true;
        done_ = false;
    }
    has_job_ = true;
    changed_.notify_all();
}

FrameResult FrameWorker::wait() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return done_; });
    // Both flags are cleared before fail, so that after an error no job counts as in hand.
    has_job_ = false;
    done_ = false;
    if (failed_) {
        fail("the engine could not draw a frame at " + size_text(job_.size));
    }
    return result_;
}

void FrameWorker::work() {
    std::unique_lock<std::mutex> guard(lock_);
    while (true) {
        changed_.wait(guard, [this] { return pending_ || quit_; });
        // quit_ is tested before the job, so one submitted but not yet taken is dropped, while one
        // being drawn is finished first.
        if (quit_) {
            return;
        }
        const FrameJob job = job_;
        pending_ = false;
        // Drawing runs unlocked on a copy of the job, so lock_ does not hold up the other thread
        // meanwhile.
        guard.unlock();

        const auto start = std::chrono::steady_clock::now();
        FrameResult result;
        bool failed = false;
        const bool same_size = job.size.width == size_.width && job.size.height == size_.height;
        // A refused resize is not a failure: drawn stays false, size_ keeps its old value and wait
        // returns normally. A failed render is what makes wait fail.
        if (same_size || zarn_resize(engine_, job.size.width, job.size.height) == ZARN_OK) {
            size_ = job.size;
            failed = zarn_render(engine_, job.audio.channels, job.audio.channel_count, job.audio.sample_count,
                                 job.forced_mode, job.out) != ZARN_OK;
            result.drawn = !failed;
            if (result.drawn && job.read_sound) {
                result.sound = read_sound(engine_);
            }
        }
        result.engine_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

        guard.lock();
        result_ = result;
        failed_ = failed;
        done_ = true;
        changed_.notify_all();
    }
}

} // namespace zarn::cli
