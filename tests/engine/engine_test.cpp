/*
 * Checks an engine from creation to destruction by calling its functions and reading its fields
 * directly. Most tests make an engine, check it for null before touching it, change or resize it,
 * compare fields and destroy it at the end. The last two repeat creation and resize, refusing a
 * later allocation on each run, until a run gets through with none refused. The creation test
 * starts each run with a new engine, while the resize test keeps one engine through all its runs.
 */
#include "engine/engine.hpp"

#include "base/memory.hpp"
#include "effects/scope/scope_lines.hpp"
#include "engine/update.hpp"
#include "support/fail_alloc.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zarn {
namespace {

// The casts to byte pointers make the difference count bytes, whatever type the frame and the
// block have.
std::ptrdiff_t offset_in_block(const void* frame, const void* block) {
    return static_cast<const uint8_t*>(frame) - static_cast<const uint8_t*>(block);
}

TEST(EngineFrames, WorkingFramesStartOnA128ByteBoundary1To128BytesIn) {
    for (auto [width, height] : {std::pair{1, 1}, std::pair{640, 480}, std::pair{3, 7}}) {
        EngineState* engine = engine_create(width, height, 5);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->pixel_count, width * height);
        // Each frame lies in a block of its own and is measured against that one. An offset of 0
        // would mean that an already aligned block had been used from its very start.
        for (auto [frame, block] : {std::pair{engine->front_frame, engine->frame_block_a},
                                    std::pair{engine->back_frame, engine->frame_block_b}}) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(frame) % 128, 0u);
            EXPECT_GE(offset_in_block(frame, block), 1);
            EXPECT_LE(offset_in_block(frame, block), 128);
        }
        EXPECT_EQ(engine->output_frame, engine->default_output);
        engine_destroy(engine);
    }
}

// The result is the first multiple of 128 strictly above the address, so block, block + 1 and
// block + 127 all give block + 128. Aligning the array itself makes the exact case certain, which
// an allocated block could not promise.
TEST(EngineFrames, AnAlignedBlockPlacesItsFrameAFull128BytesIn) {
    alignas(128) static uint8_t block[512];
    EXPECT_EQ(align_above_128<uint8_t>(block), block + 128);
    EXPECT_EQ(align_above_128<uint8_t>(block + 1), block + 128);
    EXPECT_EQ(align_above_128<uint8_t>(block + 127), block + 128);
}

TEST(EngineLifecycle, OutputFollowsSetOutputAndResetsOnResize) {
    EngineState* engine = engine_create(16, 8, 1);
    ASSERT_NE(engine, nullptr);
    Pixel32 buffer[16 * 8];
    engine_set_output(engine, buffer);
    EXPECT_EQ(engine->output_frame, buffer);
    // 8 x 16 has the same 128 pixels as 16 x 8, so the buffer would still fit. The output goes
    // back to the default all the same, and a caller must set its own again after a resize.
    ASSERT_TRUE(engine_resize(engine, 8, 16));
    EXPECT_EQ(engine->output_frame, engine->default_output);
    engine_destroy(engine);
}

TEST(EngineLifecycle, ResizeKeepsCountersSoundAndZoomSettings) {
    EngineState* engine = engine_create(640, 480, 3);
    ASSERT_NE(engine, nullptr);
    // These values differ from a new engine's, where the counter is 0 and the zoom speed 127, so a
    // resize that started them afresh would show.
    engine->frame_counter = 77;
    engine->audio.accel = 0.5f;
    engine->zoom_settings.zoom_speed = 125;
    const ZoomSettings settings = engine->zoom_settings;
    ASSERT_TRUE(engine_resize(engine, 320, 240));
    EXPECT_EQ(engine->width, 320);
    EXPECT_EQ(engine->height, 240);
    EXPECT_EQ(engine->pixel_count, 320 * 240);
    EXPECT_EQ(engine->frame_counter, 77u);
    EXPECT_EQ(engine->audio.accel, 0.5f);
    // Compares the bytes of the whole struct, so a change to any zoom setting shows, not only to
    // the speed set above.
    EXPECT_EQ(std::memcmp(&engine->zoom_settings, &settings, sizeof settings), 0);
    EXPECT_EQ(engine->effects.get<ScopeEffect>().a->frame_width, 320);
    EXPECT_EQ(engine->effects.get<ScopeEffect>().b->frame_height, 240);
    EXPECT_EQ(engine->effects.get<IfsEffect>().fractal, nullptr) << "a fresh fractal layer";
    engine_destroy(engine);
}

TEST(EngineLifecycle, InitialStateMatchesTheSchedule) {
    EngineState* engine = engine_create(64, 48, 1);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->current_scene, &engine->scenes.scene_entries[kOpeningScene]);
    EXPECT_EQ(engine->zoom_settings.zoom_speed, 127);
    EXPECT_EQ(engine->zoom_settings.centre_x, 1);
    EXPECT_EQ(engine->zoom_settings.centre_y, 1);
    EXPECT_EQ(engine->schedule.ifs_step, 1);
    EXPECT_EQ(engine->schedule.scope_countdown, 80);
    // One above the 127 in the zoom settings, so the two speeds are not equal before the first
    // frame.
    EXPECT_EQ(engine->schedule.sent_zoom_speed, 128);
    EXPECT_EQ(engine->frame_counter, 0u);
    EXPECT_EQ(engine->random->cursor, 1);
    engine_destroy(engine);
}

