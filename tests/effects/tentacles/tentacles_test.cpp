#include "effects/tentacles/tentacles.hpp"

#include "base/random.hpp"
#include "engine/engine.hpp"
#include "support/effect_fixture.hpp"
#include "support/fail_alloc.hpp"
#include "support/line_recorder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zarn {
namespace {

using test::recorded_lines;

// A hand-made context: a pool filled with one value makes every random_below
// predictable, and the recording line routine shows what is drawn.
class TentacleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        effect.line_routine = test::record_line;
        // 5 is never 0 modulo 30, 200 or 500: no colour target change and no
        // motion episode; every sample is taken from position 5.
        fill_pool(5);
        standard_seed(effect.generator, 2024);
        state = tentacle_layer_create(effect.context());
        ASSERT_NE(state, nullptr);
        recorded_lines().clear();
    }

    void TearDown() override { tentacle_layer_destroy(state); }

    void fill_pool(int32_t value) {
        for (int32_t& v : effect.random->values) {
            v = value;
        }
    }

    void render() { tentacle_layer_render(*state, first, second, effect.context(), tentacles_on); }

    test::EffectFixture effect{64, 48};
    uint8_t tentacles_on = 1;
    TentacleState* state = nullptr;
    Pixel32 first[1] = {};
    Pixel32 second[1] = {};
};

bool same_motion_and_colour(const TentacleState& a, const TentacleState& b) {
    return a.phase == b.phase && a.heights == b.heights && a.colour == b.colour &&
           a.target_index == b.target_index && a.glow == b.glow && a.glow_speed == b.glow_speed &&
           a.distance == b.distance && a.depth_shift == b.depth_shift && a.heading == b.heading &&
           a.motion_frames == b.motion_frames && a.spin_direction == b.spin_direction &&
           a.motion_pause == b.motion_pause;
}

// The standard generator's rule, written out independently of the engine's.
struct Lcg {
    uint32_t state;
    int32_t next() {
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>((state >> 16) & 0x7FFFu);
    }
};

TEST_F(TentacleTest, SetupPublishesEnabledAndSizesGridsFromTheStandardGenerator) {
    ASSERT_EQ(TentaclesEffect::param_group(*state), &state->group);
    EXPECT_EQ(std::string(state->group.name), "3D Tentacles");
    ASSERT_EQ(state->group.count, 1);
    ASSERT_EQ(state->group.entries[0], &state->enabled_param);
    EXPECT_EQ(std::string(state->enabled_param.name), "Enabled");
    EXPECT_EQ(state->enabled_param.kind, ParamKind::Bool);
    EXPECT_EQ(state->enabled_param.value.i, 1);

    Lcg lcg{2024};
    for (int32_t k = 0; k < kTentacleGridCount; ++k) {
        SCOPED_TRACE(k);
        const int32_t a = lcg.next() % 30;
        const int32_t b = lcg.next() % 5;
        const int32_t c = lcg.next() % 10;
        const VertexGrid* grid = state->grids[k];
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->columns, 15);
        EXPECT_EQ(grid->span_x, 85 + b);
        EXPECT_EQ(grid->span_z, 45 + a);
        EXPECT_EQ(grid->rows, 45 + c);
        EXPECT_EQ(grid->centre.x, 0.0f);
        EXPECT_EQ(grid->centre.y, static_cast<float>(-17 + 8 * k));
        EXPECT_EQ(grid->centre.z, static_cast<float>(45 + a));
    }
}

TEST_F(TentacleTest, EnabledOffFreezesEverythingAndOnResumes) {
    render();
    recorded_lines().clear();
    const TentacleState before = *state;
    const float first_row_y = state->grids[0]->vertices[3].y;
    const uint16_t cursor = effect.cursor();

    state->enabled_param.value.i = 0;
    for (int frame = 0; frame < 5; ++frame) {
        render();
    }
    EXPECT_TRUE(recorded_lines().empty());
    EXPECT_EQ(effect.cursor(), cursor);
    EXPECT_EQ(state->grids[0]->vertices[3].y, first_row_y);

    EXPECT_TRUE(same_motion_and_colour(before, *state));
    state->enabled_param.value.i = 1;
    render();
    EXPECT_FLOAT_EQ(state->glow, 1.35f);
    EXPECT_FALSE(recorded_lines().empty());
}

