/*
 * Keeps a sliding stretch of decoded samples in memory, filled by one decoder thread and copied
 * out by the threads that play and draw. They share their state under lock_: base_ and filled_ say
 * which samples are held, reading_ how far playing has come, and seek_to_ asks for a jump.
 * copy_interleaved and reposition move reading_ and wake the decoder, which decodes into buffers
 * of its own unlocked, then appends the block under the lock.
 */
#include "live/playback_stream.hpp"

#include <algorithm>

namespace zarn::cli {
namespace {

// Samples decoded at a time, outside the lock.
constexpr int64_t decode_step = 4096;

} // namespace

// At 48000 samples a second this holds 200192 a channel: 48000 behind, 96000 ahead, the rest slack
// so that shifting is rare. planes_ has two entries, so the source must have one or two channels.
PlaybackStream::PlaybackStream(std::unique_ptr<SampleSource> source)
    : source_(std::move(source)), sample_rate_(source_->sample_rate()),
      channel_count_(source_->channel_count()), capacity_(4 * sample_rate_ + 2 * decode_step),
      behind_(sample_rate_), ahead_(2 * sample_rate_), base_(source_->position()), reading_(base_) {
    for (uint32_t c = 0; c < channel_count_; ++c) {
        planes_[c].resize(static_cast<size_t>(capacity_));
    }
    // Started last, as run() uses the planes sized above.
    decoder_ = std::thread([this] { run(); });
}

PlaybackStream::~PlaybackStream() {
    {
        // Set under the lock, so that the decoder cannot miss it between testing its condition and
        // going to sleep.
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The decoder may be waiting for bytes that never come (a FIFO's stalled writer).
    source_->abandon();
    decoder_.join();
}

int64_t PlaybackStream::copy_interleaved(int64_t first, float* out, int64_t frames) {
    int64_t count = 0;
    {
        const std::lock_guard guard(lock_);
        if (!seek_to_ && first >= base_) {
            // With 1000 to 4999 held, 512 frames asked from 4800 give 200; a start beyond the end
            // gives 0.
            count = std::clamp<int64_t>(base_ + filled_ - first, 0, frames);
            const auto channels = static_cast<int64_t>(channel_count_);
            for (uint32_t c = 0; c < channel_count_; ++c) {
                const float* from = planes_[c].data() + (first - base_);
                for (int64_t i = 0; i < count; ++i) {
                    out[i * channels + c] = from[i];
                }
            }
        }
        reading_ = first + count;
    }
    changed_.notify_one();
    return count;
}

int64_t PlaybackStream::copy_planes(int64_t first, float* const* planes, int64_t count) {
    // reading_ stays as it is: looking at samples must not steer the decoder.
    const std::lock_guard guard(lock_);
    if (seek_to_ || first < base_) {
        return 0;
    }
    count = std::clamp<int64_t>(base_ + filled_ - first, 0, count);
    for (uint32_t c = 0; c < channel_count_; ++c) {
        std::copy_n(planes_[c].data() + (first - base_), count, planes[c]);
    }
    return count;
}

void PlaybackStream::reposition(int64_t first) {
    {
        const std::lock_guard guard(lock_);
        reading_ = first;
        // Samples already held stay; anything else makes the decoder jump.
        if (first < base_ || first > base_ + filled_) {
            seek_to_ = first;
        }
    }
    changed_.notify_one();
}

std::optional<int64_t> PlaybackStream::length() const {
    const std::lock_guard guard(lock_);
    return length_;
}

void PlaybackStream::check() const {
    const std::lock_guard guard(lock_);
    if (error_) {
        std::rethrow_exception(error_);
    }
}

// Drops what lies further behind the reading place than the picture looks.
void PlaybackStream::make_room_locked() {
    const int64_t drop = std::clamp<int64_t>(reading_ - behind_ - base_, 0, filled_);
    // Shifts only when the next block would not fit: about once a second of steady playing, not
    // once a block.
    if (drop == 0 || filled_ + decode_step <= capacity_) {
        return;
    }
    for (uint32_t c = 0; c < channel_count_; ++c) {
        float* plane = planes_[c].data();
        std::copy(plane + drop, plane + filled_, plane);
    }
    base_ += drop;
    filled_ -= drop;
}

void PlaybackStream::run() {
    std::array<std::vector<float>, 2> decoded;
    for (uint32_t c = 0; c < channel_count_; ++c) {
        decoded[c].resize(static_cast<size_t>(decode_step));
    }
    float* targets[2] = {decoded[0].data(), channel_count_ > 1 ? decoded[1].data() : nullptr};
    std::unique_lock lock(lock_);
    for (;;) {
        // Tested with the lock held; room is made first because wanted depends on it.
        changed_.wait(lock, [this] {
            make_room_locked();
            const bool wanted =
                !ended_ && base_ + filled_ < reading_ + ahead_ && filled_ + decode_step <= capacity_;
            return stopping_ || seek_to_ || wanted;
        });
        if (stopping_) {
            return;
        }
        const std::optional<int64_t> seek = seek_to_;
        lock.unlock();
        int64_t count = 0;
        try {
            if (seek) {
                source_->seek(*seek);
            }
            count = source_->read(targets, decode_step);
        } catch (...) {
            lock.lock();
            error_ = std::current_exception();
            ended_ = true;
            continue;
        }
        lock.lock();
        if (seek) {
            if (seek_to_ != seek) {
                continue; // sought again meanwhile
            }
            seek_to_.reset();
            base_ = *seek;
            filled_ = 0;
            ended_ = false;
        }
        // If a seek was asked for during a plain read, this block still joins the old stretch, but
        // both copies return nothing until the jump replaces it.
        for (uint32_t c = 0; c < channel_count_; ++c) {
            std::copy_n(decoded[c].data(), count, planes_[c].data() + filled_);
        }
        filled_ += count;
        if (count == 0) {
            ended_ = true;
            length_ = source_->length();
        }
    }
}

} // namespace zarn::cli
