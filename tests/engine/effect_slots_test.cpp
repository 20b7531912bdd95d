/*
 * Checks how registering effects by index produces the engine's flat list of parameter groups. The
 * first test registers hand-made slots one at a time on a local engine and looks at the list after
 * each step; the second reads the list of a complete engine from engine_create. In both, "Sound"
 * leads and the effects' groups follow from the highest index down.
 */
#include "engine/effect_slots.hpp"

#include "base/memory.hpp"
#include "engine/engine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarn {
namespace {

TEST(EffectRegister, BuildsTheFlatListOnTheLastIndexOnly) {
    EngineState engine{};
    // Room for four effects makes index 3 the last one, the registration that builds the list.
    ASSERT_TRUE(engine_init(&engine, 4));
    Param enabled{};
    param_bool(&enabled, "Enabled", true);
    ParamGroup groups[3]{};
    EffectSlot slots[4]{};
    const char* names[3] = {"Zero", "One", "Three"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(param_group_init(&groups[i], names[i], 1));
        // All three groups can point at one parameter, since the checks compare names and entry
        // arrays, not values.
        groups[i].entries[0] = &enabled;
    }
    slots[0].param_group = &groups[0];
    slots[1].param_group = &groups[1];
    slots[2].param_group = nullptr; // an effect without parameters adds no group
    slots[3].param_group = &groups[2];

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(effect_register(&engine, i, &slots[i]));
        EXPECT_EQ(engine.param_groups, nullptr);
        EXPECT_EQ(engine.param_group_count, 0);
    }
    ASSERT_TRUE(effect_register(&engine, 3, &slots[3]));
    // One group for sound plus three from the slots: index 2 has none, so four effects give 4, not
    // 5.
    ASSERT_EQ(engine.param_group_count, 4);
    EXPECT_STREQ(engine.param_groups[0].name, "Sound");
    EXPECT_STREQ(engine.param_groups[1].name, "Three");
    EXPECT_STREQ(engine.param_groups[2].name, "One");
    EXPECT_STREQ(engine.param_groups[3].name, "Zero");
    // Copies of the records share the entry lists with their owners.
    EXPECT_EQ(engine.param_groups[0].entries, engine.audio.param_group.entries);
    EXPECT_EQ(engine.param_groups[1].entries, groups[2].entries);
    EXPECT_EQ(engine.param_groups[3].entries, groups[0].entries);

    // The entry arrays are freed through their owners here; the flat list only borrows them, so
    // below only its own array is freed.
    for (auto& group : groups) {
        param_group_free(&group);
    }
    free_array(engine.param_groups);
    free_array(engine.effects);
    sound_release(engine.audio);
}

TEST(EffectRegister, EngineListsItsGroupsInRegistrationOrderReversed) {
    EngineState* engine = engine_create(32, 24, 1);
    ASSERT_NE(engine, nullptr);
    std::vector<std::string> names;
    for (int32_t g = 0; g < engine->param_group_count; ++g) {
        names.emplace_back(engine->param_groups[g].name);
    }
    const std::vector<std::string> expected = {"Sound", "Bright Flash", "Particule System", "3D Tentacles",
                                               "Zoom Filter"};
    EXPECT_EQ(names, expected);
    // Zoom at index 0 is listed last and flash at index 3 comes right after "Sound".
    EXPECT_EQ(engine->effects[0], &engine->zoom_effect);
    EXPECT_EQ(engine->effects[1], &engine->tentacle_effect);
    EXPECT_EQ(engine->effects[2], &engine->particle_effect);
    EXPECT_EQ(engine->effects[3], &engine->flash_effect);
    engine_destroy(engine);
}

} // namespace
} // namespace zarn
