// The glow: the rule of one span (the vector path against the arithmetic it
// promises), light that appears around a bright line one frame later and
// nowhere else, and the same light however the rows are shared out.
#include "looks/glow.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace zarn {
namespace {

// The light a row of centres gives pixel x, by the rule the header states.
int32_t light_at(const std::vector<int16_t>& centres, int32_t count, int32_t cell, int32_t x, std::size_t c) {
    const int32_t half = cell / 2;
    const auto at = [&](int32_t column) {
        return int32_t{centres[static_cast<std::size_t>(column) * 4 + c]};
    };
    if (x < half) {
        return at(0);
    }
    const int32_t column = (x - half) / cell;
    if (column + 1 >= count) {
        return at(count - 1);
    }
    const int32_t a = at(column);
    const int32_t b = at(column + 1);
    const int32_t k = x - half - column * cell;
    const int32_t weight = (k - k % 2) * 256 / cell;
    // floor, for falling light too
    const int32_t product = (b - a) * weight;
    return a + (product >= 0 ? product / 256 : -((-product + 255) / 256));
}

TEST(GlowRow, EveryPixelFollowsTheRule) {
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> any;
    std::uniform_int_distribution<int32_t> light(0, kMostLight);
    for (const int32_t cell : {8, 16, 24, 40, 128}) {
        Glow glow;
        ASSERT_TRUE(glow_allocate(glow));
        // A frame laid out with this cell, for its weights.
        glow_prepare(glow, cell * kGlowCells, cell * kGlowCells, 1, 0, 0);
        ASSERT_EQ(glow.cell, cell);
        for (int trial = 0; trial < 12; ++trial) {
            const int32_t columns = 1 + static_cast<int32_t>(any(random) % 9);
            // Any stretch of a row the centres cover: from its start or from
            // within, down to part of the first cell.
            const int32_t width = columns * cell;
            const int32_t first = 8 * static_cast<int32_t>(any(random) % static_cast<uint32_t>(width / 8));
            const int32_t count =
                1 + static_cast<int32_t>(any(random) % static_cast<uint32_t>(width - first));
            std::vector<int16_t> centres(static_cast<std::size_t>(columns) * 4);
            for (std::size_t i = 0; i < centres.size(); ++i) {
                // Steep and gentle slopes alike; the fourth channel is never lit.
                centres[i] = static_cast<int16_t>(i % 4 == 3       ? 0
                                                  : trial % 2 == 0 ? light(random)
                                                                   : light(random) % 600);
            }
            alignas(16) std::array<Pixel32, 9 * 128 + 4> out;
            out.fill(0xABABABABu);
            glow_light_row(out.data(), first, count, centres.data(), columns, cell, glow.span_weights.data());
            for (int32_t k = 0; k < count; ++k) {
                Pixel32 expected = 0;
                for (std::size_t c = 0; c < 4; ++c) {
                    expected |=
                        static_cast<Pixel32>(light_at(centres, columns, cell, first + k, c) >> kLightShift)
                        << (8 * c);
                }
                ASSERT_EQ(out[static_cast<std::size_t>(k)], expected)
                    << "cell " << cell << ", " << columns << " centres, from " << first << ", pixel " << k;
            }
            EXPECT_EQ(out[static_cast<std::size_t>(count)], 0xABABABABu) << "wrote past " << count;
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
        glow_prepare(glow, kWidth, kHeight, 2, 256, 0);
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

// The black point takes the same steps off every channel, down to 0 and no
// further, with light or without, and the glow gathers what is left, so a
// flat grey lowered by the black point glows with the lowered grey.
TEST(Glow, TheBlackPointLowersEveryChannelAndWhatIsGathered) {
    constexpr uint32_t kBlack = 40;
    const auto lowered = [](uint32_t channel) { return channel > kBlack ? channel - kBlack : 0u; };
    std::vector<Pixel32> ramp(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        const auto v = static_cast<uint32_t>(i % 256);
        ramp[i] = 0x7F000000u | (v / 2) << 16 | (255 - v) << 8 | v;
    }
    Glow glow;
    ASSERT_TRUE(glow_allocate(glow));
    const OutputFinish finish = glow_finish(glow);
    glow_prepare(glow, kWidth, kHeight, 2, 256, kBlack);
    std::vector<Pixel32> frame = ramp;
    finish.rows(finish.context, frame.data(), kWidth, 0, kHeight);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        const Pixel32 p = ramp[i];
        const Pixel32 want = 0x7F000000u | lowered((p >> 16) & 0xFFu) << 16 | lowered((p >> 8) & 0xFFu) << 8 |
                             lowered(p & 0xFFu);
        ASSERT_EQ(frame[i], want) << "pixel " << i;
    }

    const Pixel32 grey = 0x00646464u; // 100
    for (int n = 0; n < 2; ++n) {
        glow_prepare(glow, kWidth, kHeight, 2, 256, kBlack);
        frame.assign(ramp.size(), grey);
        for (int32_t row = 0; row < kHeight; row += 5) {
            finish.rows(finish.context, frame.data(), kWidth, row, std::min(row + 5, kHeight));
        }
    }
    // 100 - 40, and the same again as the glow of a flat field.
    EXPECT_EQ(frame, std::vector<Pixel32>(ramp.size(), 0x00787878u));
}

TEST(Glow, ANewSizeStartsWithoutLight) {
    Glow glow;
    ASSERT_TRUE(glow_allocate(glow));
    glow_prepare(glow, kWidth, kHeight, 2, 256, 0);
    std::vector<Pixel32> frame = line_frame();
    const OutputFinish finish = glow_finish(glow);
    finish.rows(finish.context, frame.data(), kWidth, 0, kHeight);
    glow_prepare(glow, kHeight, kWidth, 2, 256, 0); // turned on its side
    std::vector<Pixel32> turned(frame.size(), 0);
    finish.rows(finish.context, turned.data(), kHeight, 0, kWidth);
    EXPECT_EQ(turned, std::vector<Pixel32>(frame.size(), 0));
}

} // namespace
} // namespace zarn
