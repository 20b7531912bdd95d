#include "effects/particles/particles.hpp"

#include "support/effect_fixture.hpp"
#include "support/fail_alloc.hpp"
#include "support/line_recorder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

namespace zarn {
namespace {

using test::recorded_lines;

int change_calls = 0;
void count_change(Param*) {
    ++change_calls;
}

class ParticlesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture.fill_pool(99);
        ASSERT_NE(fixture.random, nullptr);
        fixture.line_routine = test::record_line;
        fixture.sound.since_zarn = 10;
        fixture.sound.since_big_zarn = 1000;
        state = particles_create(fixture.context());
        ASSERT_NE(state, nullptr);
        recorded_lines().clear();
    }
    void TearDown() override { particles_destroy(state); }

    // The next draws give these values, then 0 for ever after.
    void script(std::initializer_list<int32_t> draws) {
        std::memset(fixture.random->values, 0, sizeof(fixture.random->values));
        fixture.random->cursor = 0;
        fixture.queue(draws);
    }
    int32_t draws_taken() const { return fixture.cursor(); }

    // A launch as the render would make it with the default bomb sizes.
    void launch(int32_t kind) {
        state->launch_kind = kind;
        state->fade_floor = 0.01f;
        state->fade_scale = 0.2f;
        state->capacity = 512;
        particles_launch(*state, fixture.context());
    }
    void render() { particles_render(*state, second.data(), fixture.context(), nullptr); }
    Particle& add_particle(Particle p) {
        state->particles[state->live_count] = p;
        return state->particles[state->live_count++];
    }

    test::EffectFixture fixture{320, 200};
    ParticleState* state = nullptr;
    std::array<Pixel32, 4> first{};
    std::array<Pixel32, 4> second{};
};

TEST_F(ParticlesTest, SetupMakesTheGroupAndDefaults) {
    EXPECT_EQ(ParticlesEffect::param_group(*state), &state->param_group);
    EXPECT_STREQ(state->param_group.name, "Particule System");
    ASSERT_EQ(state->param_group.count, 7);
    const char* names[] = {"FX Mode",
                           "Max Number of Particules",
                           nullptr,
                           "Fireworks Largest Bombs",
                           "Fireworks Smallest Bombs",
                           nullptr,
                           "Number of Particules (% of Max)"};
    for (int32_t i = 0; i < 7; ++i) {
        const Param* entry = state->param_group.entries[i];
        if (names[i] == nullptr) {
            EXPECT_EQ(entry, nullptr) << i;
        } else {
            ASSERT_NE(entry, nullptr) << i;
            EXPECT_STREQ(entry->name, names[i]);
        }
    }
    struct IntDefault {
        const Param& param;
        int32_t value, minimum, maximum, step;
    };
    const IntDefault ints[] = {
        {state->smallest_bombs_param, 80, 0, 100, 1},
        {state->largest_bombs_param, 99, 0, 100, 1},
        {state->max_particles_param, 512, 0, 4096, 64},
        {state->fx_mode_param, 0, 1, 3, 1},
    };
    for (const IntDefault& d : ints) {
        EXPECT_EQ(d.param.kind, ParamKind::Int) << d.param.name;
        EXPECT_EQ(d.param.value.i, d.value) << d.param.name;
        EXPECT_EQ(d.param.minimum.i, d.minimum) << d.param.name;
        EXPECT_EQ(d.param.maximum.i, d.maximum) << d.param.name;
        EXPECT_EQ(d.param.step.i, d.step) << d.param.name;
        EXPECT_EQ(d.param.writable, 1) << d.param.name;
    }
    EXPECT_EQ(state->fill_param.kind, ParamKind::Float);
    EXPECT_EQ(state->fill_param.writable, 0);
    EXPECT_EQ(state->fill_param.value.f, 0.5f);
    EXPECT_EQ(state->launch_kind, 0);
    EXPECT_EQ(state->live_count, 0);
    EXPECT_EQ(state->capacity, 4096);
}

TEST_F(ParticlesTest, FountainStartsBelowTheBottomCentre) {
    // amount 3 + 100; strength (100 + 50) / 300 + 1 = 1.5 at scale 200 / 200;
    // the first spark: a = 50, b = 0, direction 0, so m = 50 x 1.5 / 100.
    script({3, 100, 50, 0, 0});
    launch(2);
    ASSERT_EQ(state->live_count, 103);
    EXPECT_EQ(draws_taken(), 2 + 3 * 103);
    const Particle& p = state->particles[0];
    EXPECT_EQ(p.x, 160.0f);
    EXPECT_EQ(p.y, 202.0f);
    EXPECT_EQ(p.vx, 0.75f);
    EXPECT_EQ(p.vy, -0.2f);
    EXPECT_EQ(p.ax, 0.0f);
    EXPECT_EQ(p.ay, 0.04f);
    EXPECT_EQ(p.age, 0.0f);
    EXPECT_EQ(p.age_rate, 0.01f);
    // Every other spark has a = 0: it only drifts up at 0.2.
    EXPECT_EQ(state->particles[102].vx, 0.0f);
    EXPECT_EQ(state->particles[102].vy, -0.2f);
}

