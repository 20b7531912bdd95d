// The samples that frames still need, and the frame clock over them: the
// filter appends every block of interleaved floats VLC plays, stamped with
// VLC's time; the drawing thread takes the frames the library's clock makes
// of them, each with its window of up to ZARN_SAMPLE_WINDOW samples a channel
// and the VLC time it is shown at. No VLC here, so it is tested on its own.
#pragma once

#include <zarn/zarn.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarn::vlc {

struct FrameWindow {
    std::array<std::array<float, ZARN_SAMPLE_WINDOW>, 2> samples{};
    uint32_t channels = 0;
    uint32_t count = 0; // samples a channel
    int64_t index = 0;  // the frame's number since the timeline started
    int64_t date = 0;   // VLC time it is shown at, microseconds
};

class FrameFeed {
  public:
    // Blocks of block_channels interleaved channels at rate; the first two
    // channels (VLC's front left and right) are kept. Frames at fps_num/fps_den.
    FrameFeed(int32_t rate, uint32_t block_channels, int32_t fps_num, int32_t fps_den);

    // Forgets every sample: the next block starts the timeline again (a seek).
    void reset();
    // Appends count frames of samples, the first shown at VLC time pts
    // (microseconds). A block whose time strays from where the stored samples
    // end by more than the tolerance starts the timeline again at its time.
    void append(const float* interleaved, size_t count, int64_t pts);
    // The next frame has all its samples, or when draining (the stream ended) any.
    bool frame_ready(bool draining) const;
    // Copies the next frame's window into window and moves on to the frame after.
    // Only when frame_ready(draining).
    void take_frame(bool draining, FrameWindow& window);
    // Skips the frames shown before VLC time date: the next frame becomes the
    // first one shown at date or later, or, while that one's samples are not
    // all in, the latest frame whose samples are. Never goes back.
    void skip_to(int64_t date, bool draining);

    uint32_t channels() const { return channels_; }
    int64_t stored() const { return end() - first_; }

    // Times that stray from the sample count by less than this are rounding.
    static constexpr int64_t tolerance_us = 40000;
    // The most seconds of samples kept ahead of the next frame: a drawing
    // thread that falls further behind skips frames to the latest ones.
    static constexpr int32_t most_seconds_behind = 4;

  private:
    int64_t end() const { return first_ + static_cast<int64_t>(planes_[0].size() - start_); }
    int64_t first_sample(int64_t frame) const;
    void restart(int64_t pts);
    void discard_before(int64_t position);
    void catch_up();

    int32_t rate_, fps_num_, fps_den_;
    uint32_t block_channels_, channels_;
    int64_t base_ = -1; // VLC time of the timeline's sample 0; -1 before the first block
    int64_t next_frame_ = 0;
    int64_t first_ = 0; // timeline position of planes_[*][start_]
    size_t start_ = 0;  // samples before it are discarded but not yet moved out
    std::array<std::vector<float>, 2> planes_;
};

} // namespace zarn::vlc
