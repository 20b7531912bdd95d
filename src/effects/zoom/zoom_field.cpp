#include "effects/zoom/zoom_field.hpp"

#include "engine/memory.hpp"
#include "engine/random.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

namespace zarn {

bool zoom_field_alloc(ZoomFieldStorage& storage, uint32_t width, uint32_t height) {
    // Two int32 per entry plus 128 spare values, so the entries still fit
    // after moving up to the next 128-byte boundary, then a row of scratch.
    const std::size_t count = 2 * static_cast<std::size_t>(width) * height + 128 + width;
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
// The mode is a template argument so that each mode's loop is compiled on
// its own, with whatever depends only on the row lifted out of it.
template <ZoomMode Mode> float shape_coefficient(float k, float d2, float y) {
    if constexpr (Mode == ZoomMode::Ripple) {
        // The ripple's sine and its scaling are taken in double and only the
        // sum is rounded, so the rings stay smooth far from the centre.
        return static_cast<float>(static_cast<double>(k) + std::sin(static_cast<double>(20.0f * d2)) / 100.0);
    } else if constexpr (Mode == ZoomMode::Sphere) {
        return k - (d2 - 0.3f) / 15.0f;
    } else if constexpr (Mode == ZoomMode::Pinch) {
        return k + d2 / 10.0f;
    } else if constexpr (Mode == ZoomMode::Bulge) {
        return k + 3.5f * d2;
    } else if constexpr (Mode == ZoomMode::Road) {
        return k * (4.0f * y);
    } else {
        return k;
    }
}

// Every pixel moves at least a sixteenth of a pixel on each axis, so even a
// standing zoom keeps the picture drifting; a zero (negative zero included)
// moves forward.
inline float at_least_min_step(float v, float min_step) {
    if (v < min_step && v > -min_step) {
        return v < 0.0f ? -min_step : min_step;
    }
    return v;
}

// The jitter of every value of the standard generator, within +-0.01: the
// same two divisions per draw, done once for all 32768 values.
struct NoiseTable {
    float offsets[32768];
    NoiseTable() {
        for (int32_t r = 0; r < 32768; ++r) {
            offsets[r] = (static_cast<float>(r) / 32767.0f - 0.5f) / 50.0f;
        }
    }
};

const float* noise_offsets() {
    static const NoiseTable table;
    return table.offsets;
}

float wave_offset(float along) {
    return static_cast<float>(std::sin(static_cast<double>(10.0f * along)) / 120.0);
}

// The centre plus the offset truncated toward zero, in sixteenths of a pixel.
// Only frames tens of millions of pixels across carry positions beyond the
// 32-bit range; those are held at its ends, outside every frame narrower than
// 134 million pixels, instead of overflowing. Within the range this is the
// plain 32-bit sum. Below 2^62 the truncation and the sum are exact in 64-bit
// integers; beyond, and for NaN, only the side matters.
inline int32_t field_position(int64_t centre16, double offset) {
    if (offset > -4.0e18 && offset < 4.0e18) {
        const int64_t position = centre16 + static_cast<int64_t>(offset);
        return static_cast<int32_t>(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX));
    }
    return offset > 0.0 ? INT32_MAX : INT32_MIN;
}

// What every row of one computation shares.
struct FieldRows {
    FieldEntry* entries;
    uint32_t width;
    float ratio;
    float min_step;
    double scale;
    float k_base;
    int64_t centre_x16;
    int64_t centre_y16;
    float x_start;
    float h_plane;
    float v_plane;
    const float* noise;         // jitter per generator value
    const int32_t* column_wave; // wave displacement per column (float bits), when the wave is on
};

// Rows first to end - 1, starting from the row offset y_offset (already
// accumulated up to row first) and the generator state generator.
template <ZoomMode Mode, bool Noise, bool Wave>
void compute_rows(const FieldRows& f, int64_t first, int64_t end, float y_offset, uint32_t generator) {
    for (int64_t y = first; y < end; ++y) {
        FieldEntry* row = f.entries + static_cast<std::size_t>(y) * f.width;
        const float y_squared = y_offset * y_offset;
        const float row_wave = Wave ? wave_offset(y_offset) : 0.0f;
        const float row_plane = y_offset * 0.0025f * f.h_plane;
        float x_offset = f.x_start;
        for (uint32_t x = 0; x < f.width; ++x) {
            const float d2 = x_offset * x_offset + y_squared;
            const float k = std::clamp(shape_coefficient<Mode>(f.k_base, d2, y_offset), -2.01f, 2.01f);
            float vx = k * x_offset;
            float vy = k * y_offset;
            if constexpr (Noise) {
                vx += f.noise[standard_step(generator)];
                vy += f.noise[standard_step(generator)];
            }
            if constexpr (Wave) {
                vx += row_wave;
                vy += std::bit_cast<float>(f.column_wave[x]);
            }
            vx += row_plane;
            vy += x_offset * 0.0025f * f.v_plane;
            vx = at_least_min_step(vx, f.min_step);
            vy = at_least_min_step(vy, f.min_step);
            row[x].x = field_position(f.centre_x16, static_cast<double>(x_offset - vx) * f.scale);
            row[x].y = field_position(f.centre_y16, static_cast<double>(y_offset - vy) * f.scale);
            x_offset += f.ratio;
        }
        y_offset += f.ratio;
    }
}

using RowsRoutine = void (*)(const FieldRows& f, int64_t first, int64_t end, float y_offset,
                             uint32_t generator);

template <ZoomMode Mode> RowsRoutine rows_routine(bool noise, bool wave) {
    if (noise) {
        return wave ? compute_rows<Mode, true, true> : compute_rows<Mode, true, false>;
    }
    return wave ? compute_rows<Mode, false, true> : compute_rows<Mode, false, false>;
}

RowsRoutine rows_routine_for(int8_t mode, bool noise, bool wave) {
    switch (static_cast<ZoomMode>(mode)) {
    case ZoomMode::Ripple:
        return rows_routine<ZoomMode::Ripple>(noise, wave);
    case ZoomMode::Sphere:
        return rows_routine<ZoomMode::Sphere>(noise, wave);
    case ZoomMode::Pinch:
        return rows_routine<ZoomMode::Pinch>(noise, wave);
    case ZoomMode::Bulge:
        return rows_routine<ZoomMode::Bulge>(noise, wave);
    case ZoomMode::Road:
        return rows_routine<ZoomMode::Road>(noise, wave);
    default:
        return rows_routine<ZoomMode::Plain>(noise, wave);
    }
}

// One call's rows shared out between threads by bands of rows. A band
// starts where the rows before it would have left the row offset (the same
// repeated additions) and the generator (jumped over their draws), so the
// field and the generator come out exactly as from one thread.
struct RowBands {
    const FieldRows* rows;
    RowsRoutine routine;
    int64_t start;
    int64_t end;
    float y_start;
    uint32_t generator;
    uint64_t draws_per_row;
};

void run_row_band(void* context, int32_t band, int32_t band_count) {
    const auto* job = static_cast<const RowBands*>(context);
    const int64_t count = job->end - job->start;
    const int64_t first = job->start + band_start(count, band, band_count);
    const int64_t end = job->start + band_start(count, band + 1, band_count);
    float y_offset = job->y_start;
    for (int64_t y = job->start; y < first; ++y) {
        y_offset += job->rows->ratio;
    }
    const uint32_t generator =
        standard_jump(job->generator, job->draws_per_row * static_cast<uint64_t>(first - job->start));
    job->routine(*job->rows, first, end, y_offset, generator);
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
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(start) + row_count, height);
    FieldRows f{state->work_field.entries,
                width,
                ratio,
                ratio / 16.0f,
                static_cast<double>(16.0f / ratio),
                (state->speed_factor + 1.0f) / 50.0f,
                16 * int64_t{state->centre_x},
                16 * int64_t{state->centre_y},
                static_cast<float>(-state->centre_x) * ratio,
                static_cast<float>(state->h_plane),
                static_cast<float>(state->v_plane),
                noise_offsets(),
                nullptr};
    const bool noise = state->noise != 0;
    const bool wave = state->wave != 0;