TEST_F(TentacleTest, FirstVisibleFrameDrawsBrightIntoFirstAndDimIntoSecond) {
    render();
    EXPECT_FLOAT_EQ(state->glow, 1.25f);
    EXPECT_FLOAT_EQ(state->phase, 0.01f);
    // 0x282C5F has moved one step per byte toward palette entry 0, 0x184C2F.
    EXPECT_EQ(state->colour, 0x272D5Eu);
    // Colour A at glow 1.25 scales by log10(4.5) / 2 = 0.3266:
    // 39 -> 12.7, 45 -> 14.7, 94 -> 30.7. Colour B by log10(1.0867) / 2 = 0.018:
    // only the blue 94 -> 1.7 survives.
    const Pixel32 colour_a = (12u << 16) | (14u << 8) | 30u;
    const Pixel32 colour_b = 1u;
    const std::vector<test::LineCall>& lines = recorded_lines();
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.size() % 2, 0u);
    for (std::size_t n = 0; n < lines.size(); n += 2) {
        EXPECT_EQ(lines[n].frame, second);
        EXPECT_EQ(lines[n].colour, colour_b);
        EXPECT_EQ(lines[n + 1].frame, first);
        EXPECT_EQ(lines[n + 1].colour, colour_a);
        EXPECT_EQ(lines[n + 1].x1, lines[n].x1);
        EXPECT_EQ(lines[n + 1].y2, lines[n].y2);
        EXPECT_EQ(lines[n].width, 64);
        EXPECT_EQ(lines[n].height, 48);
    }
}

TEST_F(TentacleTest, WithoutTentaclesTheGlowSinksAndHidesTheEffect) {
    tentacles_on = 0;
    // 1.15 - 0.1 = 1.05 is still shown, and turns the speed up again at the low bound.
    render();
    EXPECT_FLOAT_EQ(state->glow, 1.05f);
    EXPECT_GT(state->glow_speed, 0.0f);
    EXPECT_FALSE(recorded_lines().empty());

    recorded_lines().clear();
    const float distance = state->distance;
    const float phase = state->phase;
    for (int frame = 0; frame < 3; ++frame) {
        render();
        EXPECT_FLOAT_EQ(state->glow, 1.05f);
        EXPECT_EQ(state->glow_speed, 0.1f);
    }
    EXPECT_TRUE(recorded_lines().empty());
    EXPECT_FLOAT_EQ(state->phase, phase + 0.3f);
    EXPECT_NE(state->distance, distance);

    tentacles_on = 1;
    render();
    EXPECT_FLOAT_EQ(state->glow, 1.15f);
    EXPECT_FALSE(recorded_lines().empty());
}

TEST_F(TentacleTest, PhaseWrapsOnlyOnHiddenFrames) {
    state->phase = 1000.5f;
    render();
    EXPECT_FLOAT_EQ(state->phase, 1000.51f);

    tentacles_on = 0;
    state->glow = 1.0f;
    state->phase = 999.95f;
    render();
    EXPECT_EQ(state->phase, 0.0f);
}

struct HeightCase {
    int16_t sample;
    float accel;
    float height;
};

TEST_F(TentacleTest, HeightsAreSamplesDividedTowardZeroTimesTheAmplitude) {
    // amplitude = min(1.12, ((accel - 1) * 2 + 1) * 1.2): -1.2 at 0, -0.6 at
    // 0.25, 0 at 0.5, held at 1.12 at 0.99.
    const HeightCase cases[] = {
        {2048, 0.0f, -2.4f}, {2048, 0.5f, 0.0f},   {-1, 0.0f, 0.0f},     {-1024, 0.0f, 1.2f},
        {1023, 0.0f, 0.0f},  {-1024, 0.25f, 0.6f}, {-2047, 0.25f, 0.6f}, {1024, 0.99f, 1.12f},
    };
    for (const HeightCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sample << " at accel " << c.accel);
        for (VertexGrid* grid : state->grids) {
            for (int32_t n = 0; n < grid->vertex_count; ++n) {
                grid->vertices[n].y = 0.0f;
            }
        }
        effect.sound.last_samples[0][5] = c.sample;
        effect.sound.accel = c.accel;
        render();
        for (const VertexGrid* grid : state->grids) {
            for (int32_t i = 0; i < 15; ++i) {
                EXPECT_FLOAT_EQ(grid->vertices[i].y, c.height * 0.8f);
            }
        }
    }
}

