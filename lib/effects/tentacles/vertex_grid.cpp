#include "effects/tentacles/vertex_grid.hpp"

#include "base/memory.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zarn {

namespace {

// The roll keeps a quarter of each point's own height and passes on the height
// of the row before it damped by 0.777; both factors are these exact floats.
constexpr float kOwnKeep = std::bit_cast<float>(0x3E828F5Cu);  // 0.255
constexpr float kRollKeep = std::bit_cast<float>(0x3F46E979u); // 0.777

// Points closer to the viewer than this are not projected.
constexpr float kNearPlane = 2.0f;

void fill_flat_grid(VertexGrid& grid) {
    const int32_t half_columns = grid.columns / 2;
    const int32_t half_rows = grid.rows / 2;
    for (int32_t r = 0; r < grid.rows; ++r) {
        const float z = static_cast<float>(r - half_rows) * static_cast<float>(grid.span_z) /
                        static_cast<float>(grid.rows);
        Point3* row = grid.vertices + static_cast<std::ptrdiff_t>(r) * grid.columns;
        for (int32_t i = 0; i < grid.columns; ++i) {
            row[i].x = static_cast<float>(i - half_columns) * static_cast<float>(grid.span_x) /
                       static_cast<float>(grid.columns);
            row[i].y = 0.0f;
            row[i].z = z;
        }
    }
}

// The first row blends in double; every later point keeps part of its own
// height and adds the already updated height of the point one row earlier, so
// a height reaches all rows within one update.
void roll_heights(VertexGrid& grid, const float* heights) {
    Point3* points = grid.vertices;
    for (int32_t i = 0; i < grid.columns; ++i) {
        points[i].y = static_cast<float>(static_cast<double>(heights[i]) * 0.8 +
                                         static_cast<double>(points[i].y) * 0.2);
    }
    for (int32_t n = grid.columns; n < grid.vertex_count; ++n) {
        points[n].y = points[n].y * kOwnKeep;
        points[n].y = points[n - grid.columns].y * kRollKeep + points[n].y;
    }
}

void turn_and_move(VertexGrid& grid, float angle, float depth_shift) {
    const float sin_a = static_cast<float>(std::sin(static_cast<double>(angle)));
    const float cos_a = static_cast<float>(std::cos(static_cast<double>(angle)));
    // The grid bobs gently up and down as its heading changes.
    const float bob = static_cast<float>(std::sin(static_cast<double>(angle / 4.3f)));
    const float lift = grid.centre.y + 2.0f * bob;
    const float forward = grid.centre.z + depth_shift;
    const float centre_x = grid.centre.x;
    const Point3* source = grid.vertices;
    Point3* target = grid.transformed;
    for (int32_t n = 0; n < grid.vertex_count; ++n) {
        const Point3 p = source[n];
        target[n].x = sin_a * p.x - cos_a * p.z + centre_x;
        target[n].y = p.y + lift;
        target[n].z = sin_a * p.z + cos_a * p.x + forward;
    }
}

// Truncation toward zero. Values far outside any frame are held at a distance
// that still fits an int32 once the frame centre is added, so a stray point
// (or a NaN, sent far to the left) cannot make the conversion undefined.
int32_t screen_offset(float value) {
    constexpr float kLimit = 1.0e9f;
    if (!(value > -kLimit)) {
        return -static_cast<int32_t>(kLimit);
    }
    if (value > kLimit) {
        return static_cast<int32_t>(kLimit);
    }
    return static_cast<int32_t>(value);
}

bool is_behind_camera(const FramePoint& p) {
    return p.x == kBehindCamera && p.y == kBehindCamera;
}

} // namespace

VertexGrid* vertex_grid_create(int32_t span_x, int32_t columns, int32_t span_z, int32_t rows, Point3 centre) {
    if (columns < 1 || rows < 1 || columns > std::numeric_limits<int32_t>::max() / rows) {
        return nullptr;
    }
    const int32_t vertex_count = columns * rows;
    VertexGrid* grid = allocate_object<VertexGrid>();
    if (grid == nullptr) {
        return nullptr;
    }
    grid->vertices = allocate_array<Point3>(static_cast<std::size_t>(vertex_count));
    grid->transformed = allocate_array<Point3>(static_cast<std::size_t>(vertex_count));
    if (grid->vertices == nullptr || grid->transformed == nullptr) {
        vertex_grid_destroy(grid);
        return nullptr;
    }
    grid->vertex_count = vertex_count;
    grid->centre = centre;
    grid->columns = columns;
    grid->span_x = span_x;
    grid->rows = rows;
    grid->span_z = span_z;
    fill_flat_grid(*grid);
    return grid;
}

void vertex_grid_destroy(VertexGrid*& grid) {
    if (grid == nullptr) {
        return;
    }
    free_array(grid->vertices);
    free_array(grid->transformed);
    free_object(grid);
}

void vertex_grid_update(VertexGrid* grid, float angle, const float* heights, float depth_shift) {
    roll_heights(*grid, heights);
    turn_and_move(*grid, angle, depth_shift);
}

void vertex_grid_project(const Point3* points, int32_t count, int32_t width, int32_t height, float distance,
                         FramePoint* projected) {
    const int32_t half_width = width / 2;
    const int32_t half_height = height / 2;
    for (int32_t n = 0; n < count; ++n) {
        const Point3 p = points[n];
        if (p.z > kNearPlane) {
            projected[n].x = half_width + screen_offset(distance * p.x / p.z);
            projected[n].y = half_height - screen_offset(distance * p.y / p.z);
        } else {
            projected[n].x = kBehindCamera;
            projected[n].y = kBehindCamera;
        }
    }
}

void vertex_grid_draw(const EffectContext& context, const VertexGrid* grid, Pixel32* frame_p,
                      Pixel32 colour_p, Pixel32* frame_q, Pixel32 colour_q, int32_t distance, int32_t width,
                      int32_t height) {
    FramePoint* projected = allocate_array<FramePoint>(static_cast<std::size_t>(grid->vertex_count));
    if (projected == nullptr) {
        return;
    }
    vertex_grid_project(grid->transformed, grid->vertex_count, width, height, static_cast<float>(distance),
                        projected);
    const LineRoutine line = context.line_routine;
    const int32_t frame_width = context.width;
    const int32_t frame_height = context.height;
    const int32_t columns = grid->columns;
    for (int32_t i = 0; i < columns; ++i) {
        for (int32_t r = 1; r < grid->rows; ++r) {
            const FramePoint from = projected[(r - 1) * columns + i];
            const FramePoint to = projected[r * columns + i];
            // A segment with an end behind the camera is dropped whole; there is no clipping.
            if (is_behind_camera(from) || is_behind_camera(to)) {
                continue;
            }
            line(frame_p, from.x, from.y, to.x, to.y, colour_p, frame_width, frame_height);
            line(frame_q, from.x, from.y, to.x, to.y, colour_q, frame_width, frame_height);
        }
    }
    free_array(projected);
}

} // namespace zarn
