// A file's sound for playing: decoded on a thread of its own a couple of
// seconds ahead of where the device reads, into a stretch of memory that
// slides along, so a track of any length plays at once and in little memory.
// The device's audio thread and the window's thread copy out of it and never
// wait on the decoder; a seek moves the decoder, and sound follows as soon as
// the first samples at the new place are decoded.
#pragma once

#include "sound/sample_source.hpp"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zarn::cli {

// What a player reads: a file's samples by their place in it.
class PlayedSound {
  public:
    virtual ~PlayedSound() = default;
    virtual int64_t sample_rate() const = 0;
    virtual uint32_t channel_count() const = 0;
    // Copies samples first, first + 1, ... interleaved to out, at most frames;
    // returns how many, fewer at the end or while the samples are not ready.
    // Tells the decoder that playing goes on from there.
    virtual int64_t copy_interleaved(int64_t first, float* out, int64_t frames) = 0;
    // Playing jumps to first: the samples there are wanted next.
    virtual void reposition(int64_t first) = 0;
    // The number of samples, once the end has been decoded.
    virtual std::optional<int64_t> length() const = 0;
};

class PlaybackStream final : public PlayedSound {
  public:
    explicit PlaybackStream(std::unique_ptr<SampleSource> source);
    ~PlaybackStream() override;
    PlaybackStream(const PlaybackStream&) = delete;
    PlaybackStream& operator=(const PlaybackStream&) = delete;

    int64_t sample_rate() const override { return sample_rate_; }
    uint32_t channel_count() const override { return channel_count_; }
    int64_t copy_interleaved(int64_t first, float* out, int64_t frames) override;
    void reposition(int64_t first) override;
    std::optional<int64_t> length() const override;

    // Copies up to count samples from first on to planes, if they are held;
    // returns how many. For the picture, which looks near where the sound is.
    int64_t copy_planes(int64_t first, float* const* planes, int64_t count);
    // Throws what stopped the decoder (a file gone while seeking, say), if anything did.
    void check() const;

  private:
    void run();
    void make_room_locked();

    std::unique_ptr<SampleSource> source_;
    const int64_t sample_rate_;
    const uint32_t channel_count_;
    const int64_t capacity_; // samples held at most
    const int64_t behind_;   // kept before the place playing reads, for the picture
    const int64_t ahead_;    // decoded beyond it

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::array<std::vector<float>, 2> planes_;
    int64_t base_ = 0;   // the sample at planes_[c][0]
    int64_t filled_ = 0; // samples held from base_ on
    int64_t reading_ = 0;
    std::optional<int64_t> seek_to_;
    std::optional<int64_t> length_;
    bool ended_ = false;
    bool stopping_ = false;
    std::exception_ptr error_;
    std::thread decoder_;
};

} // namespace zarn::cli
