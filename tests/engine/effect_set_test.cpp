#include "engine/effect_set.hpp"

#include "effects/flash/flash.hpp"
#include "effects/ifs/ifs_layer.hpp"
#include "engine/dummy_effect.hpp"
#include "engine/engine.hpp"
#include "support/effect_fixture.hpp"
#include "support/fail_alloc.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace zarn {
namespace {

using test::dummy_states_alive;
using test::DummyEffect;

// A set as an engine with one more effect would hold it: the dummy between an
// effect with a group and one without.
using DummySet = EffectSet<FlashEffect, DummyEffect, IfsEffect>;

std::vector<std::string> names_of(const ParamGroup* groups, int32_t count) {
    std::vector<std::string> names;
    for (int32_t g = 0; g < count; ++g) {
        names.emplace_back(groups[g].name);
    }
    return names;
}

TEST(EffectSet, AListedEffectIsMadeAndPublishesItsGroupInListOrder) {
    test::EffectFixture fixture(0, 0);
    DummySet set;
    ASSERT_TRUE(set.create(fixture.context()));
    EXPECT_EQ(dummy_states_alive, 1);

    std::array<ParamGroup, DummySet::kGroupLimit> groups{};
    const int32_t count = set.list_groups(groups.data());
    EXPECT_EQ(names_of(groups.data(), count), (std::vector<std::string>{"Bright Flash", "Dummy"}));
    // The published copy shares its parameters with the state that owns them.
    test::DummyState& dummy = set.get<DummyEffect>();
    ASSERT_EQ(groups[1].count, 1);
    EXPECT_EQ(groups[1].entries[0], &dummy.level);

    set.release();
    EXPECT_EQ(dummy_states_alive, 0);
}

// Whichever allocation fails, nothing stays made; the first run that is
// refused nothing makes every state.
TEST(EffectSet, CreationThatRunsOutOfMemoryKeepsNothing) {
    test::EffectFixture fixture(0, 0);
    for (int64_t n = 0;; ++n) {
        DummySet set;
        bool made = false;
        bool failed = false;
        {
            test::FailAllocAfter guard(n);
            made = set.create(fixture.context());
            failed = guard.failed();
        }
        if (!failed) {
            EXPECT_TRUE(made);
            EXPECT_EQ(dummy_states_alive, 1);
            // The flash's state and entries, the dummy's, the layer's state.
            EXPECT_EQ(n, 5);
            break;
        }
        EXPECT_FALSE(made) << "allocation " << n;
        EXPECT_EQ(dummy_states_alive, 0) << "allocation " << n;
    }
}

TEST(EffectSet, ReplacingAStateFreesTheOldOne) {
    test::EffectFixture fixture(0, 0);
    DummySet set;
    ASSERT_TRUE(set.create(fixture.context()));
    test::DummyState* fresh = test::dummy_create(fixture.context());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(dummy_states_alive, 2);
    set.replace<DummyEffect>(fresh);
    EXPECT_EQ(dummy_states_alive, 1);
    EXPECT_EQ(&set.get<DummyEffect>(), fresh);
    set.release();
    EXPECT_EQ(dummy_states_alive, 0);
}

// What an embedder lists through the C API: "Sound", then the engine's effects
// with a group, as its list names them.
TEST(EffectSet, EngineListsSoundThenItsEffectsGroups) {
    EngineState* engine = engine_create(32, 24, 1);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(names_of(engine->param_groups.data(), engine->param_group_count),
              (std::vector<std::string>{"Sound", "Bright Flash", "Particule System", "3D Tentacles",
                                        "Zoom Filter"}));
    EXPECT_EQ(engine->param_groups[0].entries, engine->audio.param_group.entries);
    EXPECT_EQ(engine->param_groups[1].entries, engine->effects.get<FlashEffect>().param_group.entries);
    engine_destroy(engine);
}

} // namespace
} // namespace zarn
