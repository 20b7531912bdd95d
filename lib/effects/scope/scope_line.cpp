/*
 * Draws an audio channel as a chain of 512 points while its shape, colour, gain and brightness
 * drift from frame to frame. A line holds current values beside targets: scope_line_switch and
 * scope_line_resize leave the current values alone, and scope_line_draw shows those, pushed by the
 * samples, before morph_step moves them on. That step runs once per draw, so speeds are counted in
 * drawn frames. Brightness has no target and travels between two bounds.
 */
#include "effects/scope/scope_line.hpp"

#include "base/memory.hpp"

#include <cmath>

namespace zarn {

namespace {

constexpr double kTwoPi = 6.283185307179586;

constexpr uint32_t rgb(uint32_t red, uint32_t green, uint32_t blue) {
    return red << 16 | green << 8 | blue;
}

// Indexed by ScopeColour code, so the order must match the enum.
constexpr uint32_t kScopeColours[] = {
    rgb(220, 140, 40), // Amber
    rgb(230, 120, 18), // DeepOrange
    rgb(236, 160, 40), // Orange
    rgb(252, 120, 18), // Tangerine
    rgb(80, 200, 18),  // Green
    rgb(80, 30, 250),  // Blue
    rgb(16, 16, 16),   // Black
};
constexpr int32_t kScopeColourCount = sizeof(kScopeColours) / sizeof(kScopeColours[0]);

// One byte of the colour at the strength of this frame's brightness.
uint32_t dimmed_byte(uint32_t byte, float brightness) {
    // The scale is logarithmic: a byte of 200 becomes 124 at brightness 17.5 and 4 at 1.1. A zero
    // byte at brightness 0 gives 0 times minus infinity, a NaN, which the negated test below also
    // turns into 0 before the integer conversion.
    const float scaled =
        static_cast<float>(static_cast<double>(byte) * std::log10(static_cast<double>(brightness)) * 0.5);
    // A brightness of 1 or less (log 0 or below, or the initial 0 whose log
    // is minus infinity) adds nothing.
    if (!(scaled > 0.0f)) {
        return 0;
    }
    return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
}

uint32_t dimmed_colour(uint32_t colour, float brightness) {
    uint32_t result = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
        result |= dimmed_byte((colour >> shift) & 0xffu, brightness) << shift;
    }
    return result;
}

// The point k pushed along its direction by sample, truncated to a pixel.
FramePoint pushed_point(const ScopePoint& point, float gain, int16_t sample) {
    // Dividing by 1000 sets the scale: at gain 1 a sample of 20000 moves the point 20 pixels along
    // its direction, and a negative sample moves it the opposite way.
    const float dx = static_cast<float>(std::cos(static_cast<double>(point.direction)) / 1000.0);
    const float dy = static_cast<float>(std::sin(static_cast<double>(point.direction)) / 1000.0);
    const float s = static_cast<float>(sample);
    return FramePoint{static_cast<int32_t>(point.x + dx * gain * s),
                      static_cast<int32_t>(point.y + dy * gain * s)};
}

// Covers a fortieth of the remaining distance per call: from 0 toward 400 it gives 10, then 19.75.
float glide_point(float value, float target) {
    return (value * 39.0f + target) / 40.0f;
}

// Falling bytes reach their target; rising ones stop within 63 below it.
uint32_t glide_colour(uint32_t colour, uint32_t target) {
    uint32_t result = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
        const uint32_t byte = (colour >> shift) & 0xffu;
        const uint32_t goal = (target >> shift) & 0xffu;
        // The division rounds down: from 16 toward 200 the first step gives 18, and the climb ends
        // at 137, where (137 * 63 + 200) / 64 is 137 again.
        result |= ((byte * 63 + goal) / 64) << shift;
    }
    return result;
}

// A random speed of 10/300 to 29/300 per frame.
float brightness_rate(RandomPool& random) {
    return static_cast<float>(random_next(random) % 20 + 10) / 300.0f;
}

void morph_step(ScopeLine* line, RandomPool& random) {
    for (int32_t k = 0; k < kScopePoints; ++k) {
        ScopePoint& point = line->points[k];
        const ScopePoint& target = line->target_points[k];
        point.x = glide_point(point.x, target.x);
        point.y = glide_point(point.y, target.y);
        point.direction = glide_point(point.direction, target.direction);
    }
    line->colour = glide_colour(line->colour, line->target_colour);

    line->brightness += line->brightness_speed;
    // A new speed is drawn only at a bound and points back inside, so one crossing takes about 170
    // to 492 frames.
    if (line->brightness < 1.1f) {
        line->brightness = 1.1f;
        line->brightness_speed = brightness_rate(random);
    }
    if (line->brightness > 17.5f) {
        line->brightness = 17.5f;
        line->brightness_speed = -brightness_rate(random);
    }
    line->gain = (line->gain * 99.0f + line->target_gain) / 100.0f;
}

} // namespace

uint32_t scope_colour(int32_t code) {
    return code >= 0 && code < kScopeColourCount ? kScopeColours[code] : 0u;
}

