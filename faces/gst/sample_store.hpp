// The stream's samples that frames still need, as one or two float planes at
// full scale +-1.0, indexed by their position in the stream (0 is the stream's
// first sample since the last reset). Interleaved F32LE and S16LE come in;
// S16 is scaled by 1/32768 as the command's decoder does, so both give the
// engine the same floats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarn::gst {

enum class SampleFormat { f32, s16 };

class SampleStore {
  public:
    void reset(uint32_t channel_count);
    // Appends frame_count interleaved frames of channel_count channels (1 or 2).
    void append(const void* interleaved, SampleFormat format, size_t frame_count);
    void append_silence(int64_t count);
    // Forgets every sample before stream position `position`.
    void discard_before(int64_t position);
    // Numbers the samples afresh: the one at `position` becomes 0.
    void renumber(int64_t position) { first_ -= position; }

    uint32_t channel_count() const { return channel_count_; }
    int64_t end() const { return first_ + static_cast<int64_t>(planes_[0].size() - start_); }
    // Channel c from stream position `position`, which must not be discarded yet.
    const float* channel(uint32_t c, int64_t position) const;

  private:
    uint32_t channel_count_ = 1;
    int64_t first_ = 0; // stream position of planes_[*][start_]
    size_t start_ = 0;  // samples before it are discarded but not yet moved out
    std::array<std::vector<float>, 2> planes_;
};

} // namespace zarn::gst