TEST(EngineLifecycle, SameSeedSamePoolOtherSeedOtherPool) {
    EngineState* a = engine_create(4, 4, 42);
    EngineState* b = engine_create(4, 4, 42);
    EngineState* c = engine_create(4, 4, 43);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(std::memcmp(a->random->values, b->random->values, sizeof a->random->values), 0);
    EXPECT_NE(std::memcmp(a->random->values, c->random->values, sizeof a->random->values), 0);
    engine_destroy(a);
    engine_destroy(b);
    engine_destroy(c);
}

TEST(EngineLifecycle, BadSizesAreRefused) {
    EXPECT_FALSE(engine_size_ok(0, 10));
    EXPECT_FALSE(engine_size_ok(10, -1));
    // A product cut to 32 bits would be 0 for 65536 x 65536 and negative for 46341 x 46341, which
    // is 2147488281, or 4633 above 2^31.
    EXPECT_FALSE(engine_size_ok(65536, 65536)); // 2^32 pixels
    EXPECT_FALSE(engine_size_ok(46341, 46341)); // just over 2^31 pixels
    EXPECT_FALSE(engine_size_ok(16384, 32768)); // 2^29 pixels: 2 GiB of frame bytes
    EXPECT_TRUE(engine_size_ok(1, 1));
    EXPECT_TRUE(engine_size_ok(7680, 4320));
    EXPECT_EQ(engine_create(0, 1, 1), nullptr);
    EXPECT_EQ(engine_create(1, 0, 1), nullptr);

    EngineState* engine = engine_create(8, 8, 1);
    ASSERT_NE(engine, nullptr);
    // A refused size must leave the engine as it was, which the 8 x 8 checks below confirm.
    EXPECT_FALSE(engine_resize(engine, 65536, 65536));
    EXPECT_FALSE(engine_resize(engine, 0, 8));
    EXPECT_EQ(engine->width, 8);
    EXPECT_EQ(engine->height, 8);
    engine_destroy(engine);
}

TEST(EngineFaults, CreationReturnsNullWhenAnyAllocationFails) {
    int64_t failures = 0;
    // Run n lets n allocations through and refuses the next, so each allocation of creation has
    // its turn. The loop ends at the first run in which nothing was refused.
    for (int64_t n = 0;; ++n) {
        EngineState* engine = nullptr;
        bool failed = false;
        {
            test::FailAllocAfter guard(n);
            engine = engine_create(32, 24, 7);
            // Read while the guard still exists. Once the block ends, memory is back for the
            // vector and the frame below.
            failed = guard.failed();
        }
        if (!failed) {
            ASSERT_NE(engine, nullptr);
            engine_destroy(engine);
            break;
        }
        ++failures;
        if (engine != nullptr) {
            // Only a tentacle grid may be missing: the effect draws without it.
            std::vector<Pixel32> output(32 * 24);
            engine_set_output(engine, output.data());
            engine_update(engine, SampleFrame{}, 0, nullptr);
        }
        // Also reached with a null engine, when creation gave up.
        engine_destroy(engine);
    }
    // A lower bound, not an exact count: without it, a guard that refused nothing would pass at n
    // = 0.
    EXPECT_GT(failures, 10);
}

// Whatever allocation of a resize fails, the resize reports it and the engine
// stays whole at its old size: its frames, its fractal layer with the fractal
// it had already traced, and its scope lines.
TEST(EngineFaults, ResizeThatRunsOutOfMemoryKeepsTheOldEngine) {
    EngineState* engine = engine_create(32, 24, 7);
    ASSERT_NE(engine, nullptr);
    std::vector<Pixel32> output(32 * 24);
    engine_set_output(engine, output.data());
    // One frame makes the layer trace its fractal, so the checks after a failed resize have a real
    // pointer to compare.
    engine_update(engine, SampleFrame{}, 0, nullptr);
    const Pixel32* front = engine->front_frame;
    const IfsLayerState* layer = &engine->effects.get<IfsEffect>();
    const IfsFractal* fractal = layer->fractal;
    ASSERT_NE(fractal, nullptr);
    int64_t refused = 0;
    // The same engine goes through every run, so each failed resize must leave it fit for the
    // next. The break skips the increment: runs 0 to 3 are refused, run 4 gets through, and the
    // count stays at 4.
    for (bool failed = true; failed; ++refused) {
        bool resized = false;
        {
            test::FailAllocAfter guard(refused);
            resized = engine_resize(engine, 64, 48);
            failed = guard.failed();
        }
        if (!failed) {
            EXPECT_TRUE(resized);
            break;
        }
        SCOPED_TRACE(testing::Message() << "allocation " << refused);
        EXPECT_FALSE(resized);
        EXPECT_EQ(engine->width, 32);
        EXPECT_EQ(engine->height, 24);
        // Equal addresses show that the old frame and layer were kept, not replaced by new ones of
        // the same size.
        EXPECT_EQ(engine->front_frame, front);
        EXPECT_EQ(&engine->effects.get<IfsEffect>(), layer);
        EXPECT_EQ(layer->fractal, fractal);
        EXPECT_EQ(engine->effects.get<ScopeEffect>().a->frame_width, 32)
            << "no effect follows a failed resize";
    }
    // The three frame blocks and the fresh layer.
    EXPECT_EQ(refused, 4);
    engine_destroy(engine);
}

} // namespace
} // namespace zarn
