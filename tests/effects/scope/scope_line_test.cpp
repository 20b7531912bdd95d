/*
 * Checks a morphing oscilloscope line by reading its fields directly and by recording the segments
 * it would draw, so no real pixels are needed. The fixture supplies a random pool, silent samples
 * and a recording line routine; most tests create one line, draw it a number of times and compare
 * the result with hand-worked numbers. Each draw emits segments and also advances the morph, so
 * the number and order of draws matter throughout. The last tests cover the colour table, null
 * lines and failed allocations without the shared fixture class.
 */
#include "effects/scope/scope_line.hpp"

#include "support/effect_fixture.hpp"
#include "support/fail_alloc.hpp"
#include "support/line_recorder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace zarn {
namespace {

using test::recorded_lines;

constexpr int32_t kCircle = static_cast<int32_t>(ScopeShape::Circle);
constexpr int32_t kHorizontal = static_cast<int32_t>(ScopeShape::HorizontalLine);
constexpr int32_t kVertical = static_cast<int32_t>(ScopeShape::VerticalLine);
constexpr int32_t kGreen = static_cast<int32_t>(ScopeColour::Green);
constexpr int32_t kBlack = static_cast<int32_t>(ScopeColour::Black);

// Nothing is masked, so each channel must stay within 0 to 255 or it would spill into the one
// above it.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r << 16 | g << 8 | b;
}

class ScopeLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture.fill_pool(1234);
        ASSERT_NE(fixture.random, nullptr);
        fixture.line_routine = test::record_line;
        recorded_lines().clear();
        silence.fill(0);
    }
    // A test that never creates a line leaves the pointer null, which the destroy call accepts.
    void TearDown() override { scope_line_destroy(line); }
    void make(int32_t shape, float param, int32_t colour, int32_t target_shape, float target_param,
              int32_t target_colour) {
        // With 512 points across 512 pixels, point k of a horizontal line sits at x = k, which
        // keeps expected positions easy to work out.
        line = scope_line_create(512, 200, shape, param, colour, target_shape, target_param, target_colour);
        ASSERT_NE(line, nullptr);
    }
    void draw(int32_t times = 1) {
        for (int32_t i = 0; i < times; ++i) {
            // Four pixels are enough for the frame because the segments go to the recorder instead
            // of being rasterised.
            scope_line_draw(fixture.context(), line, samples_or_silence(), frame.data());
        }
    }
    const int16_t* samples_or_silence() const { return silence.data(); }
    int32_t pool_value_after(int32_t draws) const {
        // Peeks at the value a coming draw will take without moving the cursor, so it has to be
        // called before that draw. The cast wraps the index at 65536, as a 16-bit cursor does.
        return fixture.random->values[static_cast<uint16_t>(fixture.cursor() + draws)];
    }

    // The line's own size, not the context's, is what it draws at.
    test::EffectFixture fixture{0, 0};
    ScopeLine* line = nullptr;
    std::array<int16_t, kScopePoints> silence{};
    std::array<Pixel32, 4> frame{};
};

// The expected values fit a step of the difference divided by 64, rounded down. Green starts 184
// below its target and rises by 2 to 18; red starts 64 below, rises by 1 and then stops, since 63
// / 64 gives 0. Downward, rounding makes even a difference of -1 a full step, so the way back to
// black arrives exactly.
TEST_F(ScopeLineTest, ColourFromBlackTowardGreenSettlesSixtyThreeBelow) {
    make(kHorizontal, 100.0f, kBlack, kCircle, 80.0f, kGreen);
    draw();
    EXPECT_EQ(line->colour, rgb(17, 18, 16)); // red rises once, green starts its climb
    draw(400);
    EXPECT_EQ(line->colour, rgb(17, 137, 16));
    draw(100);
    EXPECT_EQ(line->colour, rgb(17, 137, 16));

    scope_line_switch(line, kCircle, 80.0f, 1.0f, kBlack);
    draw(400);
    EXPECT_EQ(line->colour, rgb(16, 16, 16));
}

TEST_F(ScopeLineTest, DrawnColourFollowsTheLogarithmOfBrightness) {
    make(kHorizontal, 100.0f, kGreen, kHorizontal, 100.0f, kGreen);
    struct Case {
        float brightness;
        uint32_t drawn;
    };
    const Case cases[] = {
        {0.0f, 0u},                  // the first draw after creation adds nothing
        {1.0f, 0u},                  // log 1 = 0
        {10.0f, rgb(40, 100, 9)},    // half of (80, 200, 18)
        {17.5f, rgb(49, 124, 11)},   // 0.62 of it
        {1.0e6f, rgb(240, 255, 54)}, // three times, limited to 255
    };
    for (const Case& c : cases) {
        recorded_lines().clear();
        // Set by hand before the draw, because the segments use the brightness as it stands and
        // the sweep changes it only afterwards.
        line->brightness = c.brightness;
        draw();
        // 512 points are joined by 511 segments, so indices 0 and 510 are the two ends of the
        // line.
        ASSERT_EQ(recorded_lines().size(), 511u);
        EXPECT_EQ(recorded_lines()[0].colour, c.drawn) << c.brightness;
        EXPECT_EQ(recorded_lines()[510].colour, c.drawn) << c.brightness;
    }
}

