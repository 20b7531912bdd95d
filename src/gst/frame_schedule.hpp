// Which samples of a stream go into which video frame, in integers only, so
// that the element draws the frames the zarn command draws from the same
// audio: frame i is drawn from the samples starting at floor(i x R / fps) of
// the stream, at most 512 of them, and a stream of S samples lasts
// ceil(S x fps / R) frames. fps is a fraction num/den, as in GStreamer caps.
#pragma once

#include <cstdint>

namespace zarn::gst {

class FrameSchedule {
  public:
    static constexpr uint32_t samples_per_frame = 512;

    FrameSchedule() = default;
    FrameSchedule(int64_t sample_rate, int32_t fps_num, int32_t fps_den);

    bool valid() const { return sample_rate_ > 0 && fps_num_ > 0 && fps_den_ > 0; }
    // The first sample of frame i: floor(i x R x den / num).
    int64_t first_sample(int64_t frame) const;
    // Frames a stream of sample_count samples lasts: ceil(S x num / (R x den)).
    int64_t frame_count(int64_t sample_count) const;
    // The frame's start, counted from the stream's first sample: i x den / num seconds, in nanoseconds.
    uint64_t frame_time(int64_t frame) const;
    // The samples that span a duration, to the nearest sample (halves upward).
    int64_t samples_in(uint64_t nanoseconds) const;

  private:
    int64_t sample_rate_ = 0;
    int32_t fps_num_ = 0;
    int32_t fps_den_ = 0;
};

} // namespace zarn::gst
