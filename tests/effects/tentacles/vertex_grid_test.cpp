/*
 * Tests the vertex grid, a sheet of points stored row by row that takes heights into its first row
 * and passes them on to the rows behind. An update changes the heights in place and writes turned,
 * lifted and shifted copies to a second array; drawing projects those copies and joins each column
 * into a polyline in two frames. The drawing tests mostly fill the second array by hand, so that
 * the expected pixels don't depend on the update, and read the segments back from a recorder.
 */
#include "effects/tentacles/vertex_grid.hpp"

#include "support/effect_fixture.hpp"
#include "support/fail_alloc.hpp"
#include "support/line_recorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <numbers>
#include <vector>

namespace zarn {
namespace {

using test::recorded_lines;

// Lets every test give its grid back even when an ASSERT leaves early; unique_ptr doesn't call it
// for a null grid.
struct GridDeleter {
    void operator()(VertexGrid* grid) const { vertex_grid_destroy(grid); }
};
using GridPtr = std::unique_ptr<VertexGrid, GridDeleter>;

GridPtr make_grid(int32_t span_x, int32_t columns, int32_t span_z, int32_t rows, Point3 centre = {0, 0, 0}) {
    return GridPtr(vertex_grid_create(span_x, columns, span_z, rows, centre));
}

// The steps are 10 / 4 = 2.5 across and 9 / 3 = 3 in depth, and index count / 2 sits at zero. The
// centre is stored but not added to the vertices; it only comes in with the transformed points.
TEST(VertexGridCreate, SpreadsAFlatGridAroundItsOrigin) {
    // An even column count reaches one step further left than right.
    GridPtr grid = make_grid(10, 4, 9, 3, {1, 2, 3});
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->vertex_count, 12);
    EXPECT_EQ(grid->columns, 4);
    EXPECT_EQ(grid->rows, 3);
    EXPECT_EQ(grid->span_x, 10);
    EXPECT_EQ(grid->span_z, 9);
    EXPECT_EQ(grid->centre.z, 3.0f);
    const float xs[4] = {-5.0f, -2.5f, 0.0f, 2.5f};
    const float zs[3] = {-3.0f, 0.0f, 3.0f};
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t i = 0; i < 4; ++i) {
            const Point3 p = grid->vertices[r * 4 + i];
            EXPECT_EQ(p.x, xs[i]);
            EXPECT_EQ(p.y, 0.0f);
            EXPECT_EQ(p.z, zs[r]);
        }
    }
}

TEST(VertexGridCreate, FifteenColumnsAreSymmetric) {
    GridPtr grid = make_grid(85, 15, 45, 45);
    ASSERT_NE(grid, nullptr);
    EXPECT_FLOAT_EQ(grid->vertices[0].x, -7.0f * 85.0f / 15.0f);
    EXPECT_EQ(grid->vertices[14].x, -grid->vertices[0].x);
    EXPECT_EQ(grid->vertices[7].x, 0.0f);
    // 45 rows: row 22 is the origin, row 0 lies 22 steps of 1 in front of it.
    EXPECT_EQ(grid->vertices[0].z, -22.0f);
    EXPECT_EQ(grid->vertices[44 * 15].z, 22.0f);
}

TEST(VertexGridCreate, GivesNoGridWithoutPointsOrMemory) {
    EXPECT_EQ(make_grid(10, 0, 10, 5), nullptr);
    EXPECT_EQ(make_grid(10, 5, 10, 0), nullptr);
    // Two negative counts multiply to a positive 9, so checking the product alone would not catch
    // them.
    EXPECT_EQ(make_grid(10, -3, 10, -3), nullptr);
    // 65536 * 65536 is 2^32, which does not fit in 32 bits and would wrap to 0.
    EXPECT_EQ(make_grid(10, 65536, 10, 65536), nullptr);
    // The record and both point arrays: each failure in turn gives no grid.
    for (int64_t fail = 0; fail < 3; ++fail) {
        test::FailAllocAfter guard(fail);
        EXPECT_EQ(make_grid(10, 3, 10, 3), nullptr) << "allocation " << fail;
        EXPECT_TRUE(guard.failed());
    }
}

