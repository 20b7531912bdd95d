// The frames a consumer has taken from a filter and not yet asked the image
// of. A consumer takes its frames in order on one thread, then has their
// images made, on worker threads in any order when it renders in parallel,
// or never for a frame it drops. What it took tells the filter which frames
// may still be asked for, and where the run of frames it is taking started.
#pragma once

#include <framework/mlt.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zarn::mlt {

class TakenFrames : public std::enable_shared_from_this<TakenFrames> {
  public:
    static std::shared_ptr<TakenFrames> create();

    // Notes that the consumer took `frame` (in the order it takes them) and
    // ties a ticket to it, which MLT frees with the frame; returns false when
    // there was no memory for it.
    bool take(mlt_frame frame);
    // The first frame of the frame's run: the frame the consumer took first
    // after its last jump (an in point, a seek), or the frame itself when it
    // was never taken.
    int64_t run_start(mlt_frame frame) const;
    // The frame's image is made: it waits no more.
    void finish(mlt_frame frame);
    // Whether a frame of this position was taken and is still waiting.
    bool waiting(int64_t position) const;

  private:
    struct Ticket;
    TakenFrames();
    Ticket* ticket_of(mlt_frame frame) const;
    static void free_ticket(void* ticket);
    void forget(int64_t position); // the lock held

    std::string property_; // the ticket's name on a frame: of this filter alone
    mutable std::mutex mutex_;
    std::map<int64_t, int32_t> waiting_; // position: how many of its frames wait
    int64_t last_taken_ = -2;
    int64_t run_start_ = 0;
};

} // namespace zarn::mlt
