/*
 * Checks how the IFS layer plots its points, how its colour pulses and walks from frame to frame,
 * and when its fractal is set up. The plotting tests call the point plotter directly. The drawing
 * tests call ifs_draw_layer with a hand-made fractal or none, so exact pixels and random draws can
 * be predicted, and the rest go through the layer's create, render and destroy calls or a whole
 * engine. The state that links frames is IfsColourState: a frame is drawn with the colour left by
 * the one before, and the walk then moves that colour on. Random numbers come from the fixture's
 * pool, whose cursor shows how many were taken.
 */
#include "effects/ifs/ifs_layer.hpp"

#include "base/memory.hpp"
#include "effects/ifs/fractal_holder.hpp"
#include "engine/engine.hpp"
#include "support/effect_fixture.hpp"
#include "support/fail_alloc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace zarn {
namespace {

using test::EffectFixture;
using test::FractalHolder;

using ChannelValues = std::array<int32_t, 4>;

// Channel 0 goes in the lowest byte, channel 3 in the highest. Values must lie in 0..255, as
// nothing is masked: a larger or negative one would spill into the bytes above.
uint32_t pack(const ChannelValues& c) {
    return static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 |
           static_cast<uint32_t>(c[2]) << 16 | static_cast<uint32_t>(c[3]) << 24;
}

// Every test starts from the colour state the module has when it is loaded.
class IfsLayerTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so no walk carries over between tests.
    // The load values seen below are 192 in every channel, steps 2, 4, 3, 2, mode 2, and hold and
    // pulse 0.
    IfsColourState colour{};
};

// ---- Plotting --------------------------------------------------------------

class IfsPlot : public IfsLayerTest {
  protected:
    static constexpr int32_t kWidth = 8;
    static constexpr int32_t kHeight = 4;

    void SetUp() override {
        // 0x64 is 100 per channel, which with 192 added passes 255 and with 24 added gives 124, so
        // both limited and plain sums can be seen.
        std::fill(source.begin(), source.end(), 0x64646464u);
        std::fill(destination.begin(), destination.end(), kUntouched);
    }

    static constexpr Pixel32 kUntouched = 0x01010101u;
    EffectFixture effect{kWidth, kHeight};
    std::vector<Pixel32> source = std::vector<Pixel32>(kWidth * kHeight);
    std::vector<Pixel32> destination = std::vector<Pixel32>(kWidth * kHeight);
};

// The plotter visits indices 0, step, 2 x step and so on while they are below count - 1. With
// count 25, step 20 reaches 0 and 20, while step 24 reaches just 0, because index 24 is the last
// point. A count of 0 or 1 and a step of 0 or less must plot nothing, rather than loop for ever or
// read outside the array.
TEST_F(IfsPlot, EveryStepthPointButTheLast) {
    // Point i lies on pixel i.
    std::vector<FramePoint> points;
    for (int32_t i = 0; i < 25; ++i) {
        points.push_back({i % kWidth, i / kWidth});
    }
    struct StrideCase {
        int32_t count;
        int32_t step;
        // Pixel numbers expected to change; since point i lies on pixel i, these are also the
        // point indices visited.
        std::vector<int32_t> hit;
    };
    std::vector<int32_t> all_but_last;
    for (int32_t i = 0; i < 24; ++i) {
        all_but_last.push_back(i);
    }
    const StrideCase cases[] = {
        {25, 1, all_but_last}, {25, 20, {0, 20}}, {25, 24, {0}}, {2, 1, {0}}, {1, 1, {}}, {0, 1, {}},
        {25, 0, {}},           {25, -3, {}},
    };
    for (const StrideCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " step " << c.step);
        // Cleared for each case, or hits from the case before would pass for hits of this one.
        std::fill(destination.begin(), destination.end(), kUntouched);
        ifs_plot_points(effect.context(), destination.data(), source.data(), points.data(), c.count, c.step,
                        0xC0C0C0C0u);
        for (int32_t pixel = 0; pixel < kWidth * kHeight; ++pixel) {
            const bool hit = std::find(c.hit.begin(), c.hit.end(), pixel) != c.hit.end();
            // A hit gives 100 + 192 = 292 in each channel, limited to 255.
            EXPECT_EQ(destination[static_cast<std::size_t>(pixel)], hit ? 0xFFFFFFFFu : kUntouched) << pixel;
        }
    }
}

