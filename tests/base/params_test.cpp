/*
 * Checks the starting kind, value, range and writable flag that each parameter constructor gives,
 * and that publishing a float stores it and calls the listener once.
 */
#include "base/memory.hpp"
#include "base/params.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarn {
namespace {

TEST(Param, ConstructorsGiveTheirKindsAndDefaults) {
    Param p{};
    param_int(&p, "Int");
    EXPECT_EQ(p.kind, ParamKind::Int);
    EXPECT_EQ(p.value.i, 50);
    EXPECT_EQ(p.minimum.i, 0);
    EXPECT_EQ(p.maximum.i, 100);
    EXPECT_EQ(p.step.i, 1);
    EXPECT_EQ(p.writable, 1);

    // The same Param is refilled by each constructor in turn, so fields left by the previous one
    // must be overwritten.
    param_float(&p, "Float");
    EXPECT_EQ(p.kind, ParamKind::Float);
    EXPECT_EQ(p.value.f, 0.5f);
    EXPECT_EQ(p.maximum.f, 1.0f);
    EXPECT_EQ(p.step.f, 0.01f);
    EXPECT_EQ(p.writable, 1);

    param_feedback(&p, "Feedback");
    EXPECT_EQ(p.kind, ParamKind::Float);
    EXPECT_EQ(p.value.f, 0.5f);
    EXPECT_EQ(p.writable, 0);

    // writable is 0 after param_feedback, so the 1 expected below has to come from param_bool
    // itself.
    param_bool(&p, "Bool", true);
    EXPECT_EQ(p.kind, ParamKind::Bool);
    EXPECT_EQ(p.value.i, 1);
    EXPECT_EQ(p.writable, 1);

    // The default listener does nothing.
    p.on_change(&p);
    EXPECT_EQ(p.value.i, 1);
}

// Keeps pointers rather than copies, so a recorded Param must still be alive when read; clear it
// before publishing.
std::vector<Param*> published;
void record_change(Param* param) {
    published.push_back(param);
}

TEST(Param, PublishingStoresThenTellsTheListener) {
    Param p{};
    param_feedback(&p, "Level");
    p.on_change = record_change;
    published.clear();
    // writable is 0 here, yet publishing still changes the value from 0.5 to 0.25.
    param_publish_float(&p, 0.25f);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]->value.f, 0.25f);
}

} // namespace
} // namespace zarn