// The first row takes 0.8 of the fed height, 10 giving 8. Each later row adds 0.777 of the row
// before it, already updated in the same pass, so the height reaches the last row at once: 8,
// 6.216, 4.830, 3.753. Columns don't mix, hence the zeros on both sides.
TEST(VertexGridUpdate, HeightRollsThroughTheRowsInOneUpdate) {
    GridPtr grid = make_grid(30, 3, 30, 4);
    ASSERT_NE(grid, nullptr);
    const float fed[3] = {0.0f, 10.0f, 0.0f};
    vertex_grid_update(grid.get(), 0.0f, fed, 0.0f);
    // Stays valid for the second update too, since heights are changed in place.
    const Point3* v = grid->vertices;
    EXPECT_EQ(v[1].y, 8.0f);
    EXPECT_EQ(v[3 + 1].y, 6.216f);
    EXPECT_FLOAT_EQ(v[6 + 1].y, 6.216f * 0.777f);
    EXPECT_FLOAT_EQ(v[9 + 1].y, 6.216f * 0.777f * 0.777f);
    for (int32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(v[r * 3].y, 0.0f);
        EXPECT_EQ(v[r * 3 + 2].y, 0.0f);
    }

    // Next update with nothing fed: the first row keeps a fifth, later points a
    // quarter (0.255) of their own height plus 0.777 of the row before.
    const float none[3] = {0.0f, 0.0f, 0.0f};
    vertex_grid_update(grid.get(), 0.0f, none, 0.0f);
    EXPECT_FLOAT_EQ(v[1].y, 1.6f);
    // Uses the first row's new 1.6, not its old 8: 1.585 + 1.243 = 2.828.
    EXPECT_NEAR(v[3 + 1].y, 6.216 * 0.255 + 1.6 * 0.777, 1e-5);
}

// Sine and cosine are written out as exact values, so the expected positions don't repeat the
// rounding of the code under test.
struct TurnCase {
    const char* name;
    float angle;
    float sin_a;
    float cos_a;
};

// Points turn about the grid's own origin before the centre is added, and the shift goes only into
// z. The vertices themselves stay unturned, so turns don't add up from one update to the next.
TEST(VertexGridUpdate, TurnsLiftsAndMovesEveryPoint) {
    const Point3 centre = {5.0f, -9.0f, 50.0f};
    const float shift = 3.0f;
    const TurnCase cases[] = {
        {"quarter turn at 0", 0.0f, 0.0f, 1.0f},
        {"half turn at 3pi/2", static_cast<float>(1.5 * std::numbers::pi), -1.0f, 0.0f},
        {"no turn at pi/2", static_cast<float>(0.5 * std::numbers::pi), 1.0f, 0.0f},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        GridPtr grid = make_grid(20, 3, 12, 3, centre);
        ASSERT_NE(grid, nullptr);
        const float fed[3] = {0.0f, 5.0f, 0.0f};
        vertex_grid_update(grid.get(), c.angle, fed, shift);
        // The whole grid bobs with the angle, but 4.3 times slower than it turns: at 3pi/2 the
        // lift is 2 * sin(1.096) = 1.78.
        const double lift = 2.0 * std::sin(c.angle / 4.3);
        for (int32_t n = 0; n < grid->vertex_count; ++n) {
            const Point3 p = grid->vertices[n];
            const Point3 t = grid->transformed[n];
            EXPECT_NEAR(t.x, c.sin_a * p.x - c.cos_a * p.z + centre.x, 1e-5);
            EXPECT_NEAR(t.y, p.y + centre.y + lift, 1e-5);
            EXPECT_NEAR(t.z, c.sin_a * p.z + c.cos_a * p.x + centre.z + shift, 1e-5);
        }
    }
}

// Sine 0 and cosine 1 bring in no rounding and the lift is 0, so the results can be compared for
// equality.
TEST(VertexGridUpdate, QuarterTurnAtZeroIsExact) {
    GridPtr grid = make_grid(20, 3, 12, 3, {5.0f, -9.0f, 50.0f});
    ASSERT_NE(grid, nullptr);
    const float none[3] = {0.0f, 0.0f, 0.0f};
    vertex_grid_update(grid.get(), 0.0f, none, 3.0f);
    for (int32_t n = 0; n < grid->vertex_count; ++n) {
        const Point3 p = grid->vertices[n];
        const Point3 t = grid->transformed[n];
        EXPECT_EQ(t.x, -p.z + 5.0f);
        EXPECT_EQ(t.y, -9.0f);
        EXPECT_EQ(t.z, p.x + 50.0f + 3.0f);
    }
}

struct ProjectCase {
    const char* name;
    Point3 point;
    int32_t width;
    FramePoint expected;
};

TEST(VertexGridProject, PerspectiveWithNearPlaneAtTwo) {
    const ProjectCase cases[] = {
        {"z exactly 2 is behind", {1.0f, 1.0f, 2.0f}, 100, {-666, -666}},
        {"z below 2 is behind", {0.0f, 0.0f, -5.0f}, 100, {-666, -666}},
        {"z just above 2 is projected", {1.0f, 1.0f, 2.0001f}, 100, {54, 36}},
        {"truncation toward zero on the left and below", {-1.0f, -1.0f, 2.0001f}, 100, {46, 44}},
        {"odd width halves downward", {3.0f, 0.0f, 10.0f}, 101, {53, 40}},
        {"centre point", {0.0f, 0.0f, 50.0f}, 100, {50, 40}},
    };
    for (const ProjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        FramePoint out = {0, 0};
        vertex_grid_project(&c.point, 1, c.width, 80, 10.0f, &out);
        EXPECT_EQ(out.x, c.expected.x);
        EXPECT_EQ(out.y, c.expected.y);
    }
}

