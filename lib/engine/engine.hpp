// The engine record: everything one visualiser instance keeps between frames.
#pragma once

#include "base/draw.hpp"
#include "base/effect_context.hpp"
#include "base/params.hpp"
#include "base/random.hpp"
#include "base/sound.hpp"
#include "base/types.hpp"
#include "base/worker_pool.hpp"
#include "effects/figures/point_figures.hpp"
#include "effects/flash/flash.hpp"
#include "effects/ifs/ifs_layer.hpp"
#include "effects/particles/particles.hpp"
#include "effects/scope/scope_lines.hpp"
#include "effects/tentacles/tentacles.hpp"
#include "effects/zoom/zoom_filter.hpp"
#include "effects/zoom/zoom_settings.hpp"
#include "effects/zoom/zoom_types.hpp"
#include "engine/effect_set.hpp"
#include "engine/schedule.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace zarn {

// The two replaceable routines: every line and every zoom pass goes through
// these pointers, so a faster routine with the same arguments can be installed.
struct RenderRoutines {
    LineRoutine line_routine;
    ZoomRoutine zoom_routine;
};

// The state that outlives an engine: the standard generator and the
// fractal's colour walk. The plug-in module hands every engine it makes the
// one object it keeps for the whole process, so a second engine continues
// where the first left off; an engine made without one keeps its own, started
// as in a freshly loaded module, so the same seed gives the same frames.
struct SharedState {
    StandardGenerator generator;
    IfsColourState ifs_colour;
};

// Every effect the engine owns. Listing one here is all the engine needs to
// make it at creation, take it to every new size, free it with the engine and
// publish its parameter group (after "Sound", in this order); where it draws
// in a frame is the frame update's to say.
using EngineEffects = EffectSet<FlashEffect, ParticlesEffect, TentaclesEffect, ZoomEffect, IfsEffect,
                                PointFiguresEffect, ScopeEffect>;

struct EngineState {
    // "Sound" first, then the effects' groups: what an embedder's parameter
    // calls reach.
    int32_t param_group_count;
    std::array<ParamGroup, 1 + EngineEffects::kGroupLimit> param_groups;
    int32_t width;
    int32_t height;
    int32_t pixel_count;
    SoundState audio;
    EngineEffects effects;
    uint8_t* frame_block_a;
    uint8_t* frame_block_b;
    Pixel32* front_frame;
    Pixel32* back_frame;
    Pixel32* default_output;
    Pixel32* output_frame;
    uint32_t frame_counter;
    SceneTable scenes;
    const SceneEntry* current_scene;
    UpdateState schedule;
    ZoomSettings zoom_settings;
    RenderRoutines routines;
    RandomPool* random;
    SharedState* shared; // own_shared, or the state the creator handed over (not owned)
    SharedState own_shared;
};

// True when an engine of width x height can be made at all: both at least 1
// and every frame block (4 bytes a pixel plus 128) within a signed 32-bit size.
bool engine_size_ok(int32_t width, int32_t height);

// A new engine for width x height, or null on a bad size or when memory runs
// out. Without a seed the random pool is seeded from the address of the first
// frame block, so every engine differs; with one, runs are reproducible.
// shared is the generator and colour walk to continue (it must outlive the
// engine); without it the engine starts its own.
EngineState* engine_create(int32_t width, int32_t height, std::optional<uint32_t> seed = std::nullopt,
                           SharedState* shared = nullptr);

// Frees the engine and everything it owns; null is ignored.
void engine_destroy(EngineState* engine);

// Changes the frame size and takes every effect to it (EffectSet::resize); the
// fractal layer starts afresh. When the size is bad, or the new frames or an
// effect's fresh state cannot be allocated, it returns false and the engine
// keeps its old size, frames and effects.
bool engine_resize(EngineState* engine, int32_t width, int32_t height);

// The frame the final pass writes into: a caller-owned buffer of pixel_count pixels.
void engine_set_output(EngineState* engine, Pixel32* buffer);

// A last touch on the output rows as the final pass writes them (see
// OutputFinish); the engine's own frames never get it.
void engine_set_output_finish(EngineState* engine, OutputFinish finish);

// The effects that share their work among threads: the zoom and the flash.
// The pool stays the caller's and must outlive its use; null is the calling
// thread alone.
void effects_use_workers(EngineState* engine, WorkerPool* workers);

// Steps of creation, exposed for the tests.
bool engine_init(EngineState* engine);
bool engine_alloc_frames(EngineState* engine, int32_t pixel_count);

// What the effects are handed: a view of the engine as it is now.
inline EffectContext effect_context(const EngineState* engine) {
    return EffectContext{engine->width,
                         engine->height,
                         engine->pixel_count,
                         engine->random,
                         &engine->shared->generator,
                         engine->routines.line_routine,
                         &engine->audio};
}

inline int32_t random_next(EngineState* engine) {
    return random_next(*engine->random);
}
inline int32_t random_below(EngineState* engine, int32_t n) {
    return random_below(*engine->random, n);
}

} // namespace zarn
