/*
 * Draws frames one at a time through engine_update and checks what they leave in the engine's
 * schedule, audio, zoom settings and effects. Apart from the scene table test, each test gets a
 * new 64 x 48 engine from a fixture, sets a counter, lock or scene where its case needs one, and
 * draws silent frames. State carries over from one frame to the next, so the number of frames
 * drawn before a check matters.
 */
#include "engine/update.hpp"

#include "effects/scope/scope_lines.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zarn {
namespace {

TEST(SceneTable, LookupBoundaries) {
    SceneTable table{};
    scene_table_init(table);
    // Each entry is tried at its first and last pick, as both ends belong to its range: 100 still
    // gives entry 0, and 101 gives entry 1.
    const struct {
        int32_t pick;
        int32_t entry;
    } cases[] = {{0, 0},   {100, 0}, {101, 1}, {140, 1}, {141, 2}, {200, 2}, {201, 3}, {260, 3},
                 {261, 4}, {330, 4}, {331, 5}, {400, 5}, {401, 6}, {450, 6}, {451, 7}, {509, 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(scene_lookup(table, c.pick), &table.scene_entries[c.entry]) << "pick " << c.pick;
    }
}

class FrameUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        engine = engine_create(64, 48, 11);
        ASSERT_NE(engine, nullptr);
        output.resize(64 * 48);
        // The engine draws into this buffer on every frame, so it holds 64 * 48 pixels to match
        // the engine, and as a member it outlives the destroy in TearDown.
        engine_set_output(engine, output.data());
    }
    void TearDown() override { engine_destroy(engine); }
    void frame(int32_t forced_mode = 0) { engine_update(engine, silence, forced_mode, nullptr); }

    // Starts as null because googletest runs TearDown even when the assertion in SetUp fails.
    EngineState* engine = nullptr;
    SampleFrame silence{};
    std::vector<Pixel32> output;
};

TEST_F(FrameUpdate, ForcedModeSwitchesTheZoomWithASlowTransition) {
    frame(3);
    EXPECT_EQ(engine->zoom_settings.zoom_mode, static_cast<int8_t>(ZoomMode::Sphere));
    // The switch counts as new settings sent in this same frame: the age is back at 0, the sent
    // speed equals the one in the settings, and the transition starts from step 0.
    EXPECT_EQ(engine->schedule.transition_step, 0);
    EXPECT_EQ(engine->schedule.transition_keep, engine->schedule.slow_keep);
    EXPECT_EQ(engine->schedule.settings_age, 0);
    EXPECT_EQ(engine->schedule.sent_zoom_speed, engine->zoom_settings.zoom_speed);
    EXPECT_EQ(engine->frame_counter, 1u);
}

TEST_F(FrameUpdate, UnchangedSettingsAreResentOnThe302ndQuietFrame) {
    engine->schedule.change_lock = 1000; // no zarn change, no calm reset
    // The age grows by one a frame and reaches 301; the next frame sends the same settings again
    // and puts it back to 0.
    for (int i = 1; i <= 301; ++i) {
        frame();
        ASSERT_EQ(engine->schedule.settings_age, i);
    }
    frame();
    EXPECT_EQ(engine->schedule.settings_age, 0);
    // Unlike a switch of mode, which leaves step 0 and the slow keep, a resend leaves step 127 and
    // a keep of 1.0.
    EXPECT_EQ(engine->schedule.transition_step, 127);
    EXPECT_EQ(engine->schedule.transition_keep, 1.0f);
}

TEST_F(FrameUpdate, FramesAlternateAndTheCounterGrows) {
    // The two working frames swap roles once a frame, so a second frame brings the first pointers
    // back. The caller gets its own output buffer, not one of these two.
    Pixel32* front = engine->front_frame;
    Pixel32* back = engine->back_frame;
    EXPECT_EQ(engine_update(engine, silence, 0, nullptr), output.data());
    EXPECT_EQ(engine->front_frame, back);
    EXPECT_EQ(engine->back_frame, front);
    frame();
    EXPECT_EQ(engine->front_frame, front);
    EXPECT_EQ(engine->frame_counter, 2u);
}

TEST_F(FrameUpdate, ALockedZarnChangesNeitherSceneNorSettings) {
    // Silence gives zarns on frames 65..128; hold the lock over them.
    for (int i = 0; i < 64; ++i) {
        frame();
    }
    engine->schedule.change_lock = 10000;
    // Read after the first 64 frames, which were free to change the scene and the centre.
    const SceneEntry* scene = engine->current_scene;
    const int32_t centre_x = engine->zoom_settings.centre_x;
    for (int i = 0; i < 64; ++i) {
        frame();
        ASSERT_EQ(engine->current_scene, scene);
        ASSERT_EQ(engine->zoom_settings.centre_x, centre_x);
    }
}

TEST_F(FrameUpdate, AnUnlockedZarnLocksFurtherChanges) {
    for (int i = 0; i < 64; ++i) {
        frame();
    }
    // Clears any lock the first 64 frames left, since a locked zarn would change nothing.
    engine->schedule.change_lock = 0;
    frame(); // frame 65 is a zarn in silence
    // Confirms that the zarn fell on this very frame before checking what it brings about.
    ASSERT_EQ(engine->audio.since_zarn, 0);
    EXPECT_GE(engine->schedule.change_lock, 50);
    EXPECT_LE(engine->schedule.change_lock, 300);
    EXPECT_GE(engine->zoom_settings.zoom_speed, 122);
    EXPECT_LE(engine->zoom_settings.zoom_speed, 129);
}

} // namespace
} // namespace zarn

