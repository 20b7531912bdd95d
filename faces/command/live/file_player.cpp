/*
 * Feeds the device from the file and works out which sample is at the speaker. fill records each
 * buffer in a short history, in device frames, file samples and played samples; heard_locked finds
 * the buffer now sounding there and converts the device position back. lock_ guards this state
 * between the threads, and heard_locked expects it to be held already, as a std::mutex cannot be
 * locked twice by one thread.
 */
#include "live/file_player.hpp"

#include "render/frame_timeline.hpp"

#include <algorithm>
#include <limits>

namespace zarn::cli {

FilePlayer::FilePlayer(PlayedSound& sound, int64_t device_buffer)
    : sound_(sound), device_buffer_(device_buffer) {}

void FilePlayer::fill(float* out, int64_t frames, Nanoseconds now) noexcept {
    const auto channels = static_cast<int64_t>(sound_.channel_count());
    const std::lock_guard<std::mutex> guard(lock_);
    Handed handed{device_total_, frames, read_position_, 0, played_total_, paused_};
    if (!paused_) {
        handed.file_count = sound_.copy_interleaved(read_position_, out, frames);
        read_position_ += handed.file_count;
        played_total_ += frames;
    }
    std::fill(out + handed.file_count * channels, out + frames * channels, 0.0f);
    history_[handed_count_ % history_size] = handed;
    ++handed_count_;
    device_total_ += frames;
    last_fill_ = now;
}

HeardPosition FilePlayer::heard_locked(Nanoseconds now) const {
    if (handed_count_ == 0) {
        return HeardPosition{read_position_, 0};
    }
    const Handed& last = history_[(handed_count_ - 1) % history_size];
    // Between two requests the device plays on at its rate; it cannot get
    // further than the end of the buffer before the last without asking again.
    const int64_t elapsed = std::max<Nanoseconds>(now - last_fill_, 0);
    const int64_t progress =
        std::min(multiply_divide_floor(elapsed, sound_.sample_rate(), nanoseconds_per_second), last.frames);
    // With device_buffer_ 2048 at 48000 Hz, a last buffer starting at 4096 and 10 ms gone by,
    // progress is 480 and heard is 2528: frame 480 of the buffer that starts at 2048. Right after
    // the first buffer heard is negative, and the clamp below makes the offset 0.
    const int64_t heard = last.device_first - device_buffer_ + progress;
    const size_t kept = std::min(handed_count_, history_size);
    const Handed* found = &history_[(handed_count_ - kept) % history_size];
    for (size_t back = 1; back <= kept; ++back) {
        const Handed& handed = history_[(handed_count_ - back) % history_size];
        if (handed.device_first <= heard) {
            found = &handed;
            break;
        }
    }
    const int64_t offset = std::clamp<int64_t>(heard - found->device_first, 0, found->frames);
    // The file position stops at the last sample copied, while played runs on through the silence,
    // except in a paused buffer.
    return HeardPosition{found->file_first + std::min(offset, found->file_count),
                         found->played_first + (found->paused ? 0 : offset)};
}

HeardPosition FilePlayer::heard_at(Nanoseconds now) const {
    const std::lock_guard<std::mutex> guard(lock_);
    return heard_locked(now);
}

bool FilePlayer::finished_at(Nanoseconds now) const {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::optional<int64_t> length = sound_.length();
    // Both tests are needed: after a seek back from the end, the old tail can still be what is
    // heard while read_position_ is already lower.
    return length && read_position_ >= *length && heard_locked(now).file_sample >= *length;
}

void FilePlayer::set_paused(bool paused) {
    const std::lock_guard<std::mutex> guard(lock_);
    paused_ = paused;
}

void FilePlayer::seek_by(int64_t offset, Nanoseconds now) {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::optional<int64_t> length = sound_.length();
    // Counts from the heard sample, since read_position_ is already ahead of it by what was handed
    // over and has not sounded yet.
    read_position_ = std::clamp<int64_t>(heard_locked(now).file_sample + offset, 0,
                                         length.value_or(std::numeric_limits<int64_t>::max()));
    sound_.reposition(read_position_);
}

Nanoseconds FilePlayer::last_fill_time() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return last_fill_;
}

} // namespace zarn::cli