TEST_F(ParticlesTest, BigZarnDoublesTheCountAndRaisesTheSpeedByHalf) {
    fixture.sound.since_big_zarn = 0;
    // Direction 64 points straight down the table: cos 0, sin 1.
    script({3, 100, 50, 0, 64});
    launch(2);
    EXPECT_EQ(state->live_count, 206);
    EXPECT_EQ(state->particles[0].vx, 0.0f);
    EXPECT_EQ(state->particles[0].vy, 1.125f - 0.2f);
}

TEST_F(ParticlesTest, DirectionsGoRoundTheCircleInTwoHundredFiftySixSteps) {
    // 128 x 400 / 200 = 256 sparks, spark k with direction k and m = 50 x 3 / 100.
    fixture.height = 400;
    script({28, 100});
    for (int32_t k = 0; k < 256; ++k) {
        fixture.random->values[3 + 3 * k] = 50;
        fixture.random->values[5 + 3 * k] = k;
    }
    launch(2);
    ASSERT_EQ(state->live_count, 256);
    for (int32_t k = 0; k < 256; ++k) {
        const double angle = 2.0 * M_PI * k / 256.0;
        // Six significant digits of values up to 1, times 1.5.
        EXPECT_NEAR(state->particles[k].vx, 1.5 * std::cos(angle), 1.5e-6) << k;
        EXPECT_NEAR(state->particles[k].vy + 0.2f, 1.5 * std::sin(angle), 1.5e-6) << k;
    }
}

TEST_F(ParticlesTest, SideBurstStartsAboveTheLeftOrRightEdge) {
    fixture.width = 300;
    struct Case {
        int32_t side;
        int32_t offset;
        float x;
        float y;
    };
    // cy = -200 / 3 - offset mod 100.
    const Case cases[] = {{150, 7, 0.0f, -73.0f}, {151, 107, 300.0f, -73.0f}, {0, 99, 0.0f, -165.0f}};
    for (const Case& c : cases) {
        state->live_count = 0;
        script({0, 0, c.side, c.offset, 10});
        launch(1);
        ASSERT_EQ(state->live_count, 100);
        EXPECT_EQ(state->particles[0].x, c.x) << c.side;
        EXPECT_EQ(state->particles[0].y, c.y) << c.side;
        EXPECT_EQ(state->particles[0].ay, 0.02f);
        EXPECT_EQ(state->particles[0].age_rate, 0.01f);
        // strength 50 / 300 x 1.5 = 0.25 at scale 1, a = 10: m = 0.025.
        EXPECT_FLOAT_EQ(state->particles[0].vx, 0.025f);
    }
}

TEST_F(ParticlesTest, BurstAnywhereRetriesInsideTheCentralCircle) {
    // (160, 100) is the centre of the circle of radius 100; (5, 5) lies outside it.
    script({0, 0, 160, 100, 165, 5, 5, 5});
    launch(0);
    EXPECT_EQ(state->live_count, 100);
    EXPECT_EQ(draws_taken(), 2 + 6 + 3 * 100);
    EXPECT_EQ(state->particles[0].x, 5.0f);
    EXPECT_EQ(state->particles[0].y, 5.0f);
    EXPECT_EQ(state->particles[0].ay, 0.02f);
    // Slowest ageing (1 - zarn power) x 0.2 beats the floor of 0.01.
    EXPECT_EQ(state->particles[0].age_rate, 0.2f);
}

TEST_F(ParticlesTest, BurstAnywhereGivesUpOnAPoolThatStaysInsideTheCircle) {
    // Every draw lands at the centre, so no try succeeds; once the pool has come
    // round (32768 tries of two draws) the burst starts at the top left corner
    // instead of searching for ever.
    // Tries take an odd entry for the column and the even one after it for the
    // row; with these values every entry of the pool, wrapped or not, does.
    for (int32_t i = 0; i < kPoolSize; i += 2) {
        fixture.random->values[i] = 100;
        fixture.random->values[i + 1] = 160;
    }
    fixture.random->cursor = 0;
    launch(0);
    EXPECT_EQ(state->live_count, static_cast<int32_t>(fixture.random->values[1] % 150) + 100);
    EXPECT_EQ(state->particles[0].x, 0.0f);
    EXPECT_EQ(state->particles[0].y, 0.0f);
    EXPECT_EQ(draws_taken(), (2 + 65536 + 3 * state->live_count) % kPoolSize);
}

