/*
 * Checks that luma samples land on the expected grid and hold the exact integer luma of their
 * pixels. A sample set is allocated once, laid out for a frame size, then filled from ranges of
 * that frame's rows. The tests copy the samples out row by row and compare them with a plain
 * double loop, or with a set filled in a single call.
 */
#include "looks/luma_samples.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zarn {
namespace {

std::vector<Pixel32> noise_frame(int32_t width, int32_t height) {
    std::vector<Pixel32> frame(static_cast<std::size_t>(width) * height);
    for (std::size_t p = 0; p < frame.size(); ++p) {
        // The product is cut to its low 32 bits; as the factor is odd, no two pixels of a frame
        // are equal, so a sample read from a wrong place is likely to show.
        frame[p] = static_cast<Pixel32>(p * 2654435761u);
    }
    return frame;
}

std::vector<uint8_t> taken(const LumaSamples& samples) {
    std::vector<uint8_t> luma;
    for (int32_t row = 0; row < samples.rows; ++row) {
        // Sample rows start kMostSampleSide bytes apart however few columns are in use, so the
        // unused tail of each has to be skipped.
        const uint8_t* line = samples.luma.get() + static_cast<std::size_t>(row) * kMostSampleSide;
        luma.insert(luma.end(), line, line + samples.columns);
    }
    return luma;
}

// Each sample is the luma of its pixel, at the grid's places: every eighth
// pixel of every eighth row, centred, or wider steps where a side would need
// more than the grid holds.
TEST(LumaSamples, SampleTheGridsPixels) {
    struct Case {
        int32_t width, height, step_x, step_y, first_x, first_y;
    };
    // The first sample is half of what the grid leaves over: 80 pixels at step 8 hold 10 samples
    // spanning 73, and 7 / 2 gives 3. Width 4096 still fits at step 8, while 4097 would need 513
    // columns and goes to step 9.
    const Case cases[] = {
        {10, 10, 8, 8, 0, 0},  {80, 80, 8, 8, 3, 3},     {1001, 563, 8, 8, 0, 1},
        {4096, 9, 8, 8, 3, 0}, {4097, 3, 9, 8, 0, 1},    {8192, 40, 16, 8, 7, 3},
        {8, 4320, 8, 9, 3, 4}, {16384, 2, 32, 8, 15, 0}, {1, 1, 8, 8, 0, 0},
    };
    // One set serves every case, so each layout must fully replace the one before it, from larger
    // to smaller sizes too.
    LumaSamples samples;
    ASSERT_TRUE(luma_samples_allocate(samples));
    for (const Case& c : cases) {
        const std::vector<Pixel32> frame = noise_frame(c.width, c.height);
        luma_samples_lay_out(samples, c.width, c.height);
        luma_samples_take(samples, frame.data(), c.width, 0, c.height);
        EXPECT_EQ(samples.step_x, c.step_x) << c.width;
        EXPECT_EQ(samples.step_y, c.step_y) << c.height;
        EXPECT_EQ(samples.first_x, c.first_x) << c.width;
        EXPECT_EQ(samples.first_y, c.first_y) << c.height;
        ASSERT_LE(samples.columns, kMostSampleSide);
        ASSERT_LE(samples.rows, kMostSampleSide);
        std::vector<uint8_t> want;
        for (int32_t y = c.first_y; y < c.height; y += c.step_y) {
            for (int32_t x = c.first_x; x < c.width; x += c.step_x) {
                const Pixel32 p = frame[static_cast<std::size_t>(y) * c.width + x];
                const uint32_t luma =
                    (2126u * (p >> 16 & 0xFFu) + 7152u * (p >> 8 & 0xFFu) + 722u * (p & 0xFFu)) / 10000u;
                want.push_back(static_cast<uint8_t>(luma));
            }
        }
        EXPECT_EQ(taken(samples), want) << c.width << "x" << c.height;
    }
}

// The pass's threads take the rows of their own bands: however the rows are
// split, the samples are the same.
TEST(LumaSamples, TheSameSamplesHoweverTheRowsAreSplit) {
    constexpr int32_t kWidth = 123;
    constexpr int32_t kHeight = 77;
    const std::vector<Pixel32> frame = noise_frame(kWidth, kHeight);
    LumaSamples whole;
    ASSERT_TRUE(luma_samples_allocate(whole));
    luma_samples_lay_out(whole, kWidth, kHeight);
    luma_samples_take(whole, frame.data(), kWidth, 0, kHeight);
    // With a step of 8, bands of 1 or 5 rows often hold no sampled row, and one of 13 can hold
    // two.
    for (const int32_t chunk : {1, 5, 8, 13}) {
        LumaSamples split;
        ASSERT_TRUE(luma_samples_allocate(split));
        luma_samples_lay_out(split, kWidth, kHeight);
        for (int32_t row = 0; row < kHeight; row += chunk) {
            luma_samples_take(split, frame.data(), kWidth, row, std::min(row + chunk, kHeight));
        }
        EXPECT_EQ(taken(split), taken(whole)) << "rows " << chunk << " at a time";
    }
}

} // namespace
} // namespace zarn