class VertexGridDraw : public ::testing::Test {
  protected:
    void SetUp() override {
        effect.line_routine = test::record_line;
        recorded_lines().clear();
    }

    // With distance 100, a point 10 deep moves 10 pixels per unit from the centre (160, 100), and
    // y grows upward.
    void draw(const VertexGrid* grid) {
        vertex_grid_draw(effect.context(), grid, frame_p, 0x112233, frame_q, 0x445566, 100, 320, 200);
    }

    test::EffectFixture effect{320, 200};
    // One pixel each is enough, as the recorder never writes to the frames; only their addresses
    // tell the two apart.
    Pixel32 frame_p[1] = {};
    Pixel32 frame_q[1] = {};
};

// Two columns of three rows make four segments, each drawn into the first frame and then into the
// second, so eight calls. Columns follow one another, although the points are stored by row.
TEST_F(VertexGridDraw, EachColumnIsAPolylineDrawnIntoBothFrames) {
    GridPtr grid = make_grid(10, 2, 10, 3);
    ASSERT_NE(grid, nullptr);
    // Column 0 climbs to the right, column 1 to the left; all 10 deep.
    const Point3 points[6] = {{0, 0, 10}, {-10, 0, 10}, {1, 1, 10}, {-11, 1, 10}, {2, 2, 10}, {-12, 2, 10}};
    // Overwrites the transformed points directly; an update after this would replace them.
    std::copy(std::begin(points), std::end(points), grid->transformed);
    draw(grid.get());
    const std::vector<test::LineCall>& lines = recorded_lines();
    ASSERT_EQ(lines.size(), 8u);
    const FramePoint segments[4][2] = {
        {{160, 100}, {170, 90}}, {{170, 90}, {180, 80}}, {{60, 100}, {50, 90}}, {{50, 90}, {40, 80}}};
    for (std::size_t s = 0; s < 4; ++s) {
        const test::LineCall& p = lines[2 * s];
        const test::LineCall& q = lines[2 * s + 1];
        EXPECT_EQ(p.frame, frame_p);
        EXPECT_EQ(p.colour, 0x112233u);
        EXPECT_EQ(q.frame, frame_q);
        EXPECT_EQ(q.colour, 0x445566u);
        for (const test::LineCall* line : {&p, &q}) {
            EXPECT_EQ(line->x1, segments[s][0].x);
            EXPECT_EQ(line->y1, segments[s][0].y);
            EXPECT_EQ(line->x2, segments[s][1].x);
            EXPECT_EQ(line->y2, segments[s][1].y);
            EXPECT_EQ(line->width, 320);
            EXPECT_EQ(line->height, 200);
        }
    }
}

// Row 2 has z 1, under the near plane at 2, and takes both segments that touch it with it. The gap
// is not bridged from row 1 to row 3.
TEST_F(VertexGridDraw, SegmentWithAnEndBehindTheCameraIsDropped) {
    GridPtr grid = make_grid(10, 1, 10, 4);
    ASSERT_NE(grid, nullptr);
    // Row 2 lies behind the camera: only the segment from row 0 to row 1 remains.
    const Point3 points[4] = {{0, 0, 10}, {1, 0, 10}, {2, 0, 1}, {3, 0, 10}};
    std::copy(std::begin(points), std::end(points), grid->transformed);
    draw(grid.get());
    ASSERT_EQ(recorded_lines().size(), 2u);
    EXPECT_EQ(recorded_lines()[0].x1, 160);
    EXPECT_EQ(recorded_lines()[0].x2, 170);
}

TEST_F(VertexGridDraw, SingleRowDrawsNothing) {
    GridPtr grid = make_grid(10, 5, 10, 1);
    ASSERT_NE(grid, nullptr);
    const float fed[5] = {1, 2, 3, 4, 5};
    // The shift of 40 puts all five points at depths from 36 to 44, well in front of the camera,
    // so the missing lines are due to the single row and not to the near plane.
    vertex_grid_update(grid.get(), 0.0f, fed, 40.0f);
    draw(grid.get());
    EXPECT_TRUE(recorded_lines().empty());
}

// Drawing allocates its array of projected points on each call. When that fails the draw is
// skipped, and the grid stays usable: the next call draws its one segment into both frames.
TEST_F(VertexGridDraw, NoProjectionArrayNoLines) {
    GridPtr grid = make_grid(10, 1, 10, 2);
    ASSERT_NE(grid, nullptr);
    const Point3 points[2] = {{0, 0, 10}, {1, 0, 10}};
    std::copy(std::begin(points), std::end(points), grid->transformed);
    {
        test::FailAllocAfter guard(0);
        draw(grid.get());
        EXPECT_TRUE(guard.failed());
    }
    EXPECT_TRUE(recorded_lines().empty());
    draw(grid.get());
    EXPECT_EQ(recorded_lines().size(), 2u);
}

} // namespace
} // namespace zarn
