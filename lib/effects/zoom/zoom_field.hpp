// The zoom vector field: for every destination pixel, the source position it
// takes its colour from. A field is computed a stripe of rows per frame into
// a work field, with settings latched when the computation starts.
#pragma once

#include "base/params.hpp"
#include "base/random.hpp"
#include "base/worker_pool.hpp"
#include "effects/zoom/zoom_settings.hpp"
#include "effects/zoom/zoom_types.hpp"

#include <cstdint>

namespace zarn {

// One field's memory: the block as allocated (what gets freed) and the
// 128-byte aligned entries inside it.
struct ZoomFieldStorage {
    int32_t* block;
    FieldEntry* entries;
};

// next_row values besides a row index.
inline constexpr int32_t kFieldIdle = -2;
inline constexpr int32_t kFieldComplete = -1;

struct ZoomEffectState {
    Param enabled;
    ParamGroup param_group;
    ZoomFieldStorage from_field;
    ZoomFieldStorage to_field;
    ZoomFieldStorage work_field;
    uint32_t field_width;
    uint32_t field_height;
    float speed_factor;
    int8_t zoom_mode;
    int32_t wave;
    int32_t v_plane;
    int32_t h_plane;
    uint8_t noise;
    int32_t centre_x;
    int32_t centre_y;
    int32_t needs_alloc;
    int32_t next_row;
    int32_t transition;
    uint32_t weights[256];
    // Threads that share the field rows and the renderer's pixels; null
    // (one thread) unless an embedder asked for more. Not owned.
    WorkerPool* workers;
};

// Allocates zero-filled storage for width x height entries, followed by two
// rows of scratch for the computation. Returns false,
// leaving the storage empty, when memory runs out.
bool zoom_field_alloc(ZoomFieldStorage& storage, uint32_t width, uint32_t height);
void zoom_field_free(ZoomFieldStorage& storage);

// Latches settings into the state and restarts the computation at row 0.
void zoom_field_begin(ZoomEffectState* state, const ZoomSettings* settings);

// Computes up to row_count rows (noise draws come from generator) of work_field from next_row on and advances
// next_row, which becomes kFieldComplete once the last row is done. Uses the
// processor's vector unit where it has AVX2.
void zoom_field_rows(ZoomEffectState* state, StandardGenerator& generator, int32_t row_count);

// The same without vector instructions: the reference the fast one is
// tested against.
void zoom_field_rows_plain(ZoomEffectState* state, StandardGenerator& generator, int32_t row_count);

} // namespace zarn