TEST_F(IfsPlot, SkipsPointsOffTheFrameAndAddsWithSaturation) {
    // Each point off the frame breaks one bound. {8, 0} needs the column test, because its plain
    // index 8 would fall on the first pixel of row 1; {0, 4} would land at index 32, one past the
    // end. {3, 1} is inside but comes last, so it must stay unplotted as well.
    const FramePoint points[] = {{kWidth, 0}, {0, -1}, {-1, 0}, {0, kHeight}, {7, 3}, {0, 0}, {3, 1}};
    source[0] = 0xFFE80010u;
    // The sum is source plus colour; the old destination value plays no part, so the 0x01 bytes
    // there do not show up in the results.
    ifs_plot_points(effect.context(), destination.data(), source.data(), points, 7, 1, 0x18181818u);
    for (int32_t pixel = 0; pixel < kWidth * kHeight; ++pixel) {
        SCOPED_TRACE(pixel);
        if (pixel == 0) {
            // 255 + 24, 232 + 24 and 0 + 24 and 16 + 24, each byte on its own.
            EXPECT_EQ(destination[0], 0xFFFF1828u);
        } else if (pixel == 3 * kWidth + 7) {
            EXPECT_EQ(destination[static_cast<std::size_t>(pixel)], 0x7C7C7C7Cu); // 100 + 24 = 124
        } else {
            EXPECT_EQ(destination[static_cast<std::size_t>(pixel)], kUntouched);
        }
    }
}

// ---- One drawn frame -------------------------------------------------------

// A 9 x 5 frame and a fractal of two maps that send every point to the map
// origin: each trace gives four points, all on the centre pixel (4, 2).
class IfsDraw : public IfsLayerTest {
  protected:
    static constexpr int32_t kWidth = 9;
    static constexpr int32_t kHeight = 5;
    // Row 2, column 4: index 2 x 9 + 4 = 22.
    static constexpr std::size_t kCentre = 2 * kWidth + 4;

    void SetUp() override {
        // The map coefficients are left as allocate_object returns them, and that is what sends
        // every point to the origin. A test that needs real shapes has to fill them in.
        IfsFractal* fractal = allocate_object<IfsFractal>();
        ASSERT_NE(fractal, nullptr);
        holder.state.fractal = fractal;
        fractal->map_count = 2;
        fractal->recursion_depth = 1;
        fractal->curve_speed = 6;
        // Half sizes count from the centre pixel: (9 - 1) / 2 = 4 and (5 - 1) / 2 = 2, so the map
        // origin lands on (4, 2).
        fractal->half_width = (kWidth - 1) / 2;
        fractal->half_height = (kHeight - 1) / 2;
        fractal->point_capacity = 16;
        // Both buffers must hold point_capacity entries, so the three 16s have to change together.
        fractal->points_front = allocate_array<FramePoint>(16);
        fractal->points_back = allocate_array<FramePoint>(16);
    }

    // Draws one frame with stride 1 and returns the centre pixel.
    Pixel32 draw(Pixel32 source_centre) {
        // Several points hit the centre in one frame, yet the result is the source plus the colour
        // once, because each hit writes the same sum instead of adding to the last.
        source[kCentre] = source_centre;
        std::fill(destination.begin(), destination.end(), 0u);
        // This also advances the pulse and walks the colour, so a test that calls draw repeatedly
        // must put back whatever it wants constant. Destination comes before source here, the
        // reverse of ifs_layer_render, and the compiler cannot catch a swap.
        ifs_draw_layer(effect.context(), destination.data(), source.data(), 1, &holder.state, colour);
        return destination[kCentre];
    }

    EffectFixture effect{kWidth, kHeight};
    FractalHolder holder;
    std::vector<Pixel32> source = std::vector<Pixel32>(kWidth * kHeight);
    std::vector<Pixel32> destination = std::vector<Pixel32>(kWidth * kHeight);
};

