/*
 * Checks a store that keeps samples per channel as floats and finds them by frame position. Known
 * values go in, and channel() and end() must give them back after discards, silence and
 * renumbering.
 */
#include "sample_store.hpp"

#include <gtest/gtest.h>

namespace zarn::gst {
namespace {

TEST(SampleStore, DeinterleavesAndScales16BitAsTheCommandsDecoder) {
    SampleStore store;
    store.reset(2);
    // Integers are divided by 32768, so -32768 becomes -1 while 32767 stays just below 1. Odd
    // entries belong to channel 1.
    const int16_t s16[] = {-32768, 32767, 16384, -1};
    store.append(s16, SampleFormat::s16, 2);
    const float f32[] = {0.25f, -0.75f};
    store.append(f32, SampleFormat::f32, 1);
    ASSERT_EQ(store.end(), 3);
    EXPECT_EQ(std::vector<float>(store.channel(0, 0), store.channel(0, 0) + 3),
              std::vector<float>({-1.0f, 0.5f, 0.25f}));
    EXPECT_EQ(std::vector<float>(store.channel(1, 0), store.channel(1, 0) + 3),
              std::vector<float>({32767.0f / 32768.0f, -1.0f / 32768.0f, -0.75f}));
}

TEST(SampleStore, KeepsPositionsThroughDiscardsSilenceAndRenumbering) {
    SampleStore store;
    store.reset(1);
    std::vector<float> ramp(3000);
    for (size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<float>(i);
    }
    store.append(ramp.data(), SampleFormat::f32, ramp.size());
    for (int64_t position = 0; position <= 2900; position += 100) {
        store.discard_before(position);
        ASSERT_EQ(*store.channel(0, position), static_cast<float>(position));
    }
    // Silence counts as samples: 3000 + 10 gives an end of 3010.
    store.append_silence(10);
    EXPECT_EQ(store.end(), 3010);
    EXPECT_EQ(*store.channel(0, 3005), 0.0f);
    // Old position 2950 becomes 0, so the end moves to 3010 - 2950 = 60.
    store.renumber(2950);
    EXPECT_EQ(*store.channel(0, 0), 2950.0f);
    EXPECT_EQ(store.end(), 60);
    store.discard_before(1000); // past the end: everything goes, nothing breaks
    EXPECT_EQ(store.end(), 60);
}

} // namespace
} // namespace zarn::gst
