// The engine record: everything one visualiser instance keeps between frames.
#pragma once

#include "engine/params.hpp"
#include "engine/random.hpp"
#include "engine/schedule.hpp"
#include "engine/sound.hpp"
#include "engine/types.hpp"
#include "engine/zoom_settings.hpp"

#include <cstdint>
#include <optional>

namespace zarn {

struct ScopeLine;

// One entry of a zoom field: the source position of a destination pixel, in
// sixteenths of a pixel from the top-left corner.
struct FieldEntry {
    int32_t x;
    int32_t y;
};

using LineRoutine = void (*)(Pixel32* frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Pixel32 colour,
                             int32_t width, int32_t height);
using ZoomRoutine = void (*)(uint32_t width, uint32_t height, Pixel32* source, Pixel32* destination,
                             const FieldEntry* from_field, const FieldEntry* to_field, int32_t transition,
                             const uint32_t* weights);

// The two replaceable routines: every line and every zoom pass goes through
// these pointers, so a faster routine with the same arguments can be installed.
struct RenderRoutines {
    LineRoutine line_routine;
    ZoomRoutine zoom_routine;
};

struct EngineState {
    int32_t param_group_count;
    ParamGroup* param_groups;
    int32_t width;
    int32_t height;
    int32_t pixel_count;
    SoundState audio;
    int32_t effect_count;
    EffectSlot** effects;
    EffectSlot flash_effect;
    EffectSlot particle_effect;
    EffectSlot zoom_effect;
    EffectSlot tentacle_effect;
    EffectSlot ifs_effect;
    uint8_t* frame_block_a;
    uint8_t* frame_block_b;
    Pixel32* front_frame;
    Pixel32* back_frame;
    Pixel32* default_output;
    Pixel32* output_frame;
    uint32_t frame_counter;
    SceneTable scenes;
    const SceneEntry* current_scene;
    ScopeLine* scope_a;
    ScopeLine* scope_b;
    UpdateState schedule;
    ZoomSettings zoom_settings;
    RenderRoutines routines;
    RandomPool* random;
};

inline constexpr int32_t kEffectCount = 4;

// True when an engine of width x height can be made at all: both at least 1
// and every frame block (4 bytes a pixel plus 128) within a signed 32-bit size.
bool engine_size_ok(int32_t width, int32_t height);

// A new engine for width x height, or null on a bad size or when memory runs
// out. Without a seed the random pool is seeded from the address of the first
// frame block, so every engine differs; with one, runs are reproducible.
EngineState* engine_create(int32_t width, int32_t height, std::optional<uint32_t> seed = std::nullopt);

// Frees the engine and everything it owns; null is ignored.
void engine_destroy(EngineState* engine);

// Changes the frame size. When the size is bad or the new frames cannot be
// allocated it returns false and the engine keeps its old size and frames.
bool engine_resize(EngineState* engine, int32_t width, int32_t height);

// The frame the final pass writes into: a caller-owned buffer of pixel_count pixels.
void engine_set_output(EngineState* engine, Pixel32* buffer);

// Steps of creation, exposed for the tests.
bool engine_init(EngineState* engine, int32_t effect_count);
bool engine_alloc_frames(EngineState* engine, int32_t pixel_count);

inline int32_t random_next(EngineState* engine) {
    return random_pool_next(*engine->random);
}
inline int32_t random_below(EngineState* engine, int32_t n) {
    return random_next(engine) % n;
}

} // namespace zarn
