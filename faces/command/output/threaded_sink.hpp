// Runs another sink on a worker thread behind a small queue of frame copies
// (the pixels and the sound heard with them), so that encoding one frame
// overlaps rendering the next.
#pragma once

#include "output/frame_sink.hpp"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zarn::cli {

class ThreadedSink final : public FrameSink {
  public:
    // depth frames of pixel_count pixels are allocated here, once.
    ThreadedSink(std::unique_ptr<FrameSink> inner, size_t pixel_count, size_t depth = 3);
    ~ThreadedSink() override;
    ThreadedSink(const ThreadedSink&) = delete;
    ThreadedSink& operator=(const ThreadedSink&) = delete;

    bool wants(int64_t frame) const override { return inner_->wants(frame); }
    // Blocks while the queue is full; throws the worker's error, if it had one.
    void write_frame(const uint32_t* pixels, int64_t frame, const SampleSpan& heard) override;
    void finish() override;

  private:
    struct QueuedFrame {
        std::vector<uint32_t> pixels;
        int64_t frame = 0;
        std::array<std::vector<float>, 2> sound;
        SampleSpan heard; // points into sound
    };

    void run();
    void stop_worker(bool discard_queue);

    std::unique_ptr<FrameSink> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QueuedFrame> queued_;
    std::vector<QueuedFrame> free_;
    bool closing_ = false;
    bool discard_ = false;
    std::exception_ptr error_;
    std::thread worker_;
};

} // namespace zarn::cli