    if (start < end) {
        if (wave) {
            // The vertical wave follows the column only, and every row walks
            // the same columns: one sine per column instead of per pixel,
            // kept in the scratch row at the end of the block.
            int32_t* column_wave =
                state->work_field.block + 2 * static_cast<std::size_t>(width) * height + 128;
            float x_offset = f.x_start;
            for (uint32_t x = 0; x < width; ++x) {
                column_wave[x] = std::bit_cast<int32_t>(wave_offset(x_offset));
                x_offset += ratio;
            }
            f.column_wave = column_wave;
        }
        // Y and X advance by repeated addition, never recomputed per pixel, so
        // every implementation accumulates the same rounding.
        const uint64_t draws_per_row = noise ? 2 * uint64_t{width} : 0;
        RowBands job{&f,           rows_routine_for(state->zoom_mode, noise, wave),     start,
                     end,          static_cast<float>(start - state->centre_y) * ratio, standard_state(),
                     draws_per_row};
        // Fewer rows than threads leave nothing worth sharing.
        WorkerPool* workers = end - start >= worker_pool_threads(state->workers) ? state->workers : nullptr;
        worker_pool_run(workers, run_row_band, &job);
        standard_seed(standard_jump(job.generator, draws_per_row * static_cast<uint64_t>(end - start)));
    }

    state->next_row += row_count;
    if (end >= height) {
        state->next_row = kFieldComplete;
    }
}

} // namespace zarn