TEST_F(ParticlesTest, KindsThreeToEightLaunchNothing) {
    for (int32_t kind : {3, 4, 5, 6, 7, 8, -1, 1000}) {
        script({});
        launch(kind);
        EXPECT_EQ(state->live_count, 0) << kind;
        EXPECT_EQ(draws_taken(), 2) << kind; // amount and strength only
    }
}

TEST_F(ParticlesTest, CapacityLimitsTheBurst) {
    script({});
    state->live_count = 500;
    launch(2);
    EXPECT_EQ(state->live_count, 512);
    EXPECT_EQ(draws_taken(), 2 + 3 * 12);

    script({});
    state->live_count = 600; // more than a lowered capacity allows
    launch(2);
    EXPECT_EQ(state->live_count, 600);
    EXPECT_EQ(draws_taken(), 2);
}

TEST_F(ParticlesTest, CapacityParameterIsClampedToTheArray) {
    struct Case {
        int32_t value;
        int32_t capacity;
    };
    for (const Case& c : {Case{-5, 0}, Case{0, 0}, Case{640, 640}, Case{4096, 4096}, Case{100000, 4096}}) {
        state->max_particles_param.value.i = c.value;
        render();
        EXPECT_EQ(state->capacity, c.capacity) << c.value;
    }
    // A whole frame of bursts with the parameter far above the array fills it exactly.
    state->max_particles_param.value.i = 100000;
    fixture.height = 4000;
    fixture.sound.since_zarn = 0;
    render();
    EXPECT_EQ(state->live_count, 4096);
}

TEST_F(ParticlesTest, FillValueLagsOneFrame) {
    change_calls = 0;
    state->fill_param.on_change = count_change;
    EXPECT_EQ(state->fill_param.value.f, 0.5f);
    render();
    EXPECT_EQ(state->fill_param.value.f, 0.0f);
    EXPECT_EQ(change_calls, 1);

    fixture.sound.since_zarn = 0;
    script({28, 0, 0, 0});
    state->fx_mode_param.value.i = 2;
    render(); // launches 128 sparks, still publishes the count before them
    EXPECT_EQ(state->fill_param.value.f, 0.0f);
    ASSERT_EQ(state->live_count, 128);
    fixture.sound.since_zarn = 1;
    render();
    EXPECT_EQ(state->fill_param.value.f, 0.25f); // 128 of 512
    EXPECT_EQ(change_calls, 3);

    // With a capacity of 0 the share is full or empty rather than a division by zero.
    state->max_particles_param.value.i = 0;
    render();
    render();
    EXPECT_EQ(state->fill_param.value.f, 1.0f);
}

TEST_F(ParticlesTest, NoZarnLaunchesNothingAndDrawsNoRandomNumber) {
    const int32_t cursor = draws_taken();
    render();
    render();
    EXPECT_EQ(state->live_count, 0);
    EXPECT_EQ(draws_taken(), cursor);
}

TEST_F(ParticlesTest, FxModeChangesAtRandomAndTakesEffectNextFrame) {
    change_calls = 0;
    state->fx_mode_param.on_change = count_change;
    state->fx_mode_param.value.i = 3;
    fixture.sound.since_zarn = 0;
    // Kind 3: amount and strength only; then 21 mod 20 = 1 picks 13 mod 9 = 4.
    script({0, 0, 21, 13});
    render();
    EXPECT_EQ(state->launch_kind, 3);
    EXPECT_EQ(state->live_count, 0);
    EXPECT_EQ(state->fx_mode_param.value.i, 4);
    EXPECT_EQ(change_calls, 1);
    fixture.sound.since_zarn = 1;
    render();
    EXPECT_EQ(state->launch_kind, 4);

    // Any other remainder leaves the mode alone.
    fixture.sound.since_zarn = 0;
    script({0, 0, 22, 13});
    render();
    EXPECT_EQ(state->fx_mode_param.value.i, 4);
    EXPECT_EQ(draws_taken(), 3);
}

TEST_F(ParticlesTest, MovesThenDrawsTwoStreaksIntoTheSecondFrame) {
    state->fade_floor = 0.0f;
    add_particle(Particle{100.0f, 100.0f, 1.0f, 2.0f, 0.0f, 0.5f, 0.0f, 1.0f});
    render();
    const Particle& p = state->particles[0];
    EXPECT_EQ(p.x, 101.0f);
    EXPECT_EQ(p.y, 102.0f);
    EXPECT_EQ(p.vy, 2.5f);
    EXPECT_EQ(p.age, 1.0f);
    ASSERT_EQ(recorded_lines().size(), 2u);
    // Streaks reach back 6 and 2 velocities from the new position.
    const Pixel32 age_one = 26u | 24u << 8 | 25u << 16 | 20u << 24;
    const test::LineCall& far = recorded_lines()[0];
    const test::LineCall& near = recorded_lines()[1];
    EXPECT_EQ(far.frame, second.data());
    EXPECT_EQ((std::array{far.x1, far.y1, far.x2, far.y2}), (std::array{101, 102, 95, 87}));
    EXPECT_EQ((std::array{near.x1, near.y1, near.x2, near.y2}), (std::array{101, 102, 99, 97}));
    EXPECT_EQ(far.colour, age_one);
    EXPECT_EQ(near.colour, age_one);
    EXPECT_EQ(far.width, 320);
    EXPECT_EQ(far.height, 200);
}

