// Where the command's sound comes from: samples read in order, from the start
// or from any sample, at the source's own rate and in its first two channels.
// A file is decoded a little at a time (AudioDecoder); the demo track is made
// in memory (MemorySource). Whoever reads keeps only the stretch it needs, so
// the cost of a render follows the part rendered, not the file's length.
#pragma once

#include "sound/audio_buffer.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace zarn::cli {

// Samples of one or two channels, valid as long as whoever
// handed them out says.
struct SampleSpan {
    const float* planes[2] = {nullptr, nullptr};
    uint32_t channel_count = 0;
    int64_t count = 0;
};

class SampleSource {
  public:
    virtual ~SampleSource() = default;

    virtual int64_t sample_rate() const = 0;
    virtual uint32_t channel_count() const = 0; // 1 or 2

    // Writes the next samples, at most max_count of each channel, to planes[0]
    // (and planes[1] for two channels). Returns how many; 0 only at the end.
    virtual int64_t read(float* const* planes, int64_t max_count) = 0;
    // Makes the next read start at sample first, counted as a read from the
    // very start counts them: the samples are the same either way. A first
    // past the end leaves the source at its end.
    virtual void seek(int64_t first) = 0;
    // The sample the next read starts at.
    virtual int64_t position() const = 0;
    // The number of samples, once the end has been reached (or is known for certain).
    virtual std::optional<int64_t> length() const = 0;
    // The length the source expects, for progress only: may be a guess, 0 when unknown.
    virtual double expected_seconds() const = 0;
    // For a reader that gives up on the source while another thread reads
    // it: ends, from any thread, a read that waits for bytes (a FIFO whose
    // writer has stalled), which then fails; the source reads nothing more.
    virtual void abandon() {}
};

// A track already in memory.
class MemorySource final : public SampleSource {
  public:
    explicit MemorySource(AudioBuffer audio) : audio_(std::move(audio)) {}

    int64_t sample_rate() const override { return audio_.sample_rate; }
    uint32_t channel_count() const override { return audio_.channel_count; }
    int64_t read(float* const* planes, int64_t max_count) override {
        const int64_t count = std::clamp<int64_t>(audio_.sample_count() - position_, 0, max_count);
        for (uint32_t c = 0; c < audio_.channel_count; ++c) {
            const float* from = audio_.planes[c].data() + position_;
            std::copy(from, from + count, planes[c]);
        }
        position_ += count;
        return count;
    }
    void seek(int64_t first) override { position_ = std::clamp<int64_t>(first, 0, audio_.sample_count()); }
    int64_t position() const override { return position_; }
    std::optional<int64_t> length() const override { return audio_.sample_count(); }
    double expected_seconds() const override { return audio_.duration_seconds(); }

  private:
    AudioBuffer audio_;
    int64_t position_ = 0;
};

} // namespace zarn::cli