// The pixel shows the colour before the walk and the state shows it after, which fixes the order:
// draw first, then walk.
TEST_F(IfsDraw, FirstFrameAfterLoadAdds192AndWalksInMode2) {
    // Channels 0x00, 0x10, 0x64, 0x64 plus 192 each, limited to 255.
    EXPECT_EQ(draw(0x64641000u), 0xFFFFD0C0u);
    EXPECT_EQ(colour.ifs_pulse, 1);
    // The hold is lowered even from 0, so a negative value is normal and means a mode change is
    // allowed.
    EXPECT_EQ(colour.ifs_mode_hold, -1);
    EXPECT_EQ(colour.ifs_colour_mode, 2);
    // From 192 in every channel with steps 2, 4, 3, 2: channel 0 bounces off
    // 128, channel 1 (196) is held to channel 3 as loaded (192) and takes its
    // step, channel 2 bounces off 128, channel 3 goes on to 194. The pool
    // gives 0, so the bounces draw steps -1.
    EXPECT_EQ(colour.ifs_colour, 0xC280C080u);
    EXPECT_EQ(colour.ifs_colour_steps[0], -1);
    EXPECT_EQ(colour.ifs_colour_steps[1], 2);
    EXPECT_EQ(colour.ifs_colour_steps[2], -1);
    EXPECT_EQ(colour.ifs_colour_steps[3], 2);
}

// The pulse counter is raised before use, so pulse_before 29 draws with 30. The shift is counter /
// 10 below 40 and 7 - counter / 10 from there on. For 0x07FF07FF at shift 3, 0xFF becomes 0x1F and
// 0x64 + 0x1F = 0x83, while 0x07 becomes 0; shifting the whole word would instead carry bits of
// 0x07 into the byte below.
TEST_F(IfsDraw, PulseShiftsEachByteOfTheColourApart) {
    struct PulseCase {
        int32_t pulse_before;
        uint32_t colour;
        Pixel32 source;
        Pixel32 expected;
    };
    const PulseCase cases[] = {
        {0, 0xC0C0C0C0u, 0x64646464u, 0xFFFFFFFFu},  // shift 0: 100 + 192
        {29, 0xC0C0C0C0u, 0x64646464u, 0x7C7C7C7Cu}, // shift 3: 100 + 24
        {29, 0x07FF07FFu, 0x64646464u, 0x64836483u}, // 0x07 >> 3 is 0; nothing spills into the byte below
        {49, 0x07FF07FFu, 0x00000000u, 0x013F013Fu}, // c = 50: shift 7 - 5 = 2
    };
    for (const PulseCase& c : cases) {
        SCOPED_TRACE(c.pulse_before);
        colour.ifs_pulse = c.pulse_before;
        colour.ifs_colour = c.colour;
        EXPECT_EQ(draw(c.source), c.expected);
    }
}

TEST_F(IfsDraw, PulseRunsZeroToThreeAndBackTenFramesEach) {
    colour.ifs_pulse = 79; // the next frame starts the cycle at 0
    const int32_t shifts[8] = {0, 1, 2, 3, 3, 2, 1, 0};
    for (int32_t frame = 0; frame < 80; ++frame) {
        SCOPED_TRACE(frame);
        // Put back each frame because the walk changes it.
        colour.ifs_colour = 0xF0F0F0F0u;
        // Over a black source the pixel is the shifted colour itself. Shifts 0 to 3 turn 0xF0 into
        // 0xF0, 0x78, 0x3C and 0x1E, and the multiplication repeats that byte in all four
        // channels.
        const Pixel32 expected = 0x01010101u * (0xF0u >> shifts[frame / 10]);
        EXPECT_EQ(draw(0u), expected);
        EXPECT_EQ(colour.ifs_pulse, frame);
    }
}

// ---- Colour walk -----------------------------------------------------------

struct WalkState {
    int32_t mode;
    // Frames left before the mode may change. It is lowered first and must then be below 0: 0
    // becomes -1 and allows a change, 5 becomes 4 and does not. A change sets it to 250.
    int32_t hold;
    ChannelValues channels;
    ChannelValues steps;
};

struct WalkCase {
    const char* what;
    WalkState before;
    // Pool values in the order the walk takes them. In the change from mode 0 to mode 2, 2 sets
    // the new step of channel 3, 40 is 0 modulo 20 and says "change", and 3 is 0 modulo 3 and
    // picks mode 2.
    std::vector<int32_t> draws;
    WalkState after;
};