TEST_F(ScopeLineTest, BrightnessSweepsBetweenItsBoundsAtPoolSpeeds) {
    make(kHorizontal, 100.0f, kGreen, kHorizontal, 100.0f, kGreen);
    // The first morph step takes brightness from 0 to the floor and draws a speed.
    const int32_t r = pool_value_after(1);
    draw();
    EXPECT_EQ(line->brightness, 1.1f);
    EXPECT_EQ(line->brightness_speed, static_cast<float>(r % 20 + 10) / 300.0f);

    bool reached_top = false;
    // For non-negative pool values the slowest speed is 10 / 300 per draw, which crosses the 16.4
    // between the bounds in about 492 draws; 3000 draws therefore cover several sweeps.
    for (int32_t i = 0; i < 3000; ++i) {
        const float speed = line->brightness_speed;
        const int32_t next = pool_value_after(1);
        draw();
        ASSERT_GE(line->brightness, 1.1f);
        ASSERT_LE(line->brightness, 17.5f);
        // Exact comparison works because brightness is held at the bound itself. The changed speed
        // marks the draw that turned round, the one that consumed the peeked pool value.
        if (line->brightness == 17.5f && line->brightness_speed != speed) {
            reached_top = true;
            EXPECT_EQ(line->brightness_speed, -static_cast<float>(next % 20 + 10) / 300.0f);
        }
    }
    EXPECT_TRUE(reached_top);
}

TEST_F(ScopeLineTest, FullScaleSamplePushesAboutThirtyThreePixelsAlongTheDirection) {
    std::array<int16_t, kScopePoints> samples{};
    samples[10] = 32767;
    samples[128] = 32767;
    samples[300] = -32768;
    struct Case {
        int32_t shape;
        float param;
        int32_t k;
        FramePoint expected;
    };
    // Horizontal lines push down, vertical ones right, circles outward; 32.767
    // pixels at gain 1, truncated toward zero.
    const Case cases[] = {
        // Single-precision pi / 2 lies a little past pi / 2, so a push down
        // also moves x a hair to the left, and truncation makes that a pixel.
        {kHorizontal, 100.0f, 10, {9, 132}},
        {kHorizontal, 100.0f, 300, {300, 67}},
        {kVertical, 200.0f, 10, {232, 3}},
        {kCircle, 50.0f, 128, {256, 182}},
    };
    for (const Case& c : cases) {
        scope_line_destroy(line);
        // Start and target are the same, so morphing moves nothing and only the sample displaces a
        // point. For the vertical case, point 10 has y = 10 * 200 / 512 = 3.9, truncated to 3, and
        // x = 200 + 32.767, truncated to 232.
        make(c.shape, c.param, kGreen, c.shape, c.param, kGreen);
        recorded_lines().clear();
        scope_line_draw(fixture.context(), line, samples.data(), frame.data());
        ASSERT_EQ(recorded_lines().size(), 511u);
        // Point k ends segment k - 1 and starts segment k, so both must agree on its displaced
        // position.
        const test::LineCall& into = recorded_lines()[static_cast<size_t>(c.k) - 1];
        const test::LineCall& from = recorded_lines()[static_cast<size_t>(c.k)];
        EXPECT_EQ(into.x2, c.expected.x) << c.shape << " " << c.k;
        EXPECT_EQ(into.y2, c.expected.y) << c.shape << " " << c.k;
        EXPECT_EQ(from.x1, c.expected.x);
        EXPECT_EQ(from.y1, c.expected.y);
        EXPECT_EQ(into.frame, frame.data());
        EXPECT_EQ(into.width, 512);
        EXPECT_EQ(into.height, 200);
    }
}

