#include "effects/ifs/ifs_fractal.hpp"

#include "base/memory.hpp"
#include "effects/ifs/fractal_holder.hpp"
#include "support/effect_fixture.hpp"
#include "support/fail_alloc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace zarn {
namespace {

using test::EffectFixture;
using test::FractalHolder;

constexpr int32_t kBigDraw = 16909062; // u = 65535: G is exactly 1
const double kE4 = 1.0 - std::exp(-4.0);
const double kE3 = 1.0 - std::exp(-3.0);
const double kE2 = 1.0 - std::exp(-2.0);

bool same_curve_fields(const IfsMap& a, const IfsMap& b) {
    return a.pivot_x == b.pivot_x && a.pivot_y == b.pivot_y && a.scale == b.scale &&
           a.mirror_scale == b.mirror_scale && a.angle == b.angle && a.mirror_angle == b.mirror_angle;
}

// ---- Random maps -----------------------------------------------------------

TEST(IfsRandomMaps, ElevenDrawsPerRecordWithOddSignsPositive) {
    EffectFixture effect(64, 48);
    IfsFractal fractal{};
    fractal.scale_mean = 0.7f;
    fractal.scale_spread = 0.3f;
    fractal.mirror_spread = 0.4f;
    // pivot_x u,sign  pivot_y u,sign  scale u,sign  mirror u  angle u,sign  mirror_angle u,sign
    effect.queue({kBigDraw, 1, kBigDraw, 2, kBigDraw, 3, kBigDraw, kBigDraw, 4, kBigDraw, 5,
                  kBigDraw, 6, kBigDraw, 7, kBigDraw, 8, kBigDraw, kBigDraw, 9, kBigDraw, 10});
    IfsMap maps[2]{};
    const uint16_t before = effect.cursor();
    ifs_random_maps(effect.context(), &fractal, maps, 2);
    EXPECT_EQ(static_cast<uint16_t>(effect.cursor() - before), 22);

    const float pivot = static_cast<float>(static_cast<double>(0.8f) / kE4);
    const float scale_up = static_cast<float>(0.7f + static_cast<double>(0.3f) / kE3);
    const float scale_down = static_cast<float>(0.7f - static_cast<double>(0.3f) / kE3);
    const float mirror = static_cast<float>(static_cast<double>(0.4f) / kE2);
    const float angle = static_cast<float>(360.0 / kE4 * 0.017453292519943295);
    // The magnitudes the rule gives: pivots 0.81493, scale spread x 1.05240,
    // mirror spread x 1.15652, angles 6.4004 radians.
    EXPECT_NEAR(pivot, 0.81493, 1e-5);
    EXPECT_NEAR(scale_up, 0.7 + 0.3 * 1.05240, 1e-5);
    EXPECT_NEAR(mirror, 0.4 * 1.15652, 1e-5);
    EXPECT_NEAR(angle, 6.4004, 1e-4);

    EXPECT_EQ(maps[0].pivot_x, pivot);
    EXPECT_EQ(maps[0].pivot_y, -pivot);
    EXPECT_EQ(maps[0].scale, scale_up);
    EXPECT_EQ(maps[0].mirror_scale, mirror);
    EXPECT_EQ(maps[0].angle, -angle);
    EXPECT_EQ(maps[0].mirror_angle, angle);

    EXPECT_EQ(maps[1].pivot_x, -pivot);
    EXPECT_EQ(maps[1].pivot_y, pivot);
    EXPECT_EQ(maps[1].scale, scale_down);
    EXPECT_EQ(maps[1].mirror_scale, mirror);
    EXPECT_EQ(maps[1].angle, angle);
    EXPECT_EQ(maps[1].mirror_angle, -angle);
}

TEST(IfsRandomMaps, SmallDrawsGiveSmallerMagnitudes) {
    EffectFixture effect(64, 48);
    IfsFractal fractal{};
    fractal.scale_mean = 0.5f;
    fractal.scale_spread = 0.4f;
    fractal.mirror_spread = 0.3f;
    // u = 0 everywhere but the pivot_y draw, which gives u close to 0.5:
    // 4 u^2 is about 0.999878, so G is about 1 - 0.3679244.
    effect.queue({0, 1, 129, 1, 0, 1, 0, 0, 1, 0, 1});
    IfsMap map{};
    ifs_random_maps(effect.context(), &fractal, &map, 1);
    EXPECT_EQ(map.pivot_x, 0.0f);
    EXPECT_NEAR(map.pivot_y, 0.8 * 0.6320756 / kE4, 1e-5);
    EXPECT_EQ(map.scale, 0.5f);
    EXPECT_EQ(map.mirror_scale, 0.0f);
    EXPECT_EQ(map.angle, 0.0f);
    EXPECT_EQ(map.mirror_angle, 0.0f);
}

// ---- Set-up ----------------------------------------------------------------

struct TypeCase {
    int32_t type_draw;
    int32_t map_count;
    int32_t recursion_depth;
    float scale_mean;
    float scale_spread;
    float mirror_spread;
    int32_t point_capacity;
    int32_t worst_case_points;
};

// Capacity (n - 1) n^e; worst case n (n - 1) (n + n^2 + ... + n^(d+1)).
const TypeCase kTypes[] = {
    {4, 2, 10, 0.7f, 0.3f, 0.4f, 1 * 8192,
     2 * 1 * (2 + 4 + 8 + 16 + 32 + 64 + 128 + 256 + 512 + 1024 + 2048)},
    {1, 3, 6, 0.6f, 0.4f, 0.3f, 2 * 19683, 3 * 2 * (3 + 9 + 27 + 81 + 243 + 729 + 2187)},
    {10, 4, 4, 0.5f, 0.4f, 0.3f, 3 * 16384, 4 * 3 * (4 + 16 + 64 + 256 + 1024)},
    {16909063 - 4, 5, 2, 0.5f, 0.4f, 0.3f, 4 * 3125, 5 * 4 * (5 + 25 + 125)},
};

TEST(IfsSetup, TypeFromLowTwoBitsSizesBuffersAndFillsAllMaps) {
    for (const TypeCase& type : kTypes) {
        SCOPED_TRACE(type.map_count);
        EffectFixture effect(640, 480);
        effect.scramble(7);
        effect.queue({type.type_draw});
        FractalHolder holder;
        const uint16_t before = effect.cursor();
        ifs_setup(effect.context(), &holder.state);
        IfsFractal* fractal = holder.fractal();
        ASSERT_NE(fractal, nullptr);
        EXPECT_EQ(static_cast<uint16_t>(effect.cursor() - before), 1 + 30 * 11);
        EXPECT_EQ(fractal->map_count, type.map_count);
        EXPECT_EQ(fractal->recursion_depth, type.recursion_depth);
        EXPECT_EQ(fractal->scale_mean, type.scale_mean);
        EXPECT_EQ(fractal->scale_spread, type.scale_spread);
        EXPECT_EQ(fractal->mirror_spread, type.mirror_spread);
        EXPECT_EQ(fractal->point_capacity, type.point_capacity);
        EXPECT_NE(fractal->points_front, nullptr);
        EXPECT_NE(fractal->points_back, nullptr);
        EXPECT_EQ(fractal->curve_speed, 6);
        EXPECT_EQ(fractal->curve_step, 0);
        EXPECT_EQ(fractal->half_width, 319);
        EXPECT_EQ(fractal->half_height, 239);
        EXPECT_NE(fractal->maps[29].scale, 0.0f);
    }
}

// Maps whose every move is negative in both coordinates, so no branch ever
// stops: scale 1 and angles 0 leave q = p + (bx, by), and with a mirror scale
// of 1/4096 bx = floor((px - 2 Px) / 4096) is negative while px < 2 Px (here
// 16384) and by = floor(-py / 4096) is negative while py > 0. Starting near
// (8190, 2048) a dozen steps of at most 4 units keep both true.
IfsMap never_settling_map() {
    IfsMap map{};
    map.pivot_x = 2.0f;
    map.pivot_y = 0.5f;
    map.scale = 1.0f;
    map.mirror_scale = 1.0f / 4096.0f;
    return map;
}

TEST(IfsSetup, WorstCaseTraceOfEveryTypeFitsItsBuffers) {
    for (const TypeCase& type : kTypes) {
        SCOPED_TRACE(type.map_count);
        EffectFixture effect(640, 480);
        effect.scramble(11);
        effect.queue({type.type_draw});
        FractalHolder holder;
        ifs_setup(effect.context(), &holder.state);
        IfsFractal* fractal = holder.fractal();
        ASSERT_NE(fractal, nullptr);
        IfsMap* p1 = ifs_run(fractal, 1);
        for (int32_t k = 0; k < fractal->map_count; ++k) {
            p1[k] = never_settling_map();
        }
        const FramePoint* back = fractal->points_back;
        int32_t count = 0;
        const FramePoint* points = ifs_next_points(effect.context(), &holder.state, &count);
        EXPECT_EQ(points, back);
        EXPECT_EQ(count, type.worst_case_points);
        EXPECT_LE(count, fractal->point_capacity);
        EXPECT_EQ(holder.state.write_cursor, back + count);
        EXPECT_EQ(fractal->recursion_depth, type.recursion_depth);
    }
}

TEST(IfsSetup, OutOfMemoryLeavesNoUsableFractal) {
    // Allocation 0 is the fractal, 1 and 2 its two point buffers.
    for (int64_t failing = 0; failing < 3; ++failing) {
        SCOPED_TRACE(failing);
        EffectFixture effect(64, 48);
        effect.scramble(3);
        FractalHolder holder;
        test::with_failing_allocation(failing, [&] { ifs_setup(effect.context(), &holder.state); });
        if (holder.fractal() != nullptr) {
            EXPECT_EQ(holder.fractal()->points_front, nullptr);
            EXPECT_EQ(holder.fractal()->points_back, nullptr);
        }
        for (int frame = 0; frame < 3; ++frame) {
            int32_t count = -1;
            EXPECT_EQ(ifs_next_points(effect.context(), &holder.state, &count), nullptr);
            EXPECT_EQ(count, 0);
        }
    }
}

// ---- Curve -----------------------------------------------------------------

class IfsCurve : public ::testing::Test {
  protected:
    void SetUp() override {
        effect.scramble(2024);
        ifs_setup(effect.context(), &holder.state);
        ASSERT_NE(holder.fractal(), nullptr);
        fractal = holder.fractal();
        n = fractal->map_count;
    }

