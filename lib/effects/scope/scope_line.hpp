// Audio scope lines: 512 points tracing one channel, morphing between shapes,
// colours and gains.
#pragma once

#include "base/effect_context.hpp"

#include <cstdint>

namespace zarn {

enum class ScopeShape : int32_t { Circle = 0, HorizontalLine = 1, VerticalLine = 2 };

enum class ScopeColour : int32_t {
    Amber = 0,
    DeepOrange = 1,
    Orange = 2,
    Tangerine = 3,
    Green = 4,
    Blue = 5,
    Black = 6
};

inline constexpr int32_t kScopePoints = 512;

struct ScopePoint {
    float x;
    float y;
    float direction;
};

struct ScopeLine {
    ScopePoint* points;        // kScopePoints current base points
    ScopePoint* target_points; // kScopePoints base points the current ones move toward
    int32_t target_shape;
    float target_param;
    float target_gain;
    float gain;
    uint32_t colour;
    uint32_t target_colour;
    int32_t frame_width;
    int32_t frame_height;
    float brightness;
    float brightness_speed;
};

// A new line starting as (shape, param, colour) and heading for the targets;
// null when memory runs out. Shapes and colours are ScopeShape and ScopeColour codes.
ScopeLine* scope_line_create(int32_t width, int32_t height, int32_t shape, float param, int32_t colour,
                             int32_t target_shape, float target_param, int32_t target_colour);
void scope_line_destroy(ScopeLine* line); // null is ignored
void scope_line_resize(ScopeLine* line, int32_t width, int32_t height);
void scope_line_switch(ScopeLine* line, int32_t shape, float param, float gain, int32_t colour);
// Draws 512 samples of one channel into frame, then takes one morph step,
// which may draw a new brightness speed from the context's pool.
void scope_line_draw(const EffectContext& context, ScopeLine* line, const int16_t* samples, Pixel32* frame);
void scope_shape_fill(int32_t shape, float param, ScopePoint* points, int32_t width, int32_t height);
uint32_t scope_colour(int32_t code);

} // namespace zarn