TEST(DimColour, ScalesEveryByteByHalfTheLogarithm) {
    const struct {
        uint32_t colour;
        float x;
        uint32_t expected;
    } cases[] = {
        {0x80402010u, 10.0f, 0x40201008u}, {0x00FF0155u, 1.0e6f, 0x00FF03FFu}, // factor 3, limited to 255
        {0x272D5Eu, 4.5f, 0x0C0E1Eu},      {0xFFFFFFFFu, 1.0f, 0u},
        {0xFFFFFFFFu, 0.5f, 0u},           {0xFFFFFFFFu, 0.0f, 0u},
        {0xFFFFFFFFu, -1.0f, 0u},          {0xFFFFFFFFu, std::numeric_limits<float>::quiet_NaN(), 0u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dim_colour(c.colour, c.x), c.expected) << std::hex << c.colour << " at " << c.x;
    }
}

TEST_F(TentacleTest, ColourDriftsOneStepPerFrameUntilItMeetsThePalette) {
    // Blue 0x5F meets palette entry 0's 0x2F after 48 frames; the other bytes
    // (0x28 -> 0x18, 0x2C -> 0x4C) arrive sooner and stay.
    for (int frame = 0; frame < 47; ++frame) {
        render();
    }
    EXPECT_EQ(state->colour, 0x184C30u);
    render();
    EXPECT_EQ(state->colour, 0x184C2Fu);
    render();
    EXPECT_EQ(state->colour, 0x184C2Fu);
}

TEST_F(TentacleTest, MotionEpisodeIsFollowedByAPauseOfHalfAgainItsLength) {
    // With a pool of zeros every draw says "start": the episode lasts
    // 100 + 0 frames and the pause 150.
    fill_pool(0);
    TentacleCamera camera = tentacle_camera_step(effect.context(), 0.0f, state);
    EXPECT_EQ(state->motion_frames, 100);
    EXPECT_EQ(state->motion_pause, 150);
    EXPECT_EQ(camera.depth_shift, 0.5f);
    for (int step = 2; step <= 100; ++step) {
        tentacle_camera_step(effect.context(), 0.0f, state);
    }
    EXPECT_EQ(state->motion_frames, 1);
    EXPECT_GT(state->depth_shift, 7.9f);
    tentacle_camera_step(effect.context(), 0.0f, state);
    EXPECT_EQ(state->motion_frames, 0);
    EXPECT_EQ(state->motion_pause, 150);
    for (int step = 102; step <= 251; ++step) {
        tentacle_camera_step(effect.context(), 0.0f, state);
        EXPECT_EQ(state->motion_frames, 0) << "step " << step;
    }
    EXPECT_EQ(state->motion_pause, 0);
    tentacle_camera_step(effect.context(), 0.0f, state);
    EXPECT_EQ(state->motion_frames, 100);
}

TEST_F(TentacleTest, HeadingTakesTheShorterWayRoundInWholeRadians) {
    // Target 3pi/2 from 0: |4.71| truncates to 4, the way over 2pi to 1, so the
    // heading goes backward from 2pi: ((0 + 2pi) * 15 + 4.712389) / 16.
    TentacleCamera camera = tentacle_camera_step(effect.context(), 0.0f, state);
    EXPECT_NEAR(camera.heading, 6.1850104f, 1e-6);
    EXPECT_EQ(camera.heading, state->heading);
    // Target distance 286 - 90 = 196, smoothed from 10 by a quarter.
    EXPECT_FLOAT_EQ(camera.distance, 56.5f);

    // From 4 the direct way is shortest.
    state->heading = 4.0f;
    camera = tentacle_camera_step(effect.context(), 0.0f, state);
    EXPECT_NEAR(camera.heading, 4.0445242f, 1e-6);
}

TEST_F(TentacleTest, BackwardSpinWrapsTheHeadingBelowZero) {
    // A pool of zeros starts an episode and picks the backward spin. At phase
    // 1.9 the target is -1.9pi folded into 0.314159; from 6 the way under 0 is
    // shortest: ((6 - 2pi) * 15 + 0.314159) / 16 = -0.24585, plus 2pi.
    fill_pool(0);
    state->heading = 6.0f;
    const TentacleCamera camera = tentacle_camera_step(effect.context(), 1.9f, state);
    EXPECT_EQ(state->spin_direction, 0);
    EXPECT_NEAR(camera.heading, 6.037334f, 1e-5);
    // During an episode the distance target 286 - (sin(1.805) + 1) * 90 = 108.457 is cut to 60%.
    EXPECT_NEAR(camera.distance, (10.0f * 3.0f + 108.457f * 0.6f) * 0.25f, 1e-3);
}

