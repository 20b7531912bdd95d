/*
 * Counts, for each position, the frames taken whose image is not finished, by hanging a ticket on
 * each taken frame. The count falls once per ticket, either in finish or when MLT frees the ticket
 * with its frame, whichever comes first. The ticket also carries the start of its run, fixed at
 * the moment of taking, so later takes do not change it. One mutex guards the counts and the run
 * fields.
 */
#include "taken_frames.hpp"

#include <cstdio>
#include <new>

namespace zarn::mlt {

struct TakenFrames::Ticket {
    std::shared_ptr<TakenFrames> owner; // outlives the filter while its frames live
    int64_t position = 0;
    int64_t run_start = 0;
    // True while this ticket is counted in waiting_; finish clears it so that free_ticket does not
    // count down a second time.
    bool waiting = true;
};

std::shared_ptr<TakenFrames> TakenFrames::create() {
    try {
        return std::shared_ptr<TakenFrames>(new TakenFrames());
    } catch (...) {
        return nullptr;
    }
}

TakenFrames::TakenFrames() {
    char name[40];
    // The object's address in the name lets several filters hang their own tickets on one frame.
    std::snprintf(name, sizeof name, "_zarn_taken_%p", static_cast<void*>(this));
    property_ = name;
}

bool TakenFrames::take(mlt_frame frame) {
    auto* ticket = new (std::nothrow) Ticket();
    if (ticket == nullptr) {
        return false;
    }
    ticket->owner = shared_from_this();
    ticket->position = mlt_frame_original_position(frame);
    try {
        // Taking 10, 11, 11, 12 leaves the run start at 10; taking 50 next starts a run at 50.
        const std::lock_guard lock(mutex_);
        // The same frame again (a paused player) or the next: the same run.
        if (ticket->position != last_taken_ && ticket->position != last_taken_ + 1) {
            run_start_ = ticket->position;
        }
        last_taken_ = ticket->position;
        ticket->run_start = run_start_;
        ++waiting_[ticket->position];
    } catch (...) {
        // The count is the last step in the block that can throw, so this ticket was never counted
        // and is deleted directly, not through free_ticket.
        delete ticket;
        return false;
    }
    if (mlt_properties_set_data(MLT_FRAME_PROPERTIES(frame), property_.c_str(), ticket, 0, free_ticket,
                                nullptr) != 0) {
        // Here the ticket is counted, so free_ticket must undo that. It locks the mutex itself,
        // which is why the lock above has ended by now.
        free_ticket(ticket);
        return false;
    }
    return true;
}

TakenFrames::Ticket* TakenFrames::ticket_of(mlt_frame frame) const {
    return static_cast<Ticket*>(
        mlt_properties_get_data(MLT_FRAME_PROPERTIES(frame), property_.c_str(), nullptr));
}

int64_t TakenFrames::run_start(mlt_frame frame) const {
    const Ticket* ticket = ticket_of(frame);
    return ticket != nullptr ? ticket->run_start : mlt_frame_original_position(frame);
}

void TakenFrames::finish(mlt_frame frame) {
    Ticket* ticket = ticket_of(frame);
    if (ticket == nullptr) {
        return;
    }
    const std::lock_guard lock(mutex_);
    if (ticket->waiting) {
        ticket->waiting = false;
        forget(ticket->position);
    }
}

bool TakenFrames::waiting(int64_t position) const {
    const std::lock_guard lock(mutex_);
    return waiting_.count(position) != 0;
}

void TakenFrames::forget(int64_t position) {
    const auto found = waiting_.find(position);
    // An entry is erased at zero because waiting only tests whether the position is present.
    if (found != waiting_.end() && --found->second == 0) {
        waiting_.erase(found);
    }
}

void TakenFrames::free_ticket(void* data) {
    auto* ticket = static_cast<Ticket*>(data);
    if (ticket->waiting) {
        // This lock must end before the delete below: the ticket may hold the last reference to
        // the owner, and with it the mutex.
        const std::lock_guard lock(ticket->owner->mutex_);
        ticket->owner->forget(ticket->position);
    }
    delete ticket;
}

} // namespace zarn::mlt
