/*
 * Checks choose_scope_shape after winding the engine's random pool to a chosen draw.
 */
#include "engine/scope_decisions.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace zarn {
namespace {

TEST(ScopeDecisions, ChooseScopeShapeWhileHidingACircleDrawsTwice) {
    EngineState* engine = engine_create(64, 48, 11);
    ASSERT_NE(engine, nullptr);
    // Find a pool position whose next draw picks the circle.
    while (engine->random->values[static_cast<uint16_t>(engine->random->cursor + 1)] % 3 != 0) {
        random_next(engine);
    }
    const uint16_t before = engine->random->cursor;
    const ScopeTarget target = choose_scope_shape(engine, true);
    EXPECT_EQ(target.shape, 0);
    EXPECT_EQ(target.position_a, 0.47f);
    EXPECT_EQ(target.amplitude, 0.8f);
    // The cast keeps the difference right when the cursor wraps: from 65535 to 1 it still gives 2.
    EXPECT_EQ(static_cast<uint16_t>(engine->random->cursor - before), 2);
    engine_destroy(engine);
}

} // namespace
} // namespace zarn
