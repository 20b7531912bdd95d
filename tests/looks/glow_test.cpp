// The glow: the rule of one span (the vector path against the arithmetic it
// promises), light that appears around a bright line one frame later and
// nowhere else, and the same light however the rows are shared out.
#include "looks/glow.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace zarn {
namespace {

// Pixel k's channel c gains the high byte of value + k * step, modulo 2^16,
// and stops at 255.
Pixel32 span_rule(Pixel32 pixel, int32_t k, const std::array<uint16_t, 4>& value,
                  const std::array<uint16_t, 4>& step) {
    Pixel32 out = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t glow = (value[c] + static_cast<uint32_t>(k) * step[c]) % 65536u / 256u;
        const uint32_t channel = ((pixel >> (8 * c)) & 0xFFu) + glow;
        out |= (channel > 255u ? 255u : channel) << (8 * c);
    }
    return out;
}

TEST(GlowSpan, EveryLengthFollowsTheRule) {
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> any;
    for (int32_t count = 0; count <= 37; ++count) {
        for (int trial = 0; trial < 20; ++trial) {
            std::array<uint16_t, 4> value{};
            std::array<uint16_t, 4> step{};
            for (std::size_t c = 0; c < 4; ++c) {
                value[c] = static_cast<uint16_t>(any(random));
                // Rising, falling and wrapping steps alike.
                step[c] = static_cast<uint16_t>(trial % 2 == 0 ? any(random) : any(random) % 512u);
            }
            std::vector<Pixel32> pixels(static_cast<std::size_t>(count) + 1);
            for (Pixel32& pixel : pixels) {
                pixel = any(random);
            }
            const std::vector<Pixel32> before = pixels;
            glow_add_span(pixels.data(), count, value, step);
            for (int32_t k = 0; k < count; ++k) {
                ASSERT_EQ(pixels[static_cast<std::size_t>(k)],
                          span_rule(before[static_cast<std::size_t>(k)], k, value, step))
                    << "length " << count << ", pixel " << k;
            }
            EXPECT_EQ(pixels.back(), before.back()) << "wrote past the span of " << count;
        }
    }
}

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 200;
constexpr int32_t kLineX = 100;

// Black but for a white vertical line, its fourth bytes marked.
std::vector<Pixel32> line_frame() {
    std::vector<Pixel32> frame(static_cast<std::size_t>(kWidth) * kHeight, 0x7F000000u);
    for (int32_t y = 0; y < kHeight; ++y) {
        frame[static_cast<std::size_t>(y) * kWidth + kLineX] = 0x7FFFFFFFu;
    }
    return frame;
}

// Two frames through the finish, rows given chunk rows at a time; the second.
std::vector<Pixel32> second_frame(int32_t chunk) {
    Glow glow;
    EXPECT_TRUE(glow_allocate(glow));
    const OutputFinish finish = glow_finish(glow);
    std::vector<Pixel32> frame;
    for (int n = 0; n < 2; ++n) {
        glow_prepare(glow, kWidth, kHeight, 2, 256);
        frame = line_frame();
        for (int32_t row = 0; row < kHeight; row += chunk) {
            finish.rows(finish.context, frame.data(), kWidth, row, std::min(row + chunk, kHeight));
        }
        if (n == 0) {
            EXPECT_EQ(frame, line_frame()) << "the first frame has nothing gathered to glow with";
        }
    }
    return frame;
}

TEST(Glow, LightsAroundABrightLineFromTheNextFrame) {
    const std::vector<Pixel32> frame = second_frame(kHeight);
    const auto at = [&](int32_t x, int32_t y) { return frame[static_cast<std::size_t>(y) * kWidth + x]; };
    const int32_t y = kHeight / 2;
    EXPECT_EQ(at(kLineX, y), 0x7FFFFFFFu);
    EXPECT_GT(at(kLineX + 3, y) & 0xFFu, 0u) << "no light beside the line";
    EXPECT_GT(at(kLineX - 3, y) & 0xFFu, at(kLineX - 15, y) & 0xFFu)
        << "the light does not fade away from it";
    EXPECT_EQ(at(kWidth - 1, y) & 0xFFFFFFu, 0u) << "light far from the line";
    for (const Pixel32 pixel : frame) {
        ASSERT_EQ(pixel >> 24, 0x7Fu) << "the fourth byte changed";
        ASSERT_EQ(pixel & 0xFFu, (pixel >> 16) & 0xFFu) << "white glows white";
    }
}

TEST(Glow, TheSameLightHoweverTheRowsAreShared) {
    const std::vector<Pixel32> whole = second_frame(kHeight);
    for (const int32_t chunk : {1, 3, 8, 13}) {
        EXPECT_EQ(second_frame(chunk), whole) << "rows " << chunk << " at a time";
    }
}

TEST(Glow, ANewSizeStartsWithoutLight) {
    Glow glow;
    ASSERT_TRUE(glow_allocate(glow));
    glow_prepare(glow, kWidth, kHeight, 2, 256);
    std::vector<Pixel32> frame = line_frame();
    const OutputFinish finish = glow_finish(glow);
    finish.rows(finish.context, frame.data(), kWidth, 0, kHeight);
    glow_prepare(glow, kHeight, kWidth, 2, 256); // turned on its side
    std::vector<Pixel32> turned(frame.size(), 0);
    finish.rows(finish.context, turned.data(), kHeight, 0, kWidth);
    EXPECT_EQ(turned, std::vector<Pixel32>(frame.size(), 0));
}

} // namespace
} // namespace zarn
