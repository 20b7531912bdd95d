#include "base/draw.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace zarn {
namespace {

using Pixels = std::set<std::pair<int32_t, int32_t>>; // (x, y)

struct Frame {
    int32_t width;
    int32_t height;
    std::vector<Pixel32> pixels;

    Frame(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}

    void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Pixel32 colour = 1) {
        add_line(pixels.data(), x1, y1, x2, y2, colour, width, height);
    }
    Pixel32 at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    Pixels touched() const {
        Pixels result;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                if (at(x, y) != 0) {
                    result.insert({x, y});
                }
            }
        }
        return result;
    }
};

Pixel32 bytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return static_cast<Pixel32>(b0) | static_cast<Pixel32>(b1) << 8 | static_cast<Pixel32>(b2) << 16 |
           static_cast<Pixel32>(b3) << 24;
}

TEST(AddLine, DrawsOnlyWhenBothEndsLieInsideTheFrame) {
    struct Case {
        int32_t x1, y1, x2, y2;
        bool drawn;
    };
    const Case cases[] = {
        {0, 0, 9, 7, true},   {9, 7, 0, 0, true},  {0, 0, 10, 7, false}, {10, 3, 2, 3, false},
        {0, -1, 5, 5, false}, {5, 5, 5, 8, false}, {-1, 2, 4, 2, false}, {3, 3, 3, -5, false},
        {0, 7, 9, 0, true},   {9, 0, 9, 7, true},
    };
    for (const Case& c : cases) {
        Frame frame(10, 8);
        frame.line(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(!frame.touched().empty(), c.drawn) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

// The expected pixels follow from the 16.16 stepping: the step is truncated
// toward zero and a position stands for the pixel below it.
TEST(AddLine, SetsThePixelsOfEachCase) {
    struct Case {
        const char* name;
        int32_t x1, y1, x2, y2;
        Pixels expected;
    };
    const Case cases[] = {
        {"one point", 4, 4, 4, 4, {{4, 4}}},
        {"vertical upward", 2, 5, 2, 3, {{2, 3}, {2, 4}, {2, 5}}},
        {"horizontal", 1, 6, 4, 6, {{1, 6}, {2, 6}, {3, 6}, {4, 6}}},
        {"45 degrees down", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"45 degrees up", 0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
        {"shallow down", 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}}},
        // The truncated step can leave the line a row short of its far end.
        {"shallow stops short", 0, 0, 3, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {"shallow up", 0, 1, 4, 0, {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {"steep down", 0, 0, 1, 4, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}}},
        // Upward steep lines start one column right of their first end point.
        {"steep up", 0, 4, 1, 0, {{1, 4}, {1, 3}, {1, 2}, {1, 1}, {2, 0}}},
    };
    for (const Case& c : cases) {
        Frame frame(8, 8);
        frame.line(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(frame.touched(), c.expected) << c.name;
    }
}

Pixels column_segment(int32_t x, int32_t top, int32_t bottom) {
    Pixels result;
    for (int32_t y = top; y <= bottom; ++y) {
        result.insert({x, y});
    }
    return result;
}

TEST(AddLine, SteepLinesStartInTheColumnOfTheirDirection) {
    // dx = 1 over 10 rows: the step of 6553 never adds up to a whole column.
    Frame up(16, 24);
    up.line(10, 20, 11, 10);
    EXPECT_EQ(up.touched(), column_segment(11, 10, 20));

    Frame down(16, 24);
    down.line(10, 10, 11, 20);
    EXPECT_EQ(down.touched(), column_segment(10, 10, 20));
}

TEST(AddLine, UpwardSteepLineInTheLastColumnWrapsToTheNextRow) {
    // From (2, 3) up to (3, 1) the position reaches column 4 exactly on the top
    // row; in a 4-wide frame that is the first pixel of row 2.
    Frame frame(4, 4);
    frame.line(2, 3, 3, 1);
    EXPECT_EQ(frame.touched(), (Pixels{{3, 3}, {3, 2}, {0, 2}}));
}

TEST(AddLine, RightToLeftGivesTheSamePixelsAsLeftToRight) {
    std::mt19937 generator(7);
    std::uniform_int_distribution<int32_t> column(0, 30);
    std::uniform_int_distribution<int32_t> row(0, 20);
    for (int n = 0; n < 2000; ++n) {
        const int32_t x1 = column(generator), y1 = row(generator), x2 = column(generator),
                      y2 = row(generator);
        Frame forward(31, 21);
        Frame backward(31, 21);
        forward.line(x1, y1, x2, y2);
        backward.line(x2, y2, x1, y1);
        ASSERT_EQ(forward.pixels, backward.pixels) << x1 << "," << y1 << " " << x2 << "," << y2;
        // Every row or every column of the line gets exactly one pixel.
        const int64_t expected = std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1;
        int64_t total = 0;
        for (Pixel32 p : forward.pixels) {
            total += p;
        }
        ASSERT_EQ(total, expected) << x1 << "," << y1 << " " << x2 << "," << y2;
    }
}

TEST(AddLine, AddsEachByteWithSaturation) {
    Frame frame(3, 1);
    frame.pixels[0] = bytes(100, 50, 0, 0);
    frame.pixels[1] = bytes(1, 2, 3, 4);
    frame.line(0, 0, 0, 0, bytes(200, 200, 200, 0));
    EXPECT_EQ(frame.pixels[0], bytes(255, 250, 200, 0));
    frame.line(0, 0, 2, 0, 0);
    EXPECT_EQ(frame.pixels[0], bytes(255, 250, 200, 0));
    EXPECT_EQ(frame.pixels[1], bytes(1, 2, 3, 4));
    EXPECT_EQ(frame.pixels[2], 0u);
    frame.line(1, 0, 1, 0, bytes(255, 254, 128, 252));
    EXPECT_EQ(frame.pixels[1], bytes(255, 255, 131, 255));
}

TEST(AddSaturated, MatchesBytewiseAdditionForAllByteSums) {
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t b = 0; b < 256; ++b) {
            const uint32_t expected = std::min(255u, a + b);
            // The same pair in every byte position, with neighbours that carry.
            const Pixel32 result = add_saturated(a | 0xff00u | a << 16 | 0x01000000u * b,
                                                 b | 0x0100u | b << 16 | 0x01000000u * a);
            ASSERT_EQ(result & 0xffu, expected);
            ASSERT_EQ((result >> 8) & 0xffu, 255u);
            ASSERT_EQ((result >> 16) & 0xffu, expected);
            ASSERT_EQ(result >> 24, expected);
        }
    }
}

// Coordinates of 32768 or more do not fit 32 bits once multiplied by 65536;
// such lines must still land on their own pixels in very wide or tall frames.
TEST(AddLine, LargeCoordinatesStayOnTheirPixels) {
    Frame wide(40000, 3);
    wide.line(35000, 0, 35001, 2);
    EXPECT_EQ(wide.touched(), (Pixels{{35000, 0}, {35000, 1}, {35001, 2}}));

    Frame tall(3, 40000);
    tall.line(0, 35000, 2, 35001);
    EXPECT_EQ(tall.touched(), (Pixels{{0, 35000}, {1, 35000}, {2, 35001}}));
}

class PointFigure : public ::testing::Test {
  protected:
    void SetUp() override { frame.assign(20 * 16, 0x11223344u); }
    Pixels drawn() const {
        Pixels result;
        for (int32_t i = 0; i < 20 * 16; ++i) {
            if (frame[static_cast<size_t>(i)] != 0x11223344u) {
                result.insert({i % 20, i / 20});
            }
        }
        return result;
    }
    Pixel32 at(int32_t x, int32_t y) const { return frame[static_cast<size_t>(y) * 20 + x]; }

    std::vector<Pixel32> frame;
};

Pixels cross_at(int32_t x, int32_t y) {
    return {{x + 1, y}, {x, y + 1}, {x + 1, y + 1}, {x + 2, y + 1}, {x + 1, y + 2}};
}

TEST_F(PointFigure, StaysTwoPixelsInsideEveryEdge) {
    // Count 0 puts the figure at (width / 2 + trunc(t1), height / 2): here (10 + t1, 8).
    struct Case {
        float t1;
        bool drawn;
    };
    const Case cases[] = {{-9.0f, false}, {-8.0f, true}, {-8.9f, true},
                          {7.0f, true},   {8.0f, false}, {-100.0f, false}};
    for (const Case& c : cases) {
        frame.assign(20 * 16, 0x11223344u);
        draw_point_figure(frame.data(), 20, 16, RgbTriple{1, 2, 3}, c.t1, 5.0f, 1.0f, 1.0f, 0);
        const int32_t x = 10 + static_cast<int32_t>(c.t1);
        EXPECT_EQ(drawn(), c.drawn ? cross_at(x, 8) : Pixels{}) << c.t1;
    }

    // sin(count / t4) just below 1 moves the figure straight up or down.
    const float quarter_turn = static_cast<float>(1.0 / (M_PI / 2.0));
    const struct {
        float t2;
        bool drawn;
    } rows[] = {{-6.5f, true}, {-7.5f, false}, {5.5f, true}, {6.5f, false}};
    for (const auto& r : rows) {
        frame.assign(20 * 16, 0x11223344u);
        draw_point_figure(frame.data(), 20, 16, RgbTriple{1, 2, 3}, 0.0f, r.t2, 1.0e9f, quarter_turn, 1);
        const int32_t y = 8 + static_cast<int32_t>(std::trunc(r.t2 * 0.9999999));
        EXPECT_EQ(drawn(), r.drawn ? cross_at(10, y) : Pixels{}) << r.t2;
    }
}

TEST_F(PointFigure, CentreIsWhiteAndArmsTakeTheColour) {
    draw_point_figure(frame.data(), 20, 16, RgbTriple{0x1ab, 0x2cd, 0x3ef}, -8.0f, 0.0f, 1.0f, 1.0f, 0);
    EXPECT_EQ(at(3, 9), 0x00ffffffu);
    for (auto [x, y] : Pixels{{3, 8}, {2, 9}, {4, 9}, {3, 10}}) {
        EXPECT_EQ(at(x, y), 0x00abcdefu) << x << "," << y;
    }
}

TEST_F(PointFigure, CountIsTakenAsUnsigned) {
    // Count -1 is 4294967295, which becomes 2^32 in single precision; divided
    // by t3 = 2^32 the angle is 1 radian, so x = 10 + trunc(8 cos 1) = 14.
    draw_point_figure(frame.data(), 20, 16, RgbTriple{1, 1, 1}, 8.0f, 0.0f, 4294967296.0f, 1.0f, -1);
    EXPECT_EQ(drawn(), cross_at(14, 8));
}

TEST_F(PointFigure, DegenerateSpeedsDrawNothing) {
    // t3 = 0 makes the angle 0 / 0; nothing sensible can be drawn, and nothing is.
    draw_point_figure(frame.data(), 20, 16, RgbTriple{1, 1, 1}, 8.0f, 0.0f, 0.0f, 1.0f, 0);
    draw_point_figure(frame.data(), 20, 16, RgbTriple{1, 1, 1}, 3.0e9f, 0.0f, 1.0f, 1.0f, 0);
    EXPECT_EQ(drawn(), Pixels{});
}

TEST(PutPixel, WritesTheLowByteOfEachChannelAndClearsAlpha) {
    std::vector<Pixel32> frame(6, 0xffffffffu);
    put_pixel(frame.data(), 3, 2, 1, RgbTriple{256, 0x1ff, 0x80});
    EXPECT_EQ(frame[5], 0x0000ff80u);
    EXPECT_EQ(frame[4], 0xffffffffu);
    EXPECT_EQ(frame[0], 0xffffffffu);
}

TEST(LineCoordinate, TruncatesTowardZeroAndRejectsWhatDoesNotFit) {
    EXPECT_EQ(line_coordinate(3.9f), 3);
    EXPECT_EQ(line_coordinate(-0.9f), 0);
    EXPECT_EQ(line_coordinate(-3.9f), -3);
    EXPECT_EQ(line_coordinate(3.0e9f), -1);
    EXPECT_EQ(line_coordinate(-3.0e9f), -1);
    EXPECT_EQ(line_coordinate(std::nanf("")), -1);
}

} // namespace
} // namespace zarn
