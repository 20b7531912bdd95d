/*
 * Keeps a sliding stretch of samples and cuts it into frame windows. Positions count samples from
 * the start of the timeline, and base_ ties position 0 to a VLC time. append adds at the end and
 * catch_up bounds the backlog; the reader calls frame_ready, then take_frame, with skip_to before
 * them when it runs late. Each move of next_frame_ lets discard_before drop what no later frame
 * needs. There is no lock here, so callers on different threads must take turns.
 */
#include "frame_feed.hpp"

#include <algorithm>

namespace zarn::vlc {

FrameFeed::FrameFeed(int32_t rate, uint32_t block_channels, int32_t fps_num, int32_t fps_den)
    : rate_(rate), fps_num_(fps_num), fps_den_(fps_den), block_channels_(std::max(block_channels, 1u)),
      channels_(std::min(block_channels_, 2u)) {}

int64_t FrameFeed::first_sample(int64_t frame) const {
    return zarn_frame_first_sample(rate_, fps_num_, fps_den_, frame);
}

void FrameFeed::reset() {
    restart(-1);
}

void FrameFeed::restart(int64_t pts) {
    base_ = pts;
    next_frame_ = 0;
    first_ = 0;
    start_ = 0;
    for (std::vector<float>& plane : planes_) {
        plane.clear();
    }
}

void FrameFeed::append(const float* interleaved, size_t count, int64_t pts) {
    if (base_ < 0) {
        restart(pts);
    } else if (pts >= 0) {
        // At 48000 Hz with 48000 samples in and base_ 0, 1000000 is expected: a block at 1030000
        // is joined on, one at 1050000 restarts. A negative pts on a running timeline is taken as
        // following on.
        const int64_t expected = base_ + end() * 1000000 / rate_;
        if (pts < expected - tolerance_us || pts > expected + tolerance_us) {
            restart(pts);
        }
    }
    for (uint32_t c = 0; c < channels_; ++c) {
        std::vector<float>& plane = planes_[c];
        const size_t old_size = plane.size();
        plane.resize(old_size + count);
        for (size_t i = 0; i < count; ++i) {
            plane[old_size + i] = interleaved[i * block_channels_ + c];
        }
    }
    catch_up();
}

void FrameFeed::catch_up() {
    // At 48000 Hz, a next frame starting more than 192000 samples before the end jumps to one
    // within the last 48000.
    const int64_t most = int64_t{most_seconds_behind} * rate_;
    if (end() - first_sample(next_frame_) <= most) {
        return;
    }
    // The first frame whose samples start within the last second.
    next_frame_ = std::max(next_frame_, zarn_frame_count(rate_, fps_num_, fps_den_, end() - rate_));
    discard_before(first_sample(next_frame_));
}

bool FrameFeed::frame_ready(bool draining) const {
    if (base_ < 0) {
        return false;
    }
    const int64_t available = end() - first_sample(next_frame_);
    return available >= ZARN_SAMPLE_WINDOW || (draining && available > 0);
}

void FrameFeed::take_frame(bool draining, FrameWindow& window) {
    const int64_t first = first_sample(next_frame_);
    const int64_t available = end() - first;
    window.count = static_cast<uint32_t>(std::clamp<int64_t>(available, 0, ZARN_SAMPLE_WINDOW));
    // A partial window is given out only when draining; otherwise the count is 0, though the frame
    // is still used up.
    if (!draining && window.count < ZARN_SAMPLE_WINDOW) {
        window.count = 0;
    }
    window.channels = channels_;
    for (uint32_t c = 0; c < channels_; ++c) {
        const float* from = planes_[c].data() + start_ + static_cast<size_t>(first - first_);
        std::copy(from, from + window.count, window.samples[c].begin());
    }
    window.index = next_frame_;
    window.date = base_ + zarn_frame_time_ns(fps_num_, fps_den_, next_frame_) / 1000;
    next_frame_ += 1;
    // Drops only up to the next frame's start, as windows overlap when frames are closer together
    // than a window is long.
    discard_before(first_sample(next_frame_));
}

void FrameFeed::skip_to(int64_t date, bool draining) {
    if (base_ < 0 || date <= base_) {
        return;
    }
    // The first frame whose time, in whole microseconds as take_frame dates
    // it, is date or later: the frame on screen at date or the one after it.
    const int64_t time_ns = (date - base_) * 1000;
    // The library's answer is only a starting point; the loops below step to the exact frame. At
    // 60 fps, 16667 microseconds after base_ gives frame 2, since frame 1 is dated 16666.
    int64_t frame = std::max<int64_t>(zarn_frame_at_time_ns(fps_num_, fps_den_, time_ns), 0);
    while (zarn_frame_time_ns(fps_num_, fps_den_, frame) < time_ns) {
        ++frame;
    }
    while (frame > 0 && zarn_frame_time_ns(fps_num_, fps_den_, frame - 1) >= time_ns) {
        --frame;
    }
    // A frame is complete when its start is below this: with exactly one window stored it is 1, so
    // only a frame at position 0 counts. With no complete frame latest is -1 and nothing moves.
    const int64_t complete = draining ? end() : end() - ZARN_SAMPLE_WINDOW + 1;
    const int64_t latest = zarn_frame_count(rate_, fps_num_, fps_den_, std::max<int64_t>(complete, 0)) - 1;
    frame = std::min(frame, latest);
    if (frame > next_frame_) {
        next_frame_ = frame;
        discard_before(first_sample(next_frame_));
    }
}

void FrameFeed::discard_before(int64_t position) {
    // The next frame may start beyond the samples stored, so the drop stops at the end.
    const int64_t drop = std::min(position, end()) - first_;
    if (drop <= 0) {
        return;
    }
    start_ += static_cast<size_t>(drop);
    first_ += drop;
    // Moving the kept samples down only once the dropped part outweighs them
    // keeps the cost per sample constant.
    if (start_ > planes_[0].size() / 2) {
        for (uint32_t c = 0; c < channels_; ++c) {
            planes_[c].erase(planes_[c].begin(), planes_[c].begin() + static_cast<std::ptrdiff_t>(start_));
        }
        // first_ stays as it is, because the samples moved in memory but not on the timeline.
        start_ = 0;
    }
}

} // namespace zarn::vlc
