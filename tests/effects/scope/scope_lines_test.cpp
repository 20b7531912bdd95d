#include "effects/scope/scope_lines.hpp"

#include "support/effect_fixture.hpp"
#include "support/fail_alloc.hpp"

#include <gtest/gtest.h>

namespace zarn {
namespace {

// At 64x48: a along the bottom edge, b along the top, both black, heading for
// circles about the centre (32, 24) of 0.4 and 0.2 of the height.
TEST(ScopeLines, OpenAsEdgesHeadingForTwoCirclesAtTheFirstSize) {
    test::EffectFixture fixture(64, 48);
    ScopeLines* lines = scope_lines_create(fixture.context());
    ASSERT_NE(lines, nullptr);
    const struct {
        const ScopeLine* line;
        float edge_y;
        float radius;
        ScopeColour target_colour;
    } cases[] = {{lines->a, 48.0f, 19.2f, ScopeColour::Green},
                 {lines->b, 0.0f, 9.6f, ScopeColour::DeepOrange}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.line->points[0].y, c.edge_y);
        EXPECT_EQ(c.line->points[kScopePoints - 1].y, c.edge_y);
        EXPECT_EQ(c.line->points[256].x, 32.0f);
        EXPECT_FLOAT_EQ(c.line->target_points[0].x, 32.0f + c.radius);
        EXPECT_FLOAT_EQ(c.line->target_points[0].y, 24.0f);
        EXPECT_EQ(c.line->target_shape, static_cast<int32_t>(ScopeShape::Circle));
        EXPECT_EQ(c.line->colour, scope_colour(static_cast<int32_t>(ScopeColour::Black)));
        EXPECT_EQ(c.line->target_colour, scope_colour(static_cast<int32_t>(c.target_colour)));
        EXPECT_EQ(c.line->frame_width, 64);
        EXPECT_EQ(c.line->frame_height, 48);
    }
    scope_lines_destroy(lines);
}

// The pair, and each line's record and two point arrays: whichever fails,
// nothing is returned and nothing is left (the sanitizer build checks that).
TEST(ScopeLines, AreBothMadeOrNoneAndFollowANewSizeTogether) {
    test::EffectFixture fixture(64, 48);
    for (int64_t failing = 0; failing < 7; ++failing) {
        test::FailAllocAfter guard(failing);
        EXPECT_EQ(scope_lines_create(fixture.context()), nullptr) << "allocation " << failing;
    }
    ScopeLines* lines = scope_lines_create(fixture.context());
    ASSERT_NE(lines, nullptr);
    test::EffectFixture larger(128, 96);
    ScopeEffect::resize(*lines, larger.context());
    for (const ScopeLine* line : {lines->a, lines->b}) {
        EXPECT_EQ(line->frame_width, 128);
        EXPECT_EQ(line->frame_height, 96);
        // The circles keep their radius in pixels about the new centre.
        EXPECT_FLOAT_EQ(line->target_points[kScopePoints / 2].x, 64.0f - (line == lines->a ? 19.2f : 9.6f));
    }
    scope_lines_destroy(lines);
    scope_lines_destroy(nullptr);
}

} // namespace
} // namespace zarn