// rb(n) is the drawn value modulo n. The hold is lowered by 1 before the walk.
// clang-format off
const WalkCase kWalkCases[] = {
    {"mode 2: channel 1 held to channel 3 as loaded, taking its current step; ceiling 200 first",
     {2, 0, {100, 199, 20, 150}, {1, 5, 2, -7}}, {1},
     {2, -1, {101, 150, 22, 143}, {1, -7, 2, -7}}},
    {"mode 2: change test draws 1 in 20 even while the hold forbids a change",
     {2, 5, {40, 50, 50, 100}, {2, 1, 1, 1}}, {0},
     {2, 4, {42, 51, 51, 101}, {2, 1, 1, 1}}},
    {"mode 0: channel 3 held at 0; channel 1 held to the new channel 0, taking its step",
     {0, 100, {40, 60, 10, 77}, {-3, 5, 1, 4}}, {7},
     {0, 99, {37, 37, 11, 0}, {-3, -3, 1, -4}}},
    {"mode 0: bounces off 255 (channel 0), 200 (channel 1) and 64 (channel 2)",
     {0, 3, {254, 199, 64, 0}, {3, 4, 1, 0}}, {6, 4, 2},
     {0, 2, {255, 200, 64, 0}, {-3, -3, -3, 0}}},
    {"mode 0: channel 3 below 0 bounces up; change to mode 2 on rb(3) = 0",
     {0, -5, {50, 40, 45, 0}, {1, 1, 1, -2}}, {2, 40, 3},
     {2, 250, {51, 41, 46, 0}, {1, 1, 1, 3}}},
    {"mode 1: channel 1 above red + 20 redraws steps 1, 2, 0 in that order; red uses its new step",
     {1, 10, {10, 100, 70, 0}, {2, 3, -5, 0}}, {2, 3, 1},
     {1, 9, {12, 90, 74, 0}, {2, -4, 4, 0}}},
    {"mode 1: channel 0 bounces off 0; red held to green + 40",
     {1, 0, {0, 10, 60, 0}, {-2, 1, 5, 0}}, {3, 6},
     {1, -1, {0, 11, 51, 0}, {4, 1, -3, 0}}},
    {"mode 1: change to mode 0 on rb(2) = 1",
     {1, -1, {60, 40, 50, 0}, {-1, 2, 3, 0}}, {20, 1},
     {0, 250, {59, 42, 53, 0}, {-1, 2, 3, 0}}},
};
// clang-format on

TEST_F(IfsLayerTest, ColourWalkFollowsTheRulesOfEachMode) {
    for (const WalkCase& c : kWalkCases) {
        SCOPED_TRACE(c.what);
        colour.ifs_colour = pack(c.before.channels);
        std::copy(c.before.steps.begin(), c.before.steps.end(), colour.ifs_colour_steps);
        colour.ifs_colour_mode = c.before.mode;
        colour.ifs_mode_hold = c.before.hold;

        // A new fixture per case starts the pool cursor at 0, which the count below relies on.
        EffectFixture effect(4, 4);
        effect.queue(c.draws);
        IfsLayerState no_fractal{};
        std::vector<Pixel32> frame(16);
        // With no fractal nothing is plotted, so one buffer can serve as source and destination
        // while the walk still runs.
        ifs_draw_layer(effect.context(), frame.data(), frame.data(), 1, &no_fractal, colour);

        // The number of draws is part of the rule: one draw more or fewer would shift every later
        // random number.
        EXPECT_EQ(effect.cursor(), static_cast<uint16_t>(c.draws.size()));
        EXPECT_EQ(colour.ifs_colour, pack(c.after.channels));
        const ChannelValues steps{colour.ifs_colour_steps[0], colour.ifs_colour_steps[1],
                                  colour.ifs_colour_steps[2], colour.ifs_colour_steps[3]};
        EXPECT_EQ(steps, c.after.steps);
        EXPECT_EQ(colour.ifs_colour_mode, c.after.mode);
        EXPECT_EQ(colour.ifs_mode_hold, c.after.hold);
    }
}

