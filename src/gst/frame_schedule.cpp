/*
 * Converts between frames, samples and nanoseconds with exact fractions, multiplying before
 * dividing so that no rounding error builds up over a long stream. The frame conversions divide by
 * the rate fields, so valid() must hold before they are called. Arguments must not be negative, as
 * they are cast to unsigned.
 */
#include "frame_schedule.hpp"

namespace zarn::gst {
namespace {

using wide = unsigned __int128;

constexpr uint64_t nanoseconds_per_second = 1000000000u;

// a x b / c for non-negative a, b and positive c, in 128 bits so nothing overflows.
int64_t scale_floor(uint64_t a, uint64_t b, uint64_t c) {
    return static_cast<int64_t>(static_cast<wide>(a) * b / c);
}

// Adding c - 1 rounds up only when there is a remainder.
int64_t scale_ceil(uint64_t a, uint64_t b, uint64_t c) {
    return static_cast<int64_t>((static_cast<wide>(a) * b + c - 1) / c);
}

} // namespace

FrameSchedule::FrameSchedule(int64_t sample_rate, int32_t fps_num, int32_t fps_den)
    : sample_rate_(sample_rate), fps_num_(fps_num), fps_den_(fps_den) {}

// At 44100 Hz and 30000/1001 fps, frame 1 starts at floor(1471.47) = 1471.
int64_t FrameSchedule::first_sample(int64_t frame) const {
    return scale_floor(static_cast<uint64_t>(frame), static_cast<uint64_t>(sample_rate_) * fps_den_,
                       static_cast<uint64_t>(fps_num_));
}

// Counts the frames whose first_sample lies below sample_count: at 44100 Hz and 30 fps, 1470
// samples give 1 frame, 1471 give 2.
int64_t FrameSchedule::frame_count(int64_t sample_count) const {
    return scale_ceil(static_cast<uint64_t>(sample_count), static_cast<uint64_t>(fps_num_),
                      static_cast<uint64_t>(sample_rate_) * fps_den_);
}

uint64_t FrameSchedule::frame_time(int64_t frame) const {
    return static_cast<uint64_t>(scale_floor(static_cast<uint64_t>(frame),
                                             nanoseconds_per_second * static_cast<uint64_t>(fps_den_),
                                             static_cast<uint64_t>(fps_num_)));
}

int64_t FrameSchedule::samples_in(uint64_t nanoseconds) const {
    // Doubling both sides adds the half for rounding without a fraction.
    const wide twice = static_cast<wide>(nanoseconds) * static_cast<uint64_t>(sample_rate_) * 2u;
    return static_cast<int64_t>((twice + nanoseconds_per_second) / (2 * nanoseconds_per_second));
}

} // namespace zarn::gst