    int32_t next() {
        int32_t count = 0;
        ifs_next_points(effect.context(), &holder.state, &count);
        return count;
    }

    EffectFixture effect{320, 200};
    FractalHolder holder;
    IfsFractal* fractal = nullptr;
    int32_t n = 0;
};

TEST_F(IfsCurve, FirstFrameUsesExactlyTheFirstControlPoints) {
    next();
    for (int32_t k = 0; k < n; ++k) {
        EXPECT_TRUE(same_curve_fields(ifs_run(fractal, 0)[k], ifs_run(fractal, 1)[k])) << k;
    }
    EXPECT_EQ(fractal->curve_step, 1);
}

TEST_F(IfsCurve, BlendWeightsAtThreeQuarters) {
    // Control points 1, 2, 3, 4 lie evenly on a line, so the curve is 1 + 3t;
    // at t = 6 x 125 / 1000 = 0.75 every weight is exact in binary: 3.25.
    for (int32_t run = 1; run <= 4; ++run) {
        for (int32_t k = 0; k < n; ++k) {
            IfsMap& map = ifs_run(fractal, run)[k];
            map.pivot_x = map.pivot_y = map.scale = static_cast<float>(run);
            map.mirror_scale = map.angle = map.mirror_angle = static_cast<float>(run);
        }
    }
    fractal->curve_step = 125;
    next();
    for (int32_t k = 0; k < n; ++k) {
        const IfsMap& map = ifs_run(fractal, 0)[k];
        EXPECT_EQ(map.pivot_x, 3.25f);
        EXPECT_EQ(map.pivot_y, 3.25f);
        EXPECT_EQ(map.scale, 3.25f);
        EXPECT_EQ(map.mirror_scale, 3.25f);
        EXPECT_EQ(map.angle, 3.25f);
        EXPECT_EQ(map.mirror_angle, 3.25f);
    }
}

TEST_F(IfsCurve, SegmentHandOverAfter167Frames) {
    const uint16_t start = effect.cursor();
    for (int frame = 0; frame < 166; ++frame) {
        next();
    }
    EXPECT_EQ(effect.cursor(), start) << "moving along a segment draws nothing";
    EXPECT_EQ(fractal->curve_step, 166);

    std::vector<IfsMap> old_p3(ifs_run(fractal, 3), ifs_run(fractal, 3) + n);
    std::vector<IfsMap> old_p4(ifs_run(fractal, 4), ifs_run(fractal, 4) + n);
    // What the pool gives next: the new P3 first, then the new P4.
    RandomPool* saved_pool = allocate_object<RandomPool>();
    ASSERT_NE(saved_pool, nullptr);
    std::memcpy(saved_pool, effect.random, sizeof(RandomPool));
    std::vector<IfsMap> expected(2 * static_cast<std::size_t>(n));
    ifs_random_maps(effect.context(), fractal, expected.data(), 2 * n);
    std::memcpy(effect.random, saved_pool, sizeof(RandomPool));
    free_object(saved_pool);

    next(); // the 167th frame, still on the old segment at t = 0.996
    EXPECT_EQ(fractal->curve_step, 0);
    EXPECT_EQ(static_cast<uint16_t>(effect.cursor() - start), 2 * n * 11);
    for (int32_t k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        const IfsMap& p1 = ifs_run(fractal, 1)[k];
        const IfsMap& p2 = ifs_run(fractal, 2)[k];
        EXPECT_TRUE(same_curve_fields(p1, old_p4[k]));
        const auto reflect = [](float end, float before) {
            return static_cast<float>(2.0 * static_cast<double>(end) - static_cast<double>(before));
        };
        EXPECT_EQ(p2.pivot_x, reflect(old_p4[k].pivot_x, old_p3[k].pivot_x));
        EXPECT_EQ(p2.pivot_y, reflect(old_p4[k].pivot_y, old_p3[k].pivot_y));
        EXPECT_EQ(p2.scale, reflect(old_p4[k].scale, old_p3[k].scale));
        EXPECT_EQ(p2.mirror_scale, reflect(old_p4[k].mirror_scale, old_p3[k].mirror_scale));
        EXPECT_EQ(p2.angle, reflect(old_p4[k].angle, old_p3[k].angle));
        EXPECT_EQ(p2.mirror_angle, reflect(old_p4[k].mirror_angle, old_p3[k].mirror_angle));
        EXPECT_TRUE(same_curve_fields(ifs_run(fractal, 3)[k], expected[static_cast<std::size_t>(k)]));
        EXPECT_TRUE(same_curve_fields(ifs_run(fractal, 4)[k], expected[static_cast<std::size_t>(n + k)]));
    }

    next(); // t = 0 of the new segment: exactly the old P4
    for (int32_t k = 0; k < n; ++k) {
        EXPECT_TRUE(same_curve_fields(ifs_run(fractal, 0)[k], old_p4[k])) << k;
    }
}

TEST(IfsCurveFrame, OnePixelWideFrameMapsEveryPointToColumnZero) {
    EffectFixture effect(1, 200);
    effect.scramble(99);
    FractalHolder holder;
    ifs_setup(effect.context(), &holder.state);
    ASSERT_NE(holder.fractal(), nullptr);
    EXPECT_EQ(holder.fractal()->half_width, 0);
    int32_t count = 0;
    const FramePoint* points = ifs_next_points(effect.context(), &holder.state, &count);
    ASSERT_GT(count, 0);
    for (int32_t i = 0; i < count; ++i) {
        ASSERT_EQ(points[i].x, 0) << i;
    }
}

// ---- Trace -----------------------------------------------------------------

// A map that sends every point to its pivot: scale and mirror scale 0.
IfsMap constant_map(int32_t x, int32_t y) {
    IfsMap map{};
    map.fixed_pivot_x = x;
    map.fixed_pivot_y = y;
    map.fixed_cos_angle = 4096;
    map.fixed_cos_mirror_angle = 4096;
    return map;
}

class IfsBranch : public ::testing::Test {
  protected:
    void SetUp() override {
        fractal.half_width = 51; // a 104 x 52 frame
        fractal.half_height = 25;
        fractal.map_count = 2;
        state.fractal = state.tracing = &fractal;
        state.write_cursor = points;
    }