TEST_F(ParticlesTest, OldSparksFadeToNothingAndDieAtFifteen) {
    add_particle(Particle{100.0f, 100.0f, 0.0f, -1.0f, 0.0f, 0.0f, 14.0f, 0.99f});
    add_particle(Particle{100.0f, 100.0f, 0.0f, -1.0f, 0.0f, 0.0f, 14.5f, 0.5f});
    render();
    ASSERT_EQ(recorded_lines().size(), 2u); // only the first is drawn
    EXPECT_EQ(recorded_lines()[0].colour, 0u);
    EXPECT_EQ(state->live_count, 1);
    EXPECT_FLOAT_EQ(state->particles[0].age, 14.99f);
}

TEST_F(ParticlesTest, CullRemovesTheDeadByMovingTheLastIntoTheirPlace) {
    struct Case {
        const char* name;
        Particle p;
        bool dies;
    };
    // Positions and ages are after this frame's move (velocity 0 unless given).
    const Case cases[] = {
        {"right of the frame", {384.5f, 50.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, true},
        {"just inside the right margin", {384.0f, 50.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, false},
        {"left of the frame", {-64.5f, 50.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, true},
        {"falling below", {50.0f, 200.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, false},
        {"falling well below", {50.0f, 300.0f, 0.0f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f}, true},
        {"rising from below", {50.0f, 400.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, false},
        {"far above the top", {50.0f, -5000.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, false},
        {"aged", {50.0f, 50.0f, 0.0f, -1.0f, 0.0f, 0.0f, 14.0f, 1.0f}, true},
    };
    for (const Case& c : cases) {
        state->live_count = 0;
        add_particle(Particle{1.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f});
        add_particle(c.p);
        add_particle(Particle{3.0f, 3.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f});
        render();
        if (c.dies) {
            ASSERT_EQ(state->live_count, 2) << c.name;
            EXPECT_EQ(state->particles[1].x, 3.0f) << c.name;
        } else {
            EXPECT_EQ(state->live_count, 3) << c.name;
        }
    }
}

TEST_F(ParticlesTest, NegativeAgesTakeTheFirstColour) {
    // Bomb sizes above 100 make the ageing negative; such sparks must not read
    // before the colour table.
    state->largest_bombs_param.value.i = 150;
    add_particle(Particle{100.0f, 100.0f, 0.0f, -1.0f, 0.0f, 0.0f, -3.0f, -0.5f});
    render();
    ASSERT_EQ(recorded_lines().size(), 2u);
    EXPECT_EQ(recorded_lines()[0].colour, 26u | 24u << 8 | 22u << 16 | 20u << 24);
    EXPECT_FLOAT_EQ(state->fade_floor, -0.5f);
}

TEST_F(ParticlesTest, OnePixelFrame) {
    fixture.width = 1;
    fixture.height = 1;
    // Kind 0 takes (0, 0) at once; amount 149 + 100 at scale 1/200 gives one spark.
    script({149, 0, 0, 0});
    launch(0);
    EXPECT_EQ(state->live_count, 1);
    EXPECT_EQ(draws_taken(), 2 + 2 + 3);

    // Kind 1 draws no offset in y when a third of the width is 0.
    state->live_count = 0;
    script({149, 0, 0});
    launch(1);
    EXPECT_EQ(state->live_count, 1);
    EXPECT_EQ(draws_taken(), 2 + 1 + 3);
    EXPECT_EQ(state->particles[0].x, 0.0f);
    EXPECT_EQ(state->particles[0].y, 0.0f);

    // A small amount truncates to no spark at all.
    state->live_count = 0;
    script({99, 0});
    launch(2);
    EXPECT_EQ(state->live_count, 0);
}

TEST(ParticlesLifecycle, FailedSetupLeavesNoState) {
    // At engine creation the size and the pool are not there yet.
    test::EffectFixture fixture(0, 0);
    for (int64_t failing = 0; failing < 3; ++failing) {
        test::FailAllocAfter guard(failing);
        ParticleState* state = particles_create(fixture.context());
        EXPECT_TRUE(guard.failed());
        EXPECT_EQ(state, nullptr);
    }
    ParticleState* state = particles_create(fixture.context());
    ASSERT_NE(state, nullptr);
    particles_destroy(state);
}

} // namespace
} // namespace zarn