TEST_F(IfsLayerTest, AfterAChangeTheModeHoldsFor250DrawnFrames) {
    // A pool of zeros: every chance draw says "change". The colour is put back
    // each frame to one that meets the change conditions of mode 2.
    EffectFixture effect(4, 4);
    IfsLayerState no_fractal{};
    std::vector<Pixel32> frame(16);
    colour.ifs_mode_hold = 250;
    for (int32_t frame_index = 1; frame_index <= 251; ++frame_index) {
        colour.ifs_colour = pack({40, 50, 50, 100});
        // The temporary array lives until the end of the full expression, so its iterator is valid
        // for the whole copy.
        std::copy_n(ChannelValues{2, 1, 1, 1}.begin(), 4, colour.ifs_colour_steps);
        const uint16_t before = effect.cursor();
        ifs_draw_layer(effect.context(), frame.data(), frame.data(), 1, &no_fractal, colour);
        // The hold starts at 250 and reaches 0 on frame 250, which still forbids a change; frame
        // 251 makes it -1. Held frames take one draw, the chance test, and the changing frame
        // takes a second for the new mode, where 0 picks mode 0.
        if (frame_index <= 250) {
            ASSERT_EQ(colour.ifs_colour_mode, 2) << frame_index;
            ASSERT_EQ(effect.draws_since(before), 1) << frame_index;
        } else {
            EXPECT_EQ(colour.ifs_colour_mode, 0);
            EXPECT_EQ(colour.ifs_mode_hold, 250);
            EXPECT_EQ(effect.draws_since(before), 2);
        }
    }
}

// ---- The layer's state ----------------------------------------------------

TEST_F(IfsLayerTest, SetsTheFractalUpOnTheFirstRenderOnly) {
    EffectFixture effect(64, 48);
    effect.scramble(5);
    IfsLayerState* state = ifs_layer_create(effect.context());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(IfsEffect::param_group(*state), nullptr);
    // Creation leaves the fractal out; the first render builds it.
    EXPECT_EQ(state->fractal, nullptr);
    EXPECT_EQ(state->initialised, 0);

    std::vector<Pixel32> source(64 * 48);
    std::vector<Pixel32> destination(64 * 48);
    ifs_layer_render(*state, source.data(), destination.data(), effect.context(), 1, colour);
    IfsFractal* fractal = state->fractal;
    ASSERT_NE(fractal, nullptr);
    EXPECT_EQ(state->initialised, 1);
    EXPECT_EQ(fractal->half_width, 31);
    EXPECT_EQ(fractal->curve_step, 1);
    // First-frame colour 192 in each channel over a black source.
    EXPECT_NE(std::count(destination.begin(), destination.end(), 0xC0C0C0C0u), 0)
        << "points drawn from black";

    ifs_layer_render(*state, source.data(), destination.data(), effect.context(), 1, colour);
    // The same pointer and a curve_step that goes on to 2 show that the fractal was kept; a new
    // one would be back at 1.
    EXPECT_EQ(state->fractal, fractal);
    EXPECT_EQ(fractal->curve_step, 2);

    ifs_layer_destroy(state);
}

TEST_F(IfsLayerTest, WithoutAFractalNothingIsDrawnButPulseAndColourGoOn) {
    EffectFixture effect(64, 48);
    IfsLayerState* state = ifs_layer_create(effect.context());
    ASSERT_NE(state, nullptr);
    std::vector<Pixel32> source(64 * 48, 0x10101010u);
    std::vector<Pixel32> destination(64 * 48, 0u);
    // The fractal record is the first allocation of the first render.
    test::with_failing_allocation(
        0, [&] { ifs_layer_render(*state, source.data(), destination.data(), effect.context(), 1, colour); });
    EXPECT_EQ(state->fractal, nullptr);
    // The source is not black, so a plotted point or a copied source would leave nonzero pixels.
    EXPECT_EQ(std::count(destination.begin(), destination.end(), 0u), 64 * 48);
    // The same walk as the first frame after load.
    EXPECT_EQ(colour.ifs_pulse, 1);
    EXPECT_EQ(colour.ifs_colour, 0xC280C080u);

    // Set-up is not tried again.
    ifs_layer_render(*state, source.data(), destination.data(), effect.context(), 1, colour);
    EXPECT_EQ(state->fractal, nullptr);
    EXPECT_EQ(colour.ifs_pulse, 2);
    ifs_layer_destroy(state);
}