    int32_t branch(int32_t x, int32_t y) {
        state.write_cursor = points;
        state.traced_count = 0;
        ifs_trace_branch(&fractal, x, y, &state);
        return state.traced_count;
    }

    IfsFractal fractal{};
    IfsLayerState state{};
    FramePoint points[64]{};
};

TEST_F(IfsBranch, StopsWhenEitherCoordinateMovedZeroToFifteen) {
    struct MoveCase {
        int32_t dx;
        int32_t dy;
        bool recurses;
    };
    const MoveCase cases[] = {
        {0, 0, false},  {15, 100, false}, {100, 15, false}, {-1, 0, false}, {0, -1, false},
        {-1, 7, false}, {16, 16, true},   {-1, -1, true},   {16, -1, true}, {-100000, -100000, true},
    };
    // Both maps send everything to (1000, 2000); from a start that far off
    // the first move is (dx, dy) and every move after it is 0.
    fractal.maps[0] = fractal.maps[1] = constant_map(1000, 2000);
    fractal.recursion_depth = 1;
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        EXPECT_EQ(branch(1000 - c.dx, 2000 - c.dy), c.recurses ? 2 + 2 + 2 : 2);
        EXPECT_EQ(fractal.recursion_depth, 1);
    }
    fractal.recursion_depth = 0;
    EXPECT_EQ(branch(0, 0), 2) << "no depth left: no recursion";
}

