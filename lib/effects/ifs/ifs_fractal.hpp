// The IFS fractal generator: 2 to 5 maps whose parameters travel along chained
// cubic Bezier segments, traced in 12-bit fixed point into a list of frame points.
#pragma once

#include "base/effect_context.hpp"

#include <cstdint>

namespace zarn {

// One map of the system. The float fields are the map itself; the fixed-point
// copies (12 fraction bits, 4096 is 1.0) are rewritten from them at the start
// of every trace.
struct IfsMap {
    float pivot_x;
    float pivot_y;
    float scale;
    float mirror_scale;
    float angle;
    float mirror_angle;
    int32_t fixed_cos_angle;
    int32_t fixed_sin_angle;
    int32_t fixed_cos_mirror_angle;
    int32_t fixed_sin_mirror_angle;
    int32_t fixed_pivot_x;
    int32_t fixed_pivot_y;
    int32_t fixed_scale;
    int32_t fixed_mirror_scale;
};

inline constexpr int32_t kIfsMapRecords = 30;

// maps holds five runs of map_count records: run 0 the current maps, runs 1
// to 4 the control points P1 to P4 of the current Bezier segment.
struct IfsFractal {
    int32_t map_count;
    IfsMap maps[kIfsMapRecords];
    int32_t recursion_depth;
    int32_t curve_step;
    int32_t curve_speed;
    int32_t half_width;
    int32_t half_height;
    float scale_mean;
    float scale_spread;
    float mirror_spread;
    int32_t point_capacity;
    FramePoint* points_front;
    FramePoint* points_back;
};

// Private state of the IFS layer.
struct IfsLayerState {
    IfsFractal* fractal;
    IfsFractal* tracing;
    FramePoint* write_cursor;
    int32_t traced_count;
    int32_t initialised;
};

// Run k (0 to 4) of the fractal's maps.
inline IfsMap* ifs_run(IfsFractal* fractal, int32_t k) {
    return fractal->maps + k * fractal->map_count;
}

// Draws a fractal type, sizes both point buffers for its worst case, takes the
// frame mapping from the engine's size and fills all 30 maps at random. When
// memory runs out the state is left without a usable fractal.
void ifs_setup(const EffectContext& context, IfsLayerState* state);

// Fills count records from first with random maps drawn from the engine's pool.
void ifs_random_maps(const EffectContext& context, const IfsFractal* fractal, IfsMap* first, int32_t count);

// Moves the maps to this step of the curve, traces them and advances the
// curve. Returns the points just traced and sets count; returns null (count 0)
// when there is no usable fractal.
FramePoint* ifs_next_points(const EffectContext& context, IfsLayerState* state, int32_t* count);

// Converts run 0 to fixed point, traces every point into points_back and swaps
// the two buffers.
void ifs_trace_points(IfsLayerState* state);

// The recursive step of the trace from the fixed-point point (x, y).
void ifs_trace_branch(IfsFractal* fractal, int32_t x, int32_t y, IfsLayerState* state);

// Frees both point buffers (where set) and clears the pointers.
void ifs_free_point_buffers(IfsFractal* fractal);

} // namespace zarn