TEST(TentacleSetup, OutOfMemoryLeavesNoStateOrDropsOneGrid) {
    // As at engine creation: no size and no pool yet.
    test::EffectFixture effect(0, 0);
    EffectContext context = effect.context();
    context.random = nullptr;
    // The state, the group's entries and the heights: without any, no state.
    for (int64_t fail = 0; fail < 3; ++fail) {
        TentacleState* state = nullptr;
        {
            test::FailAllocAfter guard(fail);
            state = tentacle_layer_create(context);
            EXPECT_TRUE(guard.failed());
        }
        EXPECT_EQ(state, nullptr) << "allocation " << fail;
    }
    // Then three allocations per grid: that grid alone is missing.
    for (int64_t fail = 3; fail < 3 + 3 * kTentacleGridCount; ++fail) {
        TentacleState* state = nullptr;
        {
            test::FailAllocAfter guard(fail);
            state = tentacle_layer_create(context);
            EXPECT_TRUE(guard.failed());
        }
        ASSERT_NE(state, nullptr);
        const int64_t missing = (fail - 3) / 3;
        for (int32_t k = 0; k < kTentacleGridCount; ++k) {
            EXPECT_EQ(state->grids[k] == nullptr, k == missing) << "allocation " << fail << ", grid " << k;
        }
        tentacle_layer_destroy(state);
    }
}

TEST_F(TentacleTest, MissingGridIsNeitherUpdatedNorDrawn) {
    render();
    const std::size_t all_grids = recorded_lines().size();
    vertex_grid_destroy(state->grids[2]);
    recorded_lines().clear();
    render();
    EXPECT_FALSE(recorded_lines().empty());
    EXPECT_LT(recorded_lines().size(), all_grids);
}

TEST(TentacleEngine, PublishedAndDrawnWithTheEngineLines) {
    EngineState* engine = engine_create(160, 120, 99u);
    ASSERT_NE(engine, nullptr);
    TentacleState* state = &engine->effects.get<TentaclesEffect>();
    int32_t listed = 0;
    for (int32_t g = 0; g < engine->param_group_count; ++g) {
        const ParamGroup& group = engine->param_groups[g];
        if (std::string(group.name) == "3D Tentacles") {
            ++listed;
            ASSERT_EQ(group.count, 1);
            EXPECT_EQ(group.entries[0], &state->enabled_param);
        }
    }
    EXPECT_EQ(listed, 1);

    for (int frame = 0; frame < 20; ++frame) {
        tentacle_layer_render(*state, engine->front_frame, engine->back_frame, effect_context(engine), 1);
    }
    int32_t lit = 0;
    for (int32_t n = 0; n < engine->pixel_count; ++n) {
        lit += engine->front_frame[n] != 0 ? 1 : 0;
    }
    EXPECT_GT(lit, 0);
    engine_destroy(engine);
}

// The grid sizes come from the generator the engine is given, in the state
// its last user left it.
TEST(TentacleEngine, GridSizesComeFromTheSharedGenerator) {
    SharedState shared;
    standard_seed(shared.generator, 2024);
    EngineState* engine = engine_create(64, 48, 5u, &shared);
    ASSERT_NE(engine, nullptr);
    const TentacleState* state = &engine->effects.get<TentaclesEffect>();
    Lcg lcg{2024};
    for (int32_t k = 0; k < kTentacleGridCount; ++k) {
        SCOPED_TRACE(k);
        const int32_t a = lcg.next() % 30;
        const int32_t b = lcg.next() % 5;
        const int32_t c = lcg.next() % 10;
        ASSERT_NE(state->grids[k], nullptr);
        EXPECT_EQ(state->grids[k]->span_x, 85 + b);
        EXPECT_EQ(state->grids[k]->span_z, 45 + a);
        EXPECT_EQ(state->grids[k]->rows, 45 + c);
    }
    engine_destroy(engine);
}

} // namespace
} // namespace zarn
