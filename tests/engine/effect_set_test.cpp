#include "engine/effect_set.hpp"

#include "effects/flash/flash.hpp"
#include "effects/ifs/ifs_layer.hpp"
#include "engine/counting_effect.hpp"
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

// Two effects resized in place and two made afresh, alternating, so that the
// order of each kind of hook shows.
using Resized1 = test::CountingEffect<1>;
using Remade2 = test::CountingEffect<2, true>;
using Resized3 = test::CountingEffect<3>;
using Remade4 = test::CountingEffect<4, true>;
using CountingSet = EffectSet<Resized1, Remade2, Resized3, Remade4>;

using test::Hook;
using test::hook_log;
using test::HookCall;
using Calls = std::vector<HookCall>;

class CountingEffects : public ::testing::Test {
  protected:
    void SetUp() override { hook_log.clear(); }
    void TearDown() override { set.release(); }

    EffectContext at_width(int32_t width) {
        fixture.width = width;
        return fixture.context();
    }
    std::array<const void*, 4> states() const {
        return {&set.get<Resized1>(), &set.get<Remade2>(), &set.get<Resized3>(), &set.get<Remade4>()};
    }

    test::EffectFixture fixture{0, 0};
    CountingSet set;
};

// Everything that can fail before anything changes: the fresh states first,
// the old ones freed once all are there, the in-place hooks last.
TEST_F(CountingEffects, HooksRunInListOrderAndTeardownInTheReverse) {
    ASSERT_TRUE(set.create(at_width(0)));
    ASSERT_TRUE(set.resize(at_width(20)));
    set.release();
    EXPECT_EQ(hook_log.list(), (Calls{{1, Hook::SetUp, 0},
                                      {2, Hook::SetUp, 0},
                                      {3, Hook::SetUp, 0},
                                      {4, Hook::SetUp, 0},
                                      {2, Hook::Remake, 20},
                                      {4, Hook::Remake, 20},
                                      {2, Hook::TearDown, 0},
                                      {4, Hook::TearDown, 0},
                                      {1, Hook::Resize, 20},
                                      {3, Hook::Resize, 20},
                                      {4, Hook::TearDown, 20},
                                      {3, Hook::TearDown, 20},
                                      {2, Hook::TearDown, 20},
                                      {1, Hook::TearDown, 20}}));
}

TEST_F(CountingEffects, AFailedSetUpUnwindsTheOnesBeforeItAndMakesNoMore) {
    for (int32_t refusing = 1; refusing <= 4; ++refusing) {
        hook_log.clear();
        hook_log.refusing_effect = refusing;
        EXPECT_FALSE(set.create(at_width(0))) << "effect " << refusing;
        Calls expected;
        for (int32_t e = 1; e <= refusing; ++e) {
            expected.push_back({e, Hook::SetUp, 0});
        }
        for (int32_t e = refusing - 1; e >= 1; --e) {
            expected.push_back({e, Hook::TearDown, 0});
        }
        EXPECT_EQ(hook_log.list(), expected) << "effect " << refusing;
    }
}

TEST_F(CountingEffects, AResizeThatCannotRemakeAStateChangesNothing) {
    const struct {
        int32_t refusing;
        Calls calls;
    } cases[] = {
        {2, {{2, Hook::Remake, 20}}},
        // The fresh state already made is freed; the old ones stay.
        {4, {{2, Hook::Remake, 20}, {4, Hook::Remake, 20}, {2, Hook::TearDown, 20}}},
    };
    ASSERT_TRUE(set.create(at_width(10)));
    const auto before = states();
    for (const auto& c : cases) {
        hook_log.clear();
        hook_log.refusing_effect = c.refusing;
        hook_log.refused_hook = Hook::Remake;
        EXPECT_FALSE(set.resize(at_width(20)));
        EXPECT_EQ(hook_log.list(), c.calls) << "effect " << c.refusing;
        EXPECT_EQ(states(), before);
        EXPECT_EQ(set.get<Resized3>().width, 10);
    }
    hook_log.clear();
    EXPECT_TRUE(set.resize(at_width(20))) << "a retried resize succeeds";
    EXPECT_EQ(set.get<Remade4>().width, 20);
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