TEST_F(IfsLayerTest, RunningOutOfMemoryMakesNoState) {
    EffectFixture effect(64, 48);
    IfsLayerState* state = nullptr;
    EXPECT_EQ(test::with_failing_allocation(0, [&] { state = ifs_layer_create(effect.context()); }), 1);
    EXPECT_EQ(state, nullptr);
}

// ---- In the engine ---------------------------------------------------------

void render_ifs(EngineState* engine) {
    // Set by hand, since a stride of 0 would plot nothing. The back frame is the source and the
    // front frame the destination.
    engine->schedule.ifs_step = 1;
    ifs_layer_render(engine->effects.get<IfsEffect>(), engine->back_frame, engine->front_frame,
                     effect_context(engine), engine->schedule.ifs_step, engine->shared->ifs_colour);
}

// The plug-in module hands every engine the one shared state it keeps, so a
// new engine continues the colour walk where the last one left it.
TEST(IfsLayerEngine, SharedColourStateSurvivesTheEngine) {
    // Declared ahead of both engines because they work on it through a pointer and it has to
    // outlive them.
    SharedState shared;
    EngineState* first = engine_create(64, 48, 1u, &shared);
    ASSERT_NE(first, nullptr);
    for (int frame = 0; frame < 5; ++frame) {
        render_ifs(first);
    }
    // A copy, to compare with later; now, further down, is a reference and follows the live state.
    const IfsColourState kept = shared.ifs_colour;
    EXPECT_EQ(kept.ifs_pulse, 5);
    engine_destroy(first);

    EngineState* second = engine_create(64, 48, 2u, &shared);
    ASSERT_NE(second, nullptr);
    const IfsColourState& now = shared.ifs_colour;
    EXPECT_EQ(now.ifs_colour, kept.ifs_colour);
    EXPECT_EQ(now.ifs_colour_mode, kept.ifs_colour_mode);
    EXPECT_EQ(now.ifs_mode_hold, kept.ifs_mode_hold);
    EXPECT_EQ(now.ifs_pulse, kept.ifs_pulse);
    render_ifs(second);
    EXPECT_EQ(now.ifs_pulse, 6);
    // Holds as long as the sixth frame makes no mode change, which would set the hold to 250.
    // Other engine arguments or walk rules may alter that.
    EXPECT_EQ(now.ifs_mode_hold, kept.ifs_mode_hold - 1);
    engine_destroy(second);

    // An engine given no shared state walks its own colour from the load
    // values and leaves the shared one alone.
    EngineState* alone = engine_create(64, 48, 2u);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->shared->ifs_colour.ifs_pulse, 0);
    render_ifs(alone);
    EXPECT_EQ(alone->shared->ifs_colour.ifs_pulse, 1);
    EXPECT_EQ(alone->shared->ifs_colour.ifs_mode_hold, -1);
    // The lone engine's frame must not have moved the shared pulse on from 6.
    EXPECT_EQ(now.ifs_pulse, 6);
    engine_destroy(alone);
}

TEST(IfsLayerEngine, ResizeStartsANewFractalForTheNewSize) {
    EngineState* engine = engine_create(64, 48, 3u);
    ASSERT_NE(engine, nullptr);
    render_ifs(engine);
    ASSERT_TRUE(engine_resize(engine, 33, 21));
    const IfsLayerState* state = &engine->effects.get<IfsEffect>();
    EXPECT_EQ(state->fractal, nullptr);
    // The flag has to be cleared along with the fractal: while it is set, a render does not try
    // the set-up again and the layer would stay empty.
    EXPECT_EQ(state->initialised, 0);
    render_ifs(engine);
    ASSERT_NE(state->fractal, nullptr);
    // (33 - 1) / 2 = 16 and (21 - 1) / 2 = 10, taken from the new size.
    EXPECT_EQ(state->fractal->half_width, 16);
    EXPECT_EQ(state->fractal->half_height, 10);
    engine_destroy(engine);
}

} // namespace
} // namespace zarn
