/*
 * Passes frames to another sink on a worker thread, through a fixed set of buffers that cycle
 * between a free list and a queue. write_frame copies into a free buffer and queues it; run writes
 * the queued buffers to the inner sink in order and gives them back. One mutex and one condition
 * variable cover both lists, the closing flags and the error a failed write leaves for the caller.
 */
#include "output/threaded_sink.hpp"

#include <algorithm>

namespace zarn::cli {

ThreadedSink::ThreadedSink(std::unique_ptr<FrameSink> inner, size_t pixel_count, size_t depth)
    : inner_(std::move(inner)) {
    for (size_t i = 0; i < depth; ++i) {
        free_.emplace_back().pixels.resize(pixel_count);
    }
    worker_ = std::thread([this] { run(); });
}

ThreadedSink::~ThreadedSink() {
    stop_worker(true);
}

// A second call finds nothing to join, as when the destructor follows finish(). Without
// discard_queue the worker writes what is queued before it ends.
void ThreadedSink::stop_worker(bool discard_queue) {
    if (!worker_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        discard_ = discard_ || discard_queue;
    }
    changed_.notify_all();
    worker_.join();
}

void ThreadedSink::write_frame(const uint32_t* pixels, int64_t frame, const SampleSpan& heard) {
    QueuedFrame item;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !free_.empty() || error_; });
        // Tested even when a buffer is free: the worker has ended, so nothing would write the
        // frame.
        if (error_) {
            std::rethrow_exception(error_);
        }
        item = std::move(free_.back());
        free_.pop_back();
    }
    std::copy(pixels, pixels + item.pixels.size(), item.pixels.begin());
    item.frame = frame;
    item.heard = heard;
    for (uint32_t c = 0; c < heard.channel_count; ++c) {
        // Grows to the longest a frame hears within the first frames, then stays.
        item.sound[c].assign(heard.planes[c], heard.planes[c] + heard.count);
        // Moving the item through the queue keeps the vectors' storage, so these pointers stay
        // good.
        item.heard.planes[c] = item.sound[c].data();
    }
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(item));
    }
    changed_.notify_all();
}

void ThreadedSink::finish() {
    stop_worker(false);
    // The worker is joined by now, so error_ is read without the mutex.
    if (error_) {
        std::rethrow_exception(error_);
    }
    inner_->finish();
}

void ThreadedSink::run() {
    for (;;) {
        QueuedFrame item;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !queued_.empty() || closing_; });
            if (queued_.empty() || discard_) {
                return;
            }
            item = std::move(queued_.front());
            queued_.pop_front();
        }
        try {
            inner_->write_frame(item.pixels.data(), item.frame, item.heard);
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            free_.push_back(std::move(item));
        }
        changed_.notify_all();
    }
}

} // namespace zarn::cli
