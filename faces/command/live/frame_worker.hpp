// Draws engine frames on a thread of its own, so that the window can show one
// frame (and wait for the display) while the engine draws the next: on a
// machine with two cores the picture then keeps the pace of the slower of the
// two instead of their sum.
#pragma once

#include "common/options.hpp"
#include "live/sound_log.hpp"
#include "live/sound_source.hpp"

#include <zarn/zarn.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace zarn::cli {

struct FrameJob {
    FrameAudio audio;        // read only while the job runs
    int32_t forced_mode = 0; // 0, or 1..10 as the host's force-mode button
    FrameSize size;          // the engine is resized to this first
    uint32_t* out = nullptr; // size.width x size.height pixels
    bool read_sound = false; // fill FrameResult::sound
};

struct FrameResult {
    bool drawn = false;     // false: the engine could not take the size, so nothing was drawn
    double engine_ms = 0.0; // time of the resize and the frame
    SoundReading sound;     // the engine's analysis of the frame, when asked for
};

class FrameWorker {
  public:
    // engine is at size; only this worker touches it until it is destroyed.
    FrameWorker(zarn_engine* engine, FrameSize size);
    // Lets the job in hand finish and ends the thread.
    ~FrameWorker();
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    // Starts a job; there must be none in hand.
    void submit(const FrameJob& job);
    bool has_job() const { return has_job_; }
    // Waits for the job in hand and returns its result; fails when the engine
    // could not draw.
    FrameResult wait();

  private:
    void work();

    zarn_engine* const engine_;
    FrameSize size_; // the engine's, known to the worker thread only
    std::mutex lock_;
    std::condition_variable changed_;
    FrameJob job_;
    FrameResult result_;
    bool has_job_ = false; // on the window's thread: submitted and not yet waited for
    bool pending_ = false; // under lock_: a job for the worker
    bool done_ = false;    // under lock_: its result is ready
    bool failed_ = false;
    bool quit_ = false;
    std::thread thread_; // last: starts once everything above is ready
};

} // namespace zarn::cli
