/*
 * Converts between times, frame numbers and sample positions for one section of a source.
 * select_section rounds the start and end to whole samples, and the FrameTimeline it returns
 * counts frames from that section's start. Of its methods here, window alone adds first_sample_
 * back, to give a position in the source.
 */
#include "render/frame_timeline.hpp"

#include "common/command_error.hpp"
#include "common/progress.hpp"

#include <algorithm>

namespace zarn::cli {

int64_t multiply_divide_floor(int64_t a, int64_t b, int64_t c) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * static_cast<unsigned __int128>(b);
    return static_cast<int64_t>(product / static_cast<unsigned __int128>(c));
}

int64_t multiply_divide_ceil(int64_t a, int64_t b, int64_t c) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * static_cast<unsigned __int128>(b);
    const auto divisor = static_cast<unsigned __int128>(c);
    // Adding divisor - 1 lifts any remainder to the next whole number and leaves exact quotients
    // alone: 1 x 44100 / 24 = 1837.5 gives 1838.
    return static_cast<int64_t>((product + divisor - 1) / divisor);
}

FrameTimeline::FrameTimeline(int64_t sample_rate, int32_t fps, int64_t first_sample, int64_t sample_count)
    : sample_rate_(sample_rate), fps_(fps), first_sample_(first_sample), sample_count_(sample_count) {}

int64_t FrameTimeline::frame_count() const {
    return zarn_frame_count(static_cast<int32_t>(sample_rate_), fps_, 1, sample_count_);
}

SampleWindow FrameTimeline::window(int64_t frame) const {
    const int64_t offset = zarn_frame_first_sample(static_cast<int32_t>(sample_rate_), fps_, 1, frame);
    // A frame that begins past the section's end gets a count of 0, not a negative one that the
    // unsigned cast would turn huge.
    const int64_t left = std::max<int64_t>(sample_count_ - offset, 0);
    return SampleWindow{first_sample_ + offset,
                        static_cast<uint32_t>(std::min<int64_t>(left, ZARN_SAMPLE_WINDOW))};
}

int64_t FrameTimeline::samples_before(int64_t frame) const {
    return std::min(multiply_divide_ceil(frame, sample_rate_, fps_), sample_count_);
}

int64_t FrameTimeline::frame_shown_at(Nanoseconds time) const {
    return zarn_frame_at_time_ns(fps_, 1, time);
}

int64_t FrameTimeline::frame_nearest(Nanoseconds time) const {
    // floor(t x fps + 1/2) = floor((2 t fps + 1 s) / 2 s)
    const unsigned __int128 twice = static_cast<unsigned __int128>(time) * static_cast<unsigned>(fps_) * 2u;
    // At 30 fps, 50 ms is 1.5 frames: (3e9 + 1e9) / 2e9 gives frame 2.
    return static_cast<int64_t>((twice + nanoseconds_per_second) / (2 * nanoseconds_per_second));
}

FrameTimeline select_section(std::optional<int64_t> total_samples, int64_t sample_rate, int32_t fps,
                             Nanoseconds start, std::optional<Nanoseconds> duration,
                             const std::string& source_name) {
    const int64_t first = multiply_divide_ceil(start, sample_rate, nanoseconds_per_second);
    if (total_samples && first >= *total_samples) {
        const double length = static_cast<double>(*total_samples) / static_cast<double>(sample_rate);
        usage_fail("--start is past the end of " + quote_name(source_name) + " (" + duration_text(length) +
                   ")");
    }
    int64_t end = total_samples ? *total_samples : first + FrameTimeline::open_end;
    if (duration) {
        // The sum is rounded, not the duration by itself, so a section starting at start +
        // duration begins exactly where this one ends.
        end = std::min(end, multiply_divide_ceil(start + *duration, sample_rate, nanoseconds_per_second));
    }
    // Both ends can round up to the same sample: at 44100 Hz, a start and duration of 1 ns each
    // give 1 and 1.
    if (end <= first) {
        usage_fail("--duration selects no audio of " + quote_name(source_name));
    }
    return FrameTimeline(sample_rate, fps, first, end - first);
}

} // namespace zarn::cli
