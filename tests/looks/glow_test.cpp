// The glow: the rule of one span and of one step of the blur (the vector
// paths against the arithmetic they promise), light that appears around a
// bright line one frame later and nowhere else, gathered from what the pass
// writes, and the same light however the rows are shared out.
#include "looks/glow.hpp"

#include "base/draw.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

// Rows first_row .. end_row - 1 of source through a pass that scales every
// colour byte by multiplier / 256 (256: copies, fourth bytes and all), lowers
// it by the finish's black point and adds the finish's light, as
// OutputFinish asks of the engine's last pass.
void pass_rows(const OutputFinish& finish, const std::vector<Pixel32>& source, std::vector<Pixel32>& out,
               int32_t width, int32_t first_row, int32_t end_row, uint32_t multiplier) {
    finish.rows_ahead(finish.context, source.data(), width, first_row, end_row, multiplier);
    const uint32_t black = finish.black(finish.context);
    alignas(16) std::array<Pixel32, kFinishSegment> light;
    for (int32_t x = 0; x < width; x += kFinishSegment) {
        const int32_t count = std::min(kFinishSegment, width - x);
        for (int32_t y = first_row; y < end_row;) {
            const int32_t shared = finish.light(finish.context, width, y, end_row, x, count, light.data());
            const int32_t stop = shared > 0 ? y + shared : end_row;
            for (; y < stop; ++y) {
                for (int32_t k = 0; k < count; ++k) {
                    const auto p = static_cast<std::size_t>(y * width + x + k);
                    Pixel32 passed = source[p];
                    if (multiplier != 256) {
                        passed = scale_channel(passed & 0xFFu, multiplier) |
                                 scale_channel((passed >> 8) & 0xFFu, multiplier) << 8 |
                                 scale_channel((passed >> 16) & 0xFFu, multiplier) << 16;
                    }
                    passed = lower_saturated(passed, black);
                    out[p] = shared > 0 ? add_saturated(passed, light[static_cast<std::size_t>(k)]) : passed;
                }
            }
        }
    }
}

