// The samples a render reads, kept as a short sliding stretch of the source:
// each frame's window of samples (ZARN_SAMPLE_WINDOW at most), and the samples
// played while the frame is shown (which the video's sound track takes). A
// render moves only forward, so the stretch holds about a second whatever the
// file's length.
#pragma once

#include "render/frame_timeline.hpp"
#include "sound/sample_source.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn::cli {

// A stretch of a source's samples in memory that slides forward as it is read.
class SampleStretch {
  public:
    // capacity: the most samples a span may ask for, and the memory kept.
    SampleStretch(SampleSource& source, int64_t capacity);

    // Samples first .. first + count - 1 (count at most the capacity), fewer
    // only at the source's end. Reading backwards, or further ahead than the
    // stretch has room for, seeks the source.
    SampleSpan span(int64_t first, int64_t count);

  private:
    SampleSource& source_;
    int64_t capacity_;
    std::array<std::vector<float>, 2> planes_;
    int64_t base_ = 0;   // the sample at planes_[c][0]
    int64_t filled_ = 0; // samples held from base_ on
};

struct FrameSound {
    SampleSpan window; // what the frame is drawn from
    SampleSpan heard;  // the section's samples played while the frame is shown
};

// The samples of each frame of a section of a source, in frame order.
class SectionAudio {
  public:
    // source_name names the source in messages. Both must outlive this.
    // warm_start_frames: for a section that begins in the first frame of the
    // source, frames 0 .. warm_start_frames - 1 of a render of the whole
    // source are asked first (whole_render_window); their samples are kept,
    // so that the section then begins at the source's start again without a
    // seek back, which a FIFO could not make.
    SectionAudio(SampleSource& source, FrameTimeline& timeline, std::string source_name,
                 int64_t warm_start_frames = 0);

    // Frame `frame`'s samples, or nothing once the section has ended (its
    // length, learnt then, is set on the timeline). Frames come in order.
    // A section that ends before its first frame is a usage error.
    std::optional<FrameSound> frame_sound(int64_t frame);

    // The window of frame `frame` of a render of the whole source, for a
    // frame that warms the engine before the section (--preroll): asked in
    // order and before the section's frames, it reads the source forward
    // from the first of them, so no more is held than for the section (and
    // the warm start's frames). Empty past the source's end.
    SampleSpan whole_render_window(int64_t frame);

  private:
    SampleSource& source_;
    FrameTimeline& timeline_;
    std::string source_name_;
    SampleStretch stretch_;
};

// Enough for one frame's window and the samples heard during it, twice over,
// and a second more so that the decoder's reads are not tiny; and, for a warm
// start, every sample that its frames' windows read.
int64_t section_stretch_capacity(int64_t sample_rate, int32_t fps, int64_t warm_start_frames = 0);

} // namespace zarn::cli
