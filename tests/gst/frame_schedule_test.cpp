#include "frame_schedule.hpp"

#include <gtest/gtest.h>

namespace zarn::gst {
namespace {

struct ScheduleCase {
    int64_t rate;
    int32_t fps_num, fps_den;
    int64_t frame;
    int64_t first_sample;
    uint64_t time;
};

// floor(i x R x den / num) worked out by hand, including rates that do not
// divide by the frame rate and NTSC's 30000/1001.
TEST(FrameSchedule, FirstSampleAndTimeOfAFrame) {
    const ScheduleCase cases[] = {
        {44100, 30, 1, 0, 0, 0},
        {44100, 30, 1, 1, 1470, 33333333},
        {48000, 7, 1, 3, 20571, 428571428},                        // 144000 / 7 = 20571.43
        {22050, 240, 1, 5, 459, 20833333},                         // 110250 / 240 = 459.375
        {48000, 30000, 1001, 1, 1601, 33366666},                   // 48048000 / 30000 = 1601.6
        {44100, 30, 1, 108000000, 158760000000, 3600000000000000}, // a hundred hours in
    };
    for (const ScheduleCase& c : cases) {
        const FrameSchedule schedule(c.rate, c.fps_num, c.fps_den);
        EXPECT_EQ(schedule.first_sample(c.frame), c.first_sample) << c.rate << " " << c.frame;
        EXPECT_EQ(schedule.frame_time(c.frame), c.time) << c.rate << " " << c.frame;
    }
}

TEST(FrameSchedule, AStreamLastsUntilItsLastSampleIsShown) {
    const FrameSchedule schedule(44100, 30, 1);
    EXPECT_EQ(schedule.frame_count(0), 0);
    EXPECT_EQ(schedule.frame_count(1), 1);
    EXPECT_EQ(schedule.frame_count(1470), 1);
    EXPECT_EQ(schedule.frame_count(1471), 2);
    EXPECT_EQ(schedule.frame_count(44100), 30);
    EXPECT_EQ(schedule.samples_in(500000000), 22050);
    EXPECT_EQ(schedule.samples_in(11337), 0); // 0.49996 of a sample
    EXPECT_EQ(schedule.samples_in(11338), 1); // 0.50001
}

} // namespace
} // namespace zarn::gst