// param is in pixels: the radius of a circle, the y of a horizontal line or the x of a vertical
// one. An unknown shape leaves points untouched.
void scope_shape_fill(int32_t shape, float param, ScopePoint* points, int32_t width, int32_t height) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    switch (static_cast<ScopeShape>(shape)) {
    case ScopeShape::Circle: {
        const float centre_x = w * 0.5f;
        const float centre_y = h * 0.5f;
        for (int32_t k = 0; k < kScopePoints; ++k) {
            // The angle doubles as the push direction, so samples move the points in and out along
            // the radius.
            const float theta = static_cast<float>(static_cast<double>(k) * kTwoPi * (1.0 / 512.0));
            const float cos_theta = static_cast<float>(std::cos(static_cast<double>(theta)));
            const float sin_theta = static_cast<float>(std::sin(static_cast<double>(theta)));
            points[k] = ScopePoint{centre_x + param * cos_theta, centre_y + param * sin_theta, theta};
        }
        break;
    }
    case ScopeShape::HorizontalLine: {
        const float down = static_cast<float>(kTwoPi / 4.0);
        for (int32_t k = 0; k < kScopePoints; ++k) {
            // Point 511 ends one step short of the right edge: x is 1022 at a width of 1024.
            points[k] = ScopePoint{static_cast<float>(k) * w * (1.0f / 512.0f), param, down};
        }
        break;
    }
    case ScopeShape::VerticalLine:
        for (int32_t k = 0; k < kScopePoints; ++k) {
            points[k] = ScopePoint{param, static_cast<float>(k) * h * (1.0f / 512.0f), 0.0f};
        }
        break;
    default:
        break;
    }
}

ScopeLine* scope_line_create(int32_t width, int32_t height, int32_t shape, float param, int32_t colour,
                             int32_t target_shape, float target_param, int32_t target_colour) {
    ScopeLine* line = allocate_object<ScopeLine>();
    if (line == nullptr) {
        return nullptr;
    }
    line->points = allocate_array<ScopePoint>(kScopePoints);
    line->target_points = allocate_array<ScopePoint>(kScopePoints);
    // Both allocations come before this test, so scope_line_destroy finds each pointer set, either
    // to an array or to null.
    if (line->points == nullptr || line->target_points == nullptr) {
        scope_line_destroy(line);
        return nullptr;
    }
    line->gain = 1.0f;
    line->target_gain = 1.0f;
    scope_shape_fill(shape, param, line->points, width, height);
    scope_shape_fill(target_shape, target_param, line->target_points, width, height);
    line->target_shape = target_shape;
    line->target_param = target_param;
    line->colour = scope_colour(colour);
    line->target_colour = scope_colour(target_colour);
    line->frame_width = width;
    line->frame_height = height;
    // The first frame is therefore drawn in colour 0; the morph step after it lifts the brightness
    // to 1.1 and replaces this speed with a random one.
    line->brightness = 0.0f;
    line->brightness_speed = 0.01f;
    return line;
}

void scope_line_destroy(ScopeLine* line) {
    if (line == nullptr) {
        return;
    }
    free_array(line->points);
    free_array(line->target_points);
    free_object(line);
}

void scope_line_resize(ScopeLine* line, int32_t width, int32_t height) {
    if (line == nullptr) {
        return;
    }
    line->frame_width = width;
    line->frame_height = height;
    // The current points stay where they are and glide to the new places.
    scope_shape_fill(line->target_shape, line->target_param, line->target_points, width, height);
}

// Only targets change, so the line glides on from wherever it is, even in mid-morph. The shape and
// param are stored because scope_line_resize rebuilds the target points from them.
void scope_line_switch(ScopeLine* line, int32_t shape, float param, float gain, int32_t colour) {
    if (line == nullptr) {
        return;
    }
    scope_shape_fill(shape, param, line->target_points, line->frame_width, line->frame_height);
    line->target_param = param;
    line->target_shape = shape;
    line->target_gain = gain;
    line->target_colour = scope_colour(colour);
}

void scope_line_draw(const EffectContext& context, ScopeLine* line, const int16_t* samples, Pixel32* frame) {
    if (line == nullptr) {
        return;
    }
    // The dimmed colour lasts for this frame only; line->colour stays undimmed because
    // glide_colour continues from it.
    const Pixel32 colour = dimmed_colour(line->colour, line->brightness);
    const LineRoutine draw_line = context.line_routine;
    // 511 segments: the last point is not joined to the first, so a circle
    // keeps a gap of one step.
    FramePoint previous = pushed_point(line->points[0], line->gain, samples[0]);
    for (int32_t k = 1; k < kScopePoints; ++k) {
        const FramePoint current = pushed_point(line->points[k], line->gain, samples[k]);
        draw_line(frame, previous.x, previous.y, current.x, current.y, colour, line->frame_width,
                  line->frame_height);
        previous = current;
    }
    morph_step(line, *context.random);
}

} // namespace zarn