// Two frames of source through the pass and the finish, rows given chunk rows
// at a time; the second.
std::vector<Pixel32> second_frame(int32_t chunk, const std::vector<Pixel32>& source = line_frame(),
                                  uint32_t multiplier = 256) {
    Glow glow;
    EXPECT_TRUE(glow_allocate(glow));
    const OutputFinish finish = glow_finish(glow);
    std::vector<Pixel32> frame(source.size());
    for (int n = 0; n < 2; ++n) {
        glow_prepare(glow, kWidth, kHeight, 2, 256, 0);
        for (int32_t row = 0; row < kHeight; row += chunk) {
            pass_rows(finish, source, frame, kWidth, row, std::min(row + chunk, kHeight), multiplier);
        }
        if (n == 0 && multiplier == 256) {
            EXPECT_EQ(frame, source) << "the first frame has nothing gathered to glow with";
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

// The light comes from the frame as the pass writes it: a source the pass
// halves glows as the halved source does when copied.
TEST(Glow, GathersTheRowsAsThePassWritesThem) {
    std::vector<Pixel32> halved = line_frame();
    for (Pixel32& pixel : halved) {
        pixel &= 0xFFFFFFu; // a scaling pass clears the fourth byte
        pixel = pixel == 0xFFFFFFu ? 0x7F7F7Fu : pixel;
    }
    EXPECT_EQ(second_frame(kHeight, line_frame(), 128), second_frame(kHeight, halved));
    EXPECT_NE(second_frame(kHeight, line_frame(), 128), second_frame(kHeight, line_frame(), 256));
}

// The black point comes off every colour byte, down to 0 and no further, with
// light or without, and the glow gathers what is left: a flat grey lowered by
// the black point glows with the lowered grey.
TEST(Glow, TheBlackPointLowersTheFrameAndWhatIsGathered) {
    constexpr uint32_t kBlack = 40;
    std::vector<Pixel32> ramp(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        const auto v = static_cast<uint32_t>(i % 256);
        ramp[i] = 0x7F000000u | (v / 2) << 16 | (255 - v) << 8 | v;
    }
    Glow glow;
    ASSERT_TRUE(glow_allocate(glow));
    const OutputFinish finish = glow_finish(glow);
    glow_prepare(glow, kWidth, kHeight, 2, 256, kBlack);
    std::vector<Pixel32> frame(ramp.size());
    pass_rows(finish, ramp, frame, kWidth, 0, kHeight, 256);
    const auto lowered = [](uint32_t channel) { return channel > kBlack ? channel - kBlack : 0u; };
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        const Pixel32 p = ramp[i];
        const Pixel32 want = 0x7F000000u | lowered((p >> 16) & 0xFFu) << 16 | lowered((p >> 8) & 0xFFu) << 8 |
                             lowered(p & 0xFFu);
        ASSERT_EQ(frame[i], want) << "pixel " << i;
    }

    const std::vector<Pixel32> grey(ramp.size(), 0x00646464u); // 100
    for (int n = 0; n < 2; ++n) {
        glow_prepare(glow, kWidth, kHeight, 2, 256, kBlack);
        for (int32_t row = 0; row < kHeight; row += 5) {
            pass_rows(finish, grey, frame, kWidth, row, std::min(row + 5, kHeight), 256);
        }
    }
    // 100 - 40, and as much again from the glow of a flat field.
    EXPECT_EQ(frame, std::vector<Pixel32>(ramp.size(), 0x00787878u));
}

TEST(Glow, ANewSizeStartsWithoutLight) {
    Glow glow;
    ASSERT_TRUE(glow_allocate(glow));
    glow_prepare(glow, kWidth, kHeight, 2, 256, 0);
    const std::vector<Pixel32> frame = line_frame();
    std::vector<Pixel32> out(frame.size());
    const OutputFinish finish = glow_finish(glow);
    pass_rows(finish, frame, out, kWidth, 0, kHeight, 256);
    glow_prepare(glow, kHeight, kWidth, 2, 256, 0); // turned on its side
    const std::vector<Pixel32> black(frame.size(), 0);
    pass_rows(finish, black, out, kHeight, 0, kWidth, 256);
    EXPECT_EQ(out, black);
}

// A cell's gathering, vector against plain: random pixels, fourth bytes and
// all, at the multipliers where the pass's arithmetic turns (none, the copy's
// 256, a lane's top bit, the largest lane value and the 65536 beyond it), and
// at the plain code's own definition for one of them.
TEST(GlowGather, TheVectorFormIsThePlain) {
    std::mt19937 random(5);
    std::vector<Pixel32> line(64);
    for (int trial = 0; trial < 50; ++trial) {
        for (Pixel32& pixel : line) {
            pixel = trial % 5 == 0 ? 0xFFFFFFFFu : static_cast<Pixel32>(random());
        }
        std::array<int32_t, kGlowSamples> sample_x;
        for (int32_t& x : sample_x) {
            x = static_cast<int32_t>(random() % line.size());
        }
        for (const uint32_t multiplier : {0u, 1u, 128u, 256u, 345u, 32768u, 65535u, 65536u}) {
            for (const uint32_t black : {0u, 40u, 255u}) {
                std::array<uint16_t, 4> plain{1, 2, 3, 4};
                std::array<uint16_t, 4> vector{5, 6, 7, 8};
                glow_gather_cell_plain(plain.data(), line.data(), sample_x.data(), multiplier, black);
                glow_gather_cell(vector.data(), line.data(), sample_x.data(), multiplier, black);
                ASSERT_EQ(vector, plain)
                    << "multiplier " << multiplier << ", black " << black << ", trial " << trial;
                if (multiplier == 345u) {
                    std::array<uint16_t, 4> expected{};
                    for (const int32_t x : sample_x) {
                        for (std::size_t c = 0; c < 3; ++c) {
                            const uint32_t byte = (line[static_cast<std::size_t>(x)] >> (8 * c)) & 0xFFu;
                            const uint32_t scaled = std::min(255u, byte * 345u / 256u);
                            expected[c] =
                                static_cast<uint16_t>(expected[c] + (scaled > black ? scaled - black : 0u));
                        }
                    }
                    ASSERT_EQ(plain, expected) << "black " << black << ", trial " << trial;
                }
            }
        }
    }
}

// One step of the blur, by its definition: the average of the 2 r + 1 cells
// around each (the edge cells repeated beyond the ends), truncated.
std::vector<uint16_t> box_by_definition(const std::vector<uint16_t>& cells, int32_t count, int32_t radius) {
    std::vector<uint16_t> out(cells);
    for (int32_t i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            uint32_t sum = 0;
            for (int32_t j = i - radius; j <= i + radius; ++j) {
                sum += cells[static_cast<std::size_t>(std::clamp(j, 0, count - 1)) * 4 + c];
            }
            out[static_cast<std::size_t>(i) * 4 + c] = static_cast<uint16_t>(sum / (2 * radius + 1));
        }
    }
    return out;
}

// Every radius, on lines of random, full and almost-full cells (the vector
// form divides by a reciprocal, whose error would show at the largest sums),
// along a row and down a column of the grid.
TEST(GlowBlur, TheVectorFormIsTheBoxAverage) {
    std::mt19937 random(11);
    for (int32_t radius = 0; radius <= kGlowMostRadius; ++radius) {
        for (const int32_t count : {1, 2, 7, 68, kGlowCells}) {
            for (const uint32_t kind : {0u, 1u, 2u}) {
                std::vector<uint16_t> cells(static_cast<std::size_t>(count) * 4, 0);
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    const auto full = static_cast<uint16_t>(kGlowSamples * 255);
                    const auto any = static_cast<uint16_t>(random() % (full + 1u));
                    cells[i] = i % 4 == 3  ? 0
                               : kind == 0 ? any
                               : kind == 1 ? full
                                           : static_cast<uint16_t>(full - any % 8);
                }
                const std::vector<uint16_t> expected = box_by_definition(cells, count, radius);
                for (const std::ptrdiff_t stride : {std::ptrdiff_t{4}, std::ptrdiff_t{4 * kGlowCells}}) {
                    std::vector<uint16_t> grid(
                        static_cast<std::size_t>(count) * static_cast<std::size_t>(stride), 7);
                    const auto spread = [&] {
                        for (int32_t i = 0; i < count; ++i) {
                            std::copy_n(cells.begin() + i * 4, 4, grid.begin() + i * stride);
                        }
                    };
                    const auto gathered = [&] {
                        std::vector<uint16_t> out(cells.size());
                        for (int32_t i = 0; i < count; ++i) {
                            std::copy_n(grid.begin() + i * stride, 4, out.begin() + i * 4);
                        }
                        return out;
                    };
                    spread();
                    glow_box_line_plain(grid.data(), count, stride, radius);
                    ASSERT_EQ(gathered(), expected)
                        << "plain, radius " << radius << ", " << count << " cells";
                    spread();
                    glow_box_line(grid.data(), count, stride, radius);
                    ASSERT_EQ(gathered(), expected)
                        << "vector, radius " << radius << ", " << count << " cells";
                }
            }
        }
    }
}

} // namespace
} // namespace zarn
