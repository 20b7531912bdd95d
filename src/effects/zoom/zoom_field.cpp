#include "effects/zoom/zoom_field.hpp"

#include "engine/memory.hpp"
#include "engine/random.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zarn {

bool zoom_field_alloc(ZoomFieldStorage& storage, uint32_t width, uint32_t height) {
    // Two int32 per entry plus 128 spare values, so the entries still fit
    // after moving up to the next 128-byte boundary.
    const std::size_t count = 2 * static_cast<std::size_t>(width) * height + 128;
    storage.block = allocate_array<int32_t>(count);
    storage.entries = storage.block != nullptr ? align_above_128<FieldEntry>(storage.block) : nullptr;
    return storage.block != nullptr;
}

void zoom_field_free(ZoomFieldStorage& storage) {
    free_array(storage.block);
    storage.entries = nullptr;
}

void zoom_field_begin(ZoomEffectState* state, const ZoomSettings* settings) {
    state->speed_factor = static_cast<float>(settings->zoom_speed - 128) * 0.0078125f;
    if (settings->reversed != 0) {
        state->speed_factor = -state->speed_factor;
    }
    state->centre_x = settings->centre_x;
    state->centre_y = settings->centre_y;
    state->zoom_mode = settings->zoom_mode;
    state->h_plane = settings->h_plane;
    state->v_plane = settings->v_plane;
    state->wave = settings->wave;
    state->noise = settings->noise;
    state->next_row = 0;
}

namespace {

// The zoom coefficient of one pixel after its mode's distortion; d2 is the
// squared normalised distance from the centre, y the normalised row offset.
float shape_coefficient(int8_t mode, float k, float d2, float y) {
    switch (static_cast<ZoomMode>(mode)) {
    case ZoomMode::Ripple:
        // The ripple's sine and its scaling are taken in double and only the
        // sum is rounded, so the rings stay smooth far from the centre.
        return static_cast<float>(static_cast<double>(k) + std::sin(static_cast<double>(20.0f * d2)) / 100.0);
    case ZoomMode::Sphere:
        return k - (d2 - 0.3f) / 15.0f;
    case ZoomMode::Pinch:
        return k + d2 / 10.0f;
    case ZoomMode::Bulge:
        return k + 3.5f * d2;
    case ZoomMode::Road:
        return k * (4.0f * y);
    default:
        return k;
    }
}

// Every pixel moves at least a sixteenth of a pixel on each axis, so even a
// standing zoom keeps the picture drifting; a zero (negative zero included)
// moves forward.
float at_least_min_step(float v, float min_step) {
    if (v < min_step && v > -min_step) {
        return v < 0.0f ? -min_step : min_step;
    }
    return v;
}

// Jitter within +-0.01 from one draw of the standard generator.
float noise_offset() {
    return (static_cast<float>(standard_next()) / 32767.0f - 0.5f) / 50.0f;
}

float wave_offset(float along) {
    return static_cast<float>(std::sin(static_cast<double>(10.0f * along)) / 120.0);
}

// The centre plus the offset truncated toward zero, in sixteenths of a pixel.
// Only frames tens of millions of pixels across carry positions beyond the
// 32-bit range; those are held at its ends, outside every frame narrower than
// 134 million pixels, instead of overflowing. Within the range this is the
// plain 32-bit sum.
int32_t field_position(int64_t centre16, double offset) {
    const double position = static_cast<double>(centre16) + std::trunc(offset);
    if (!(position > -2147483649.0)) {
        return INT32_MIN;
    }
    if (position > 2147483647.0) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(position);
}

} // namespace

void zoom_field_rows(ZoomEffectState* state, int32_t row_count) {
    const int32_t start = state->next_row;
    if (start < 0) {
        return;
    }
    const uint32_t width = state->field_width;
    const int64_t height = state->field_height;
    const float ratio = 2.0f / static_cast<float>(width);
    const float min_step = ratio / 16.0f;
    const double scale = static_cast<double>(16.0f / ratio);
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(start) + row_count, height);
    const float k_base = (state->speed_factor + 1.0f) / 50.0f;
    const int64_t centre_x16 = 16 * int64_t{state->centre_x};
    const int64_t centre_y16 = 16 * int64_t{state->centre_y};
    const float h_plane = static_cast<float>(state->h_plane);
    const float v_plane = static_cast<float>(state->v_plane);

    // Y and X advance by repeated addition, never recomputed per pixel, so
    // every implementation accumulates the same rounding.
    float y_offset = static_cast<float>(start - state->centre_y) * ratio;
    for (int64_t y = start; y < end; ++y) {
        FieldEntry* row = state->work_field.entries + static_cast<std::size_t>(y) * width;
        float x_offset = static_cast<float>(-state->centre_x) * ratio;
        for (uint32_t x = 0; x < width; ++x) {
            const float d2 = x_offset * x_offset + y_offset * y_offset;
            const float k =
                std::clamp(shape_coefficient(state->zoom_mode, k_base, d2, y_offset), -2.01f, 2.01f);
            float vx = k * x_offset;
            float vy = k * y_offset;
            if (state->noise != 0) {
                vx += noise_offset();
                vy += noise_offset();
            }
            if (state->wave != 0) {
                vx += wave_offset(y_offset);
                vy += wave_offset(x_offset);
            }
            vx += y_offset * 0.0025f * h_plane;
            vy += x_offset * 0.0025f * v_plane;
            vx = at_least_min_step(vx, min_step);
            vy = at_least_min_step(vy, min_step);
            row[x].x = field_position(centre_x16, static_cast<double>(x_offset - vx) * scale);
            row[x].y = field_position(centre_y16, static_cast<double>(y_offset - vy) * scale);
            x_offset += ratio;
        }
        y_offset += ratio;
    }

    state->next_row += row_count;
    if (end >= height) {
        state->next_row = kFieldComplete;
    }
}

} // namespace zarn