TEST_F(ScopeLineTest, ShapesPlaceTheirBasePoints) {
    std::array<ScopePoint, kScopePoints> points{};
    scope_shape_fill(kCircle, 50.0f, points.data(), 512, 200);
    EXPECT_FLOAT_EQ(points[0].x, 306.0f);
    EXPECT_FLOAT_EQ(points[0].y, 100.0f);
    EXPECT_FLOAT_EQ(points[256].x, 206.0f);
    // Point 384 is three quarters of the way round, at 1.5 pi. With y growing downward that is the
    // top of the circle: 100 - 50.
    EXPECT_FLOAT_EQ(points[384].y, 50.0f);
    EXPECT_FLOAT_EQ(points[384].direction, static_cast<float>(1.5 * M_PI));

    scope_shape_fill(kHorizontal, 20.0f, points.data(), 1024, 200);
    EXPECT_EQ(points[511].x, 1022.0f);
    EXPECT_EQ(points[511].y, 20.0f);
    EXPECT_EQ(points[511].direction, static_cast<float>(M_PI / 2));

    scope_shape_fill(kVertical, 30.0f, points.data(), 512, 256);
    EXPECT_EQ(points[3].x, 30.0f);
    EXPECT_EQ(points[3].y, 1.5f);
    EXPECT_EQ(points[3].direction, 0.0f);

    // Relies on the vertical fill just above: its x of 30 must survive, where a fill using this
    // parameter would leave 99.
    scope_shape_fill(3, 99.0f, points.data(), 512, 256);
    EXPECT_EQ(points[3].x, 30.0f); // unknown shapes leave the points alone
}

TEST_F(ScopeLineTest, ResizeGlidesToTheNewPlaceAFortiethAtATime) {
    line = scope_line_create(100, 100, kCircle, 20.0f, kGreen, kCircle, 20.0f, kGreen);
    ASSERT_NE(line, nullptr);
    scope_line_resize(line, 200, 200);
    EXPECT_EQ(line->frame_width, 200);
    // The drawn points still belong to the old size, 50 + 20, while the targets already use the
    // new centre, 100 + 20. Drawing closes the 50-pixel gap.
    EXPECT_EQ(line->points[0].x, 70.0f);
    EXPECT_EQ(line->target_points[0].x, 120.0f);
    // (39/40)^90 = 0.102 and (39/40)^91 = 0.0999 of the 50 pixels remain.
    draw(90);
    EXPECT_GT(120.0f - line->points[0].x, 5.0f);
    draw();
    EXPECT_LT(120.0f - line->points[0].x, 5.0f);
    EXPECT_EQ(recorded_lines().back().width, 200);
}

TEST_F(ScopeLineTest, SwitchSetsTargetsAndGainGlidesAHundredthAtATime) {
    make(kHorizontal, 100.0f, kGreen, kHorizontal, 100.0f, kGreen);
    scope_line_switch(line, kVertical, 40.0f, 3.0f, 7);
    EXPECT_EQ(line->points[5].y, 100.0f);
    EXPECT_EQ(line->target_points[5].x, 40.0f);
    EXPECT_EQ(line->target_shape, kVertical);
    EXPECT_EQ(line->target_param, 40.0f);
    EXPECT_EQ(line->target_colour, 0u); // codes past Black give no colour
    EXPECT_EQ(line->gain, 1.0f);
    draw();
    // The gain keeps 99 parts of itself and takes one of the target: (1 * 99 + 3) / 100 = 1.02.
    // Points move faster, with 39 parts old to one part target.
    EXPECT_FLOAT_EQ(line->gain, 1.02f);
    EXPECT_FLOAT_EQ(line->points[5].y, (100.0f * 39.0f + 5.0f * 200.0f / 512.0f) / 40.0f);
}

TEST(ScopeColour, GivesTheTableAndZeroOutsideIt) {
    EXPECT_EQ(scope_colour(0), rgb(220, 140, 40));
    EXPECT_EQ(scope_colour(5), rgb(80, 30, 250));
    EXPECT_EQ(scope_colour(6), rgb(16, 16, 16));
    EXPECT_EQ(scope_colour(7), 0u);
    EXPECT_EQ(scope_colour(-1), 0u);
}

TEST(ScopeLineLifecycle, NullLinesAreIgnoredAndFailedAllocationsGiveNull) {
    test::EffectFixture fixture(10, 10);
    scope_line_resize(nullptr, 10, 10);
    // The null samples and frame show that a null line must be noticed before either is read.
    scope_line_draw(fixture.context(), nullptr, nullptr, nullptr);
    scope_line_destroy(nullptr);
    // The record and its two point arrays: whichever allocation fails, nothing
    // is returned (and the fault-injecting allocator sees the rest freed).
    for (int64_t failing = 0; failing < 3; ++failing) {
        test::FailAllocAfter guard(failing);
        EXPECT_EQ(scope_line_create(10, 10, kCircle, 1.0f, kGreen, kCircle, 1.0f, kGreen), nullptr);
        // Confirms that the injected failure was really reached, so the null result comes from
        // that allocation.
        EXPECT_TRUE(guard.failed());
    }
    ScopeLine* line = scope_line_create(10, 10, kCircle, 1.0f, kGreen, kCircle, 1.0f, kGreen);
    ASSERT_NE(line, nullptr);
    scope_line_destroy(line);
}

} // namespace
} // namespace zarn
