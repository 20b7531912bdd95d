#include "engine/engine.hpp"

#include "base/draw.hpp"
#include "base/memory.hpp"
#include "effects/zoom/zoom_render.hpp"

#include <climits>
#include <cstdint>

namespace zarn {

namespace {

struct FrameBlocks {
    uint8_t* block_a;
    uint8_t* block_b;
    Pixel32* output;
};

std::size_t frame_block_bytes(int32_t pixel_count) {
    return static_cast<std::size_t>(pixel_count) * 4 + 128;
}

void free_frame_blocks(FrameBlocks& blocks) {
    free_array(blocks.block_a);
    free_array(blocks.block_b);
    free_array(blocks.output);
}

// All three blocks or none.
bool allocate_frame_blocks(int32_t pixel_count, FrameBlocks& blocks) {
    const std::size_t bytes = frame_block_bytes(pixel_count);
    blocks.block_a = allocate_array<uint8_t>(bytes);
    blocks.block_b = blocks.block_a != nullptr ? allocate_array<uint8_t>(bytes) : nullptr;
    blocks.output = blocks.block_b != nullptr ? allocate_array<Pixel32>(bytes / sizeof(Pixel32)) : nullptr;
    if (blocks.output == nullptr) {
        free_frame_blocks(blocks);
        return false;
    }
    return true;
}

void install_frame_blocks(EngineState* engine, const FrameBlocks& blocks) {
    engine->frame_block_a = blocks.block_a;
    engine->frame_block_b = blocks.block_b;
    engine->default_output = blocks.output;
    engine->front_frame = align_above_128<Pixel32>(blocks.block_a);
    engine->back_frame = align_above_128<Pixel32>(blocks.block_b);
    engine->output_frame = engine->default_output;
}

// The effects are made at the engine's size, before the frames and before the
// pool seeds the standard generator: the tentacles draw their grid sizes from
// whatever state the generator had. No effect draws from the pool while it is
// made, so the context has none yet.
bool build_effects(EngineState* engine) {
    if (!engine->effects.create(effect_context(engine))) {
        return false;
    }
    engine->param_groups[0] = engine->audio.param_group;
    engine->param_group_count = 1 + engine->effects.list_groups(&engine->param_groups[1]);
    return true;
}

void set_size(EngineState* engine, int32_t width, int32_t height) {
    engine->width = width;
    engine->height = height;
    engine->pixel_count = width * height;
}

} // namespace

bool engine_size_ok(int32_t width, int32_t height) {
    if (width < 1 || height < 1) {
        return false;
    }
    const int64_t pixels = static_cast<int64_t>(width) * height;
    return pixels <= (INT32_MAX - 128) / 4;
}

bool engine_init(EngineState* engine) {
    if (!sound_init(engine->audio)) {
        return false;
    }
    engine->param_group_count = 0;
    scene_table_init(engine->scenes);
    engine->current_scene = &engine->scenes.scene_entries[kOpeningScene];
    update_state_init(engine->schedule);
    engine->zoom_settings = ZoomSettings{};
    engine->zoom_settings.zoom_speed = 127;
    engine->zoom_settings.centre_x = 1;
    engine->zoom_settings.centre_y = 1;
    engine->zoom_settings.zoom_mode = static_cast<int8_t>(ZoomMode::Plain);
    engine->routines.line_routine = add_line;
    // The fastest renderer this processor runs; all give the same bytes.
    engine->routines.zoom_routine = zoom_renderer_fastest().render;
    return true;
}

bool engine_alloc_frames(EngineState* engine, int32_t pixel_count) {
    FrameBlocks blocks{};
    if (!allocate_frame_blocks(pixel_count, blocks)) {
        return false;
    }
    install_frame_blocks(engine, blocks);
    return true;
}

EngineState* engine_create(int32_t width, int32_t height, std::optional<uint32_t> seed, SharedState* shared) {
    if (!engine_size_ok(width, height)) {
        return nullptr;
    }
    EngineState* engine = allocate_object<EngineState>();
    if (engine == nullptr) {
        return nullptr;
    }
    engine->shared = shared != nullptr ? shared : &engine->own_shared;
    set_size(engine, width, height);
    bool made =
        engine_init(engine) && build_effects(engine) && engine_alloc_frames(engine, engine->pixel_count);
    if (made) {
        const auto address_seed =
            static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(engine->frame_block_a));
        engine->random = random_pool_create(seed.value_or(address_seed), engine->shared->generator);
        engine->frame_counter = 0;
        made = engine->random != nullptr;
    }
    if (!made) {
        engine_destroy(engine);
        return nullptr;
    }
    return engine;
}

void engine_destroy(EngineState* engine) {
    if (engine == nullptr) {
        return;
    }
    FrameBlocks blocks{engine->frame_block_a, engine->frame_block_b, engine->default_output};
    free_frame_blocks(blocks);
    engine->frame_block_a = engine->frame_block_b = nullptr;
    engine->default_output = nullptr;
    random_pool_destroy(engine->random);
    engine->effects.release();
    sound_release(engine->audio);
    free_object(engine);
}

bool engine_resize(EngineState* engine, int32_t width, int32_t height) {
    // Everything the new size needs is made before anything old goes, so a
    // resize that runs out of memory leaves the engine whole at its old size
    // (rather than at the new size without its fractal).
    FrameBlocks fresh{};
    if (!engine_size_ok(width, height) || !allocate_frame_blocks(width * height, fresh)) {
        return false;
    }
    // The effects follow first: those that can fail (the fractal's fresh
    // layer) are made before any effect or frame changes.
    EffectContext resized = effect_context(engine);
    resized.width = width;
    resized.height = height;
    resized.pixel_count = width * height;
    if (!engine->effects.resize(resized)) {
        free_frame_blocks(fresh);
        return false;
    }
    FrameBlocks old{engine->frame_block_a, engine->frame_block_b, engine->default_output};
    free_frame_blocks(old);
    set_size(engine, width, height);
    install_frame_blocks(engine, fresh);
    return true;
}

void engine_set_output(EngineState* engine, Pixel32* buffer) {
    engine->output_frame = buffer;
}

void engine_set_output_finish(EngineState* engine, OutputFinish finish) {
    flash_set_finish(engine->effects.get<FlashEffect>(), finish);
}

void effects_use_workers(EngineState* engine, WorkerPool* workers) {
    zoom_use_workers(engine->effects.get<ZoomEffect>(), workers);
    flash_use_workers(engine->effects.get<FlashEffect>(), workers);
}

} // namespace zarn
