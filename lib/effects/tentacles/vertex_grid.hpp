// A rectangular net of 3D points in the horizontal x-z plane: heights fed into
// its first row roll on towards the back rows, the net is turned about the
// vertical axis, moved, projected with a simple perspective and drawn as one
// polyline per column.
#pragma once

#include "base/effect_context.hpp"
#include "base/types.hpp"

#include <cstdint>

namespace zarn {

// x across (positive to the right), y height (positive upwards), z depth
// (positive away from the viewer).
struct Point3 {
    float x;
    float y;
    float z;
};

// The point of column i and row r is element r * columns + i of both arrays;
// row 0 has the smallest z in the grid's own coordinates and takes the heights.
struct VertexGrid {
    Point3* vertices;    // the grid in its own coordinates; only y changes
    Point3* transformed; // turned and moved copy, rewritten by every update
    int32_t vertex_count;
    Point3 centre; // where the grid's own origin is placed in space
    int32_t columns;
    int32_t span_x;
    int32_t rows;
    int32_t span_z;
};

// Both coordinates of a projected point that lies behind the camera.
inline constexpr int32_t kBehindCamera = -666;

// A flat grid of columns x rows points spread over span_x by span_z, or null
// when memory runs out or the grid would have no point (columns or rows below 1).
VertexGrid* vertex_grid_create(int32_t span_x, int32_t columns, int32_t span_z, int32_t rows, Point3 centre);

// Frees both point arrays and the record; null is ignored.
void vertex_grid_destroy(VertexGrid*& grid);

// Feeds columns heights into the first row, rolls them on through the rows and
// recomputes transformed for heading angle (radians) and depth_shift.
void vertex_grid_update(VertexGrid* grid, float angle, const float* heights, float depth_shift);

// Perspective projection of count points into projected; points with z not
// above 2 get kBehindCamera in both coordinates.
void vertex_grid_project(const Point3* points, int32_t count, int32_t width, int32_t height, float distance,
                         FramePoint* projected);

// Projects transformed and adds every visible segment of every column, first
// into frame_p in colour_p, then into frame_q in colour_q, through the engine's
// line_routine. Allocates the projection array for the call; a grid whose array
// cannot be allocated is not drawn.
void vertex_grid_draw(const EffectContext& context, const VertexGrid* grid, Pixel32* frame_p,
                      Pixel32 colour_p, Pixel32* frame_q, Pixel32 colour_q, int32_t distance, int32_t width,
                      int32_t height);

} // namespace zarn