TEST_F(IfsBranch, WritesDepthFirstAndMapsToTheFrame) {
    // Map 0 sends everything to the origin, map 1 to (-1, 1) in map units.
    fractal.maps[0] = constant_map(0, 0);
    fractal.maps[1] = constant_map(-4096, 4096);
    fractal.recursion_depth = 2;
    ASSERT_EQ(branch(20000, -20000), 10);
    // The origin is the centre (51, 25). (-1, 1) lands half way to the top
    // left: 51 + ((51 x -4096) >> 13) = 51 - 26 with the arithmetic shift,
    // and 25 - ((25 x 4096) >> 13) = 13.
    const FramePoint o{51, 25};
    const FramePoint a{25, 13};
    // origin, its branch (origin settles; a, whose branch is origin, a),
    // then a, its branch (origin, whose branch is origin, a; a settles).
    const FramePoint expected[10] = {o, o, a, o, a, a, o, o, a, a};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(points[i].x, expected[i].x) << i;
        EXPECT_EQ(points[i].y, expected[i].y) << i;
    }
}

TEST(IfsTrace, StartsFromThePivotImagesAndSwapsBuffers) {
    // Two maps that send everything to their pivots: the starting points are
    // the pivots themselves, and from there every branch writes the two
    // pivots, of which the far one recurses once more.
    IfsFractal fractal{};
    fractal.map_count = 2;
    fractal.recursion_depth = 1;
    fractal.half_width = 100;
    fractal.half_height = 50;
    FramePoint front[16]{};
    FramePoint back[16]{};
    fractal.points_front = front;
    fractal.points_back = back;
    fractal.maps[0].pivot_x = 0.5f;
    fractal.maps[1].pivot_y = -0.25f;
    IfsLayerState state{};
    state.fractal = &fractal;
    ifs_trace_points(&state);
    EXPECT_EQ(fractal.maps[0].fixed_pivot_x, 2048);
    EXPECT_EQ(fractal.maps[1].fixed_pivot_y, -1024);
    EXPECT_EQ(fractal.maps[0].fixed_cos_angle, 4096);
    EXPECT_EQ(fractal.maps[0].fixed_sin_angle, 0);
    EXPECT_EQ(state.tracing, &fractal);
    EXPECT_EQ(fractal.points_front, back);
    EXPECT_EQ(fractal.points_back, front);
    // Map 0 lands at (100 + 25, 50); map 1 at (100, 50 + 7), as
    // (50 x -1024) >> 13 is -6.25 rounded down.
    const FramePoint p0{125, 50};
    const FramePoint p1{100, 57};
    // Start at pivot 1 (image of pivot 0 under map 1): p0 (recurses: p0, p1), p1.
    // Start at pivot 0 (image of pivot 1 under map 0): p0, p1 (recurses: p0, p1).
    const FramePoint expected[] = {p0, p0, p1, p1, p0, p1, p0, p1};
    ASSERT_EQ(state.traced_count, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(back[i].x, expected[i].x) << i;
        EXPECT_EQ(back[i].y, expected[i].y) << i;
    }
}

} // namespace
} // namespace zarn
