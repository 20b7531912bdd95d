// Where each frame's audio comes from: a section of the source read by the
// library's frame clock (zarn.h), so a render draws the frames every other face
// draws from the same audio. Frame i of a section takes its window of samples
// from the clock's first sample of frame i, counted from the section's start.
// Everything is integer arithmetic, so a render is the same on every machine.
#pragma once

#include "common/options.hpp"

#include <zarn/zarn.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace zarn::cli {

struct SampleWindow {
    int64_t first = 0;  // index into the whole buffer
    uint32_t count = 0; // 1 .. ZARN_SAMPLE_WINDOW
};

class FrameTimeline {
  public:
    FrameTimeline(int64_t sample_rate, int32_t fps, int64_t first_sample, int64_t sample_count);

    int64_t sample_rate() const { return sample_rate_; }
    int32_t fps() const { return fps_; }
    int64_t first_sample() const { return first_sample_; }
    int64_t sample_count() const { return sample_count_; }
    int64_t frame_count() const;
    SampleWindow window(int64_t frame) const;
    // Samples of the section played before the frame is shown: ceil(frame x R / fps), at most all of them.
    int64_t samples_before(int64_t frame) const;
    // The frame on screen at a time counted from the section's start: floor(t x fps).
    int64_t frame_shown_at(Nanoseconds time) const;
    // The frame nearest to a time: round(t x fps), halves upward.
    int64_t frame_nearest(Nanoseconds time) const;
    // Ends the section after section_samples samples, when its source turns out
    // to end before the section would (the length of a file is learnt at its end).
    void end_section(int64_t section_samples) { sample_count_ = std::min(sample_count_, section_samples); }

    // The length of a section whose end is not known yet: it runs to the source's end.
    static constexpr int64_t open_end = int64_t{1} << 52;

  private:
    int64_t sample_rate_;
    int32_t fps_;
    int64_t first_sample_;
    int64_t sample_count_;
};

// The section chosen by --start and --duration in a source of total_samples at
// sample_rate (not known yet for a file being decoded): it begins at the first
// sample at or after start and ends before the first sample at or after
// start + duration (or at the end). A start past a known end, or an empty
// section, is a usage error naming source_name.
FrameTimeline select_section(std::optional<int64_t> total_samples, int64_t sample_rate, int32_t fps,
                             Nanoseconds start, std::optional<Nanoseconds> duration,
                             const std::string& source_name);

// ceil(a x b / c) and floor(a x b / c) for non-negative a, b and positive c, without overflow.
int64_t multiply_divide_ceil(int64_t a, int64_t b, int64_t c);
int64_t multiply_divide_floor(int64_t a, int64_t b, int64_t c);

} // namespace zarn::cli