namespace zarn {
namespace {

class LayerSteps : public FrameUpdate {
  protected:
    // Points into the engine's own scene table, as current_scene does after creation; the scene
    // shows from the next frame on.
    void use_scene(int32_t entry) {
        engine->current_scene = &engine->scenes.scene_entries[entry];
        engine->schedule.change_lock = 100000; // keep the scene through zarns
    }
};

TEST_F(LayerSteps, IfsFadeOutThinsTheLayerThenStopsIt) {
    use_scene(3);
    engine->schedule.ifs_fade_out = 100;
    // A new engine starts at step 1 and each frame adds 2, giving 3 after the first frame and 199
    // after the 99th. The 100th ends the fade and sets step 0.
    for (int32_t expected = 3; expected <= 199; expected += 2) {
        frame();
        ASSERT_EQ(engine->schedule.ifs_step, expected);
    }
    frame();
    EXPECT_EQ(engine->schedule.ifs_step, 0);
    frame();
    EXPECT_EQ(engine->schedule.ifs_step, 0);
    // One count goes each frame, so 100 becomes -1 after 101 frames.
    EXPECT_EQ(engine->schedule.ifs_fade_out, -1); // keeps running down while idle
}

TEST_F(LayerSteps, IfsFadeInComesBackThinnedOut) {
    use_scene(0);
    engine->schedule.ifs_step = 11;
    engine->schedule.ifs_fade_in = 5;
    // The step falls by 2 a frame and gets from 11 to 1 on the fifth. Two more frames show that it
    // rests at 1 and does not go on to 0, which would stop the layer.
    for (int32_t expected : {9, 7, 5, 3, 1, 1, 1}) {
        frame();
        ASSERT_EQ(engine->schedule.ifs_step, expected);
    }
}

TEST_F(LayerSteps, PointFiguresAdvanceOnlyInTheirScenes) {
    use_scene(6);
    frame();
    EXPECT_EQ(engine->effects.get<PointFiguresEffect>().phase, 0);
    use_scene(3);
    frame(); // silence: speed 0, one round of trunc(0 * 50 + 1 + phase)
    EXPECT_EQ(engine->effects.get<PointFiguresEffect>().phase, 1);
}

TEST_F(LayerSteps, HiddenScopeLinesAreDrawnOnlyJustAfterAZarn) {
    use_scene(3);
    engine->frame_counter = 1; // away from the periodic changes
    engine->schedule.scope_countdown = 0;
    // The count is raised before the lines are dealt with: 3 becomes 4 and they are drawn, 4
    // becomes 5 and they are not.
    for (const auto& [since_before, drawn] : {std::pair{3, true}, std::pair{4, false}}) {
        engine->audio.since_zarn = since_before; // the analysis adds one
        // Drawing changes the brightness, so comparing it before and after the frame tells whether
        // the lines were drawn without looking at pixels.
        const float brightness = engine->effects.get<ScopeEffect>().a->brightness;
        frame();
        ASSERT_EQ(engine->audio.since_zarn, since_before + 1);
        EXPECT_EQ(engine->effects.get<ScopeEffect>().a->brightness != brightness, drawn)
            << "since_zarn " << since_before + 1;
        EXPECT_EQ(engine->schedule.scope_countdown, 0);
    }
}

TEST_F(LayerSteps, CountdownRunsDownToHiddenAndStays) {
    use_scene(3);
    engine->frame_counter = 1;
    engine->schedule.scope_countdown = 79;
    // Going from 78 to 0 takes 79 frames. The extra frame after the loop shows that this count
    // stops at 0, unlike the IFS fade-out, which goes below it.
    for (int32_t expected = 78; expected >= 0; --expected) {
        frame();
        ASSERT_EQ(engine->schedule.scope_countdown, expected);
    }
    frame();
    EXPECT_EQ(engine->schedule.scope_countdown, 0);
}

TEST_F(LayerSteps, BeatChangeWhileRunningDownKeepsTheTargets) {
    use_scene(3);
    engine->frame_counter = 9; // 9 mod 121
    // With the count already running, the frame only takes one off it, from 41 to 40, and leaves
    // the targets alone.
    engine->schedule.scope_countdown = 41;
    const float param = engine->effects.get<ScopeEffect>().a->target_param;
    const int32_t shape = engine->effects.get<ScopeEffect>().a->target_shape;
    const uint32_t colour = engine->effects.get<ScopeEffect>().a->target_colour;
    frame();
    EXPECT_EQ(engine->schedule.scope_countdown, 40);
    EXPECT_EQ(engine->effects.get<ScopeEffect>().a->target_param, param);
    EXPECT_EQ(engine->effects.get<ScopeEffect>().a->target_shape, shape);
    EXPECT_EQ(engine->effects.get<ScopeEffect>().a->target_colour, colour);
}

TEST_F(LayerSteps, ASceneWithoutScopeLinesSendsThemTowardBlack) {
    use_scene(6);
    frame();
    // One frame is enough to set the target of both lines; the test does not look at the colour
    // they have reached.
    EXPECT_EQ(engine->effects.get<ScopeEffect>().a->target_colour,
              scope_colour(static_cast<int32_t>(ScopeColour::Black)));
    EXPECT_EQ(engine->effects.get<ScopeEffect>().b->target_colour,
              scope_colour(static_cast<int32_t>(ScopeColour::Black)));
}

} // namespace
} // namespace zarn
