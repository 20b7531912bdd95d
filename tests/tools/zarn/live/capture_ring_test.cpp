/*
 * Pushes numbered frames into the capture ring and checks which ones come back, so a wrong offset
 * shows as a wrong number. Pushes take interleaved samples and a time; copy_latest gives the
 * newest frames as one plane per channel, oldest first.
 */
#include "live/capture_ring.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zarn::cli {
namespace {

// Frame i of a device with `channels` channels: channel c holds i + c / 10.
std::vector<float> frames(int64_t first, int64_t count, uint32_t channels) {
    std::vector<float> samples;
    for (int64_t i = first; i < first + count; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            samples.push_back(static_cast<float>(i) + static_cast<float>(c) / 10.0f);
        }
    }
    return samples;
}

TEST(CaptureRing, KeepsTheFirstTwoChannelsOfADevice) {
    CaptureRing surround(6);
    EXPECT_EQ(surround.channel_count(), 2u);
    surround.push(frames(0, 3, 6).data(), 3, 0);
    std::array<std::vector<float>, 2> planes;
    // Only three frames exist, so three are returned although 512 were asked for.
    ASSERT_EQ(surround.copy_latest(planes, 512), 3u);
    EXPECT_FLOAT_EQ(planes[0][2], 2.0f);
    EXPECT_FLOAT_EQ(planes[1][2], 2.1f);

    CaptureRing mono(1);
    EXPECT_EQ(mono.channel_count(), 1u);
    mono.push(frames(0, 4, 1).data(), 4, 0);
    // The newest two of four frames are 2 and 3.
    ASSERT_EQ(mono.copy_latest(planes, 2), 2u);
    EXPECT_EQ(planes[0][0], 2.0f);
    EXPECT_EQ(planes[0][1], 3.0f);
}

TEST(CaptureRing, GivesTheNewestFramesOldestFirstAcrossTheWrap) {
    CaptureRing ring(2);
    ring.push(frames(0, 4000, 2).data(), 4000, 1);
    ring.push(frames(4000, 200, 2).data(), 200, 2); // the ring wraps at 4096
    std::array<std::vector<float>, 2> planes;
    // 4200 frames were pushed, so the newest 512 run from 4200 - 512 = 3688 to 4199, on both sides
    // of the wrap.
    ASSERT_EQ(ring.copy_latest(planes, 512), 512u);
    for (uint32_t i = 0; i < 512; ++i) {
        ASSERT_EQ(planes[0][i], static_cast<float>(3688 + i)) << i;
    }
    EXPECT_EQ(ring.recorded(), 4200);
    EXPECT_EQ(ring.last_push_time(), 2);
}

TEST(CaptureRing, ALongDeliveryKeepsItsEnd) {
    CaptureRing ring(2);
    EXPECT_EQ(ring.last_push_time(), -1);
    std::array<std::vector<float>, 2> planes;
    EXPECT_EQ(ring.copy_latest(planes, 512), 0u);
    // One push larger than the ring keeps only its end: 10000 - 512 = 9488 is the first frame
    // copied. recorded still counts all 10000.
    ring.push(frames(0, 10000, 2).data(), 10000, 5);
    ASSERT_EQ(ring.copy_latest(planes, 512), 512u);
    EXPECT_EQ(planes[0][0], 9488.0f);
    EXPECT_EQ(planes[0][511], 9999.0f);
    EXPECT_EQ(ring.recorded(), 10000);
}

} // namespace
} // namespace zarn::cli
