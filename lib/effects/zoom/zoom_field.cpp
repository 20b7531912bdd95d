#include "effects/zoom/zoom_field.hpp"

#include "base/memory.hpp"
#include "base/random.hpp"

// The AVX2 rows exist only on x86; elsewhere (the WebAssembly build) the plain
// rows are the only ones.
#if defined(__x86_64__) || defined(__i386__)
#define ZARN_X86_FIELD 1
#include <immintrin.h>
#else
#define ZARN_X86_FIELD 0
#endif

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

namespace zarn {

bool zoom_field_alloc(ZoomFieldStorage& storage, uint32_t width, uint32_t height) {
    // Two int32 per entry plus 128 spare values, so the entries still fit
    // after moving up to the next 128-byte boundary, then two rows of scratch.
    const std::size_t count = 2 * static_cast<std::size_t>(width) * height + 128 + 2 * std::size_t{width};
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
    const float* column_x;      // the column offsets X as the rows accumulate them
};

// What every pixel of one row shares.
struct FieldRow {
    float y_offset;
    float y_squared;
    float wave;  // the horizontal wave, which follows the row
    float plane; // the horizontal plane term, which follows the row
};

FieldRow field_row(const FieldRows& f, float y_offset, bool wave) {
    return FieldRow{y_offset, y_offset * y_offset, wave ? wave_offset(y_offset) : 0.0f,
                    y_offset * 0.0025f * f.h_plane};
}

// The entry of one pixel at column offset x_offset, drawing its noise from
// generator.
template <ZoomMode Mode, bool Noise, bool Wave>
inline FieldEntry field_entry(const FieldRows& f, const FieldRow& r, uint32_t x, float x_offset,
                              uint32_t& generator) {
    const float d2 = x_offset * x_offset + r.y_squared;
    const float k = std::clamp(shape_coefficient<Mode>(f.k_base, d2, r.y_offset), -2.01f, 2.01f);
    float vx = k * x_offset;
    float vy = k * r.y_offset;
    if constexpr (Noise) {
        vx += f.noise[standard_step(generator)];
        vy += f.noise[standard_step(generator)];
    }
    if constexpr (Wave) {
        vx += r.wave;
        vy += std::bit_cast<float>(f.column_wave[x]);
    }
    vx += r.plane;
    vy += x_offset * 0.0025f * f.v_plane;
    vx = at_least_min_step(vx, f.min_step);
    vy = at_least_min_step(vy, f.min_step);
    return FieldEntry{field_position(f.centre_x16, static_cast<double>(x_offset - vx) * f.scale),
                      field_position(f.centre_y16, static_cast<double>(r.y_offset - vy) * f.scale)};
}

// Rows first to end - 1, starting from the row offset y_offset (already
// accumulated up to row first) and the generator state generator.
template <ZoomMode Mode, bool Noise, bool Wave>
void compute_rows(const FieldRows& f, int64_t first, int64_t end, float y_offset, uint32_t generator) {
    for (int64_t y = first; y < end; ++y) {
        FieldEntry* row = f.entries + static_cast<std::size_t>(y) * f.width;
        const FieldRow r = field_row(f, y_offset, Wave);
        float x_offset = f.x_start;
        for (uint32_t x = 0; x < f.width; ++x) {
            row[x] = field_entry<Mode, Noise, Wave>(f, r, x, x_offset, generator);
            x_offset += f.ratio;
        }
        y_offset += f.ratio;
    }
}

#if ZARN_X86_FIELD
// --- The same rows eight pixels at a time, on AVX2 ------------------------
//
// Every operation is the single or double precision operation of the plain
// loop, lane by lane, in the same order (the build never contracts products
// and sums), so the entries are the same bits:
// - the column offsets come from the table the plain loop's additions make;
// - the sixteen draws of eight pixels are the generator's next sixteen
//   states, each an exact affine step from the current one, and their
//   jitter is the same two divisions;
// - the ripple's sine is the library's, one lane at a time;
// - the truncation to a position is done in 32 bits where every lane and the
//   centre are below 2^30 in size (the sum cannot overflow), and lane by lane
//   by the plain code otherwise.

#define ZARN_TARGET_AVX2 __attribute__((target("avx2")))

// Multipliers and increments of the steps 1, 3, ..., 15 (the horizontal
// draws of eight pixels), 2, 4, ..., 16 (the vertical ones) and 16.
struct DrawSteps {
    alignas(32) uint32_t odd_multiplier[8];
    alignas(32) uint32_t odd_increment[8];
    alignas(32) uint32_t even_multiplier[8];
    alignas(32) uint32_t even_increment[8];
    uint32_t block_multiplier;
    uint32_t block_increment;
    DrawSteps() {
        auto affine = [](uint64_t steps, uint32_t& multiplier, uint32_t& increment) {
            increment = standard_jump(0, steps);
            multiplier = standard_jump(1, steps) - increment;
        };
        for (uint32_t i = 0; i < 8; ++i) {
            affine(2 * i + 1, odd_multiplier[i], odd_increment[i]);
            affine(2 * i + 2, even_multiplier[i], even_increment[i]);
        }
        affine(16, block_multiplier, block_increment);
    }
};

const DrawSteps& draw_steps() {
    static const DrawSteps steps;
    return steps;
}

ZARN_TARGET_AVX2 inline __m256 clamp_lanes(__m256 v, __m256 low, __m256 high) {
    v = _mm256_blendv_ps(v, low, _mm256_cmp_ps(v, low, _CMP_LT_OQ));
    return _mm256_blendv_ps(v, high, _mm256_cmp_ps(high, v, _CMP_LT_OQ));
}

ZARN_TARGET_AVX2 inline __m256 at_least_min_step_lanes(__m256 v, __m256 min_step, __m256 minus_min_step) {
    const __m256 inside =
        _mm256_and_ps(_mm256_cmp_ps(v, min_step, _CMP_LT_OQ), _mm256_cmp_ps(v, minus_min_step, _CMP_GT_OQ));
    const __m256 step =
        _mm256_blendv_ps(min_step, minus_min_step, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LT_OQ));
    return _mm256_blendv_ps(v, step, inside);
}

ZARN_TARGET_AVX2 inline __m256 jitter_lanes(__m256i states) {
    const __m256i draws = _mm256_and_si256(_mm256_srli_epi32(states, 16), _mm256_set1_epi32(0x7fff));
    const __m256 scaled = _mm256_div_ps(_mm256_cvtepi32_ps(draws), _mm256_set1_ps(32767.0f));
    return _mm256_div_ps(_mm256_sub_ps(scaled, _mm256_set1_ps(0.5f)), _mm256_set1_ps(50.0f));
}

template <ZoomMode Mode>
ZARN_TARGET_AVX2 inline __m256 shape_lanes(__m256 k_base, __m256 d2, float k_row, float y_offset) {
    if constexpr (Mode == ZoomMode::Ripple) {
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, d2);
        for (float& lane : lanes) {
            lane = shape_coefficient<Mode>(k_row, lane, y_offset);
        }
        return _mm256_load_ps(lanes);
    } else if constexpr (Mode == ZoomMode::Sphere) {
        return _mm256_sub_ps(k_base,
                             _mm256_div_ps(_mm256_sub_ps(d2, _mm256_set1_ps(0.3f)), _mm256_set1_ps(15.0f)));
    } else if constexpr (Mode == ZoomMode::Pinch) {
        return _mm256_add_ps(k_base, _mm256_div_ps(d2, _mm256_set1_ps(10.0f)));
    } else if constexpr (Mode == ZoomMode::Bulge) {
        return _mm256_add_ps(k_base, _mm256_mul_ps(_mm256_set1_ps(3.5f), d2));
    } else {
        // Plain and Road do not depend on the column: k_row holds the value.
        return _mm256_set1_ps(k_row);
    }
}

// Positions of eight offsets (single precision, in normalised units).
ZARN_TARGET_AVX2 inline __m256i positions_lanes(__m256 offsets, const FieldRows& f, int64_t centre16,
                                                bool small_centre) {
    const __m256d scale = _mm256_set1_pd(f.scale);
    const __m256d low = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(offsets)), scale);
    const __m256d high = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(offsets, 1)), scale);
    const __m256d magnitude_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d limit = _mm256_set1_pd(1073741824.0);
    const int small_low =
        _mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(low, magnitude_mask), limit, _CMP_LT_OQ));
    const int small_high =
        _mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(high, magnitude_mask), limit, _CMP_LT_OQ));
    if (small_centre && small_low == 0xf && small_high == 0xf) {
        const __m256i truncated = _mm256_setr_m128i(_mm256_cvttpd_epi32(low), _mm256_cvttpd_epi32(high));
        return _mm256_add_epi32(truncated, _mm256_set1_epi32(static_cast<int32_t>(centre16)));
    }
    alignas(32) double lanes[8];
    _mm256_store_pd(lanes, low);
    _mm256_store_pd(lanes + 4, high);
    alignas(32) int32_t positions[8];
    for (int i = 0; i < 8; ++i) {
        positions[i] = field_position(centre16, lanes[i]);
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(positions));
}

template <ZoomMode Mode, bool Noise, bool Wave>
ZARN_TARGET_AVX2 void compute_rows_avx2(const FieldRows& f, int64_t first, int64_t end, float y_offset,
                                        uint32_t generator) {
    const DrawSteps& steps = draw_steps();
    const __m256i odd_multiplier = _mm256_load_si256(reinterpret_cast<const __m256i*>(steps.odd_multiplier));
    const __m256i odd_increment = _mm256_load_si256(reinterpret_cast<const __m256i*>(steps.odd_increment));
    const __m256i even_multiplier =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(steps.even_multiplier));
    const __m256i even_increment = _mm256_load_si256(reinterpret_cast<const __m256i*>(steps.even_increment));
    const __m256 k_base = _mm256_set1_ps(f.k_base);
    const __m256 k_low = _mm256_set1_ps(-2.01f);
    const __m256 k_high = _mm256_set1_ps(2.01f);
    const __m256 min_step = _mm256_set1_ps(f.min_step);
    const __m256 minus_min_step = _mm256_set1_ps(-f.min_step);
    const __m256 v_plane = _mm256_set1_ps(f.v_plane);
    const __m256 quarter_percent = _mm256_set1_ps(0.0025f);
    const bool small_x = f.centre_x16 > -1073741824 && f.centre_x16 < 1073741824;
    const bool small_y = f.centre_y16 > -1073741824 && f.centre_y16 < 1073741824;
    for (int64_t y = first; y < end; ++y) {
        FieldEntry* row = f.entries + static_cast<std::size_t>(y) * f.width;
        const FieldRow r = field_row(f, y_offset, Wave);
        // What the shape makes of k where it follows the row alone.
        const float k_row =
            Mode == ZoomMode::Road ? shape_coefficient<Mode>(f.k_base, 0.0f, y_offset) : f.k_base;
        const __m256 y_lanes = _mm256_set1_ps(y_offset);
        const __m256 y_squared = _mm256_set1_ps(r.y_squared);
        uint32_t x = 0;
        for (; x + 8 <= f.width; x += 8) {
            const __m256 x_offset = _mm256_loadu_ps(f.column_x + x);
            const __m256 d2 = _mm256_add_ps(_mm256_mul_ps(x_offset, x_offset), y_squared);
            const __m256 k = clamp_lanes(shape_lanes<Mode>(k_base, d2, k_row, y_offset), k_low, k_high);
            __m256 vx = _mm256_mul_ps(k, x_offset);
            __m256 vy = _mm256_mul_ps(k, y_lanes);
            if constexpr (Noise) {
                const __m256i state = _mm256_set1_epi32(static_cast<int32_t>(generator));
                vx = _mm256_add_ps(vx, jitter_lanes(_mm256_add_epi32(
                                           _mm256_mullo_epi32(odd_multiplier, state), odd_increment)));
                vy = _mm256_add_ps(vy, jitter_lanes(_mm256_add_epi32(
                                           _mm256_mullo_epi32(even_multiplier, state), even_increment)));
                generator = generator * steps.block_multiplier + steps.block_increment;
            }
            if constexpr (Wave) {
                vx = _mm256_add_ps(vx, _mm256_set1_ps(r.wave));
                vy = _mm256_add_ps(vy, _mm256_castsi256_ps(_mm256_loadu_si256(
                                           reinterpret_cast<const __m256i*>(f.column_wave + x))));
            }
            vx = _mm256_add_ps(vx, _mm256_set1_ps(r.plane));
            vy = _mm256_add_ps(vy, _mm256_mul_ps(_mm256_mul_ps(x_offset, quarter_percent), v_plane));
            vx = at_least_min_step_lanes(vx, min_step, minus_min_step);
            vy = at_least_min_step_lanes(vy, min_step, minus_min_step);
            const __m256i px = positions_lanes(_mm256_sub_ps(x_offset, vx), f, f.centre_x16, small_x);
            const __m256i py = positions_lanes(_mm256_sub_ps(y_lanes, vy), f, f.centre_y16, small_y);
            const __m256i low = _mm256_unpacklo_epi32(px, py);
            const __m256i high = _mm256_unpackhi_epi32(px, py);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x),
                                _mm256_permute2x128_si256(low, high, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x + 4),
                                _mm256_permute2x128_si256(low, high, 0x31));
        }
        for (; x < f.width; ++x) {
            row[x] = field_entry<Mode, Noise, Wave>(f, r, x, f.column_x[x], generator);
        }
        y_offset += f.ratio;
    }
}
#endif // ZARN_X86_FIELD

using RowsRoutine = void (*)(const FieldRows& f, int64_t first, int64_t end, float y_offset,
                             uint32_t generator);

template <ZoomMode Mode> RowsRoutine rows_routine(bool noise, bool wave, bool vector) {
#if ZARN_X86_FIELD
    if (vector) {
        if (noise) {
            return wave ? compute_rows_avx2<Mode, true, true> : compute_rows_avx2<Mode, true, false>;
        }
        return wave ? compute_rows_avx2<Mode, false, true> : compute_rows_avx2<Mode, false, false>;
    }
#else
    static_cast<void>(vector);
#endif
    if (noise) {
        return wave ? compute_rows<Mode, true, true> : compute_rows<Mode, true, false>;
    }
    return wave ? compute_rows<Mode, false, true> : compute_rows<Mode, false, false>;
}

RowsRoutine rows_routine_for(int8_t mode, bool noise, bool wave, bool vector) {
    switch (static_cast<ZoomMode>(mode)) {
    case ZoomMode::Ripple:
        return rows_routine<ZoomMode::Ripple>(noise, wave, vector);
    case ZoomMode::Sphere:
        return rows_routine<ZoomMode::Sphere>(noise, wave, vector);
    case ZoomMode::Pinch:
        return rows_routine<ZoomMode::Pinch>(noise, wave, vector);
    case ZoomMode::Bulge:
        return rows_routine<ZoomMode::Bulge>(noise, wave, vector);
    case ZoomMode::Road:
        return rows_routine<ZoomMode::Road>(noise, wave, vector);
    default:
        return rows_routine<ZoomMode::Plain>(noise, wave, vector);
    }
}

bool processor_has_avx2() {
#if ZARN_X86_FIELD
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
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

namespace {

void compute_field_rows(ZoomEffectState* state, StandardGenerator& generator, int32_t row_count,
                        bool vector) {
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
                nullptr,
                nullptr};
    const bool noise = state->noise != 0;
    const bool wave = state->wave != 0;

    if (start < end) {
        // Every row walks the same columns from the same start, so what
        // follows the column alone is worked out once per call, in the two
        // scratch rows at the end of the block: the column offsets, as the
        // repeated additions make them, and the vertical wave, one sine per
        // column instead of per pixel.
        int32_t* scratch = state->work_field.block + (2 * std::size_t{width} * state->field_height + 128u);
        float x_offset = f.x_start;
        for (uint32_t x = 0; x < width; ++x) {
            scratch[x] = std::bit_cast<int32_t>(x_offset);
            if (wave) {
                scratch[width + x] = std::bit_cast<int32_t>(wave_offset(x_offset));
            }
            x_offset += ratio;
        }
        f.column_x = reinterpret_cast<const float*>(scratch);
        f.column_wave = scratch + width;
        // Y and X advance by repeated addition, never recomputed per pixel, so
        // every implementation accumulates the same rounding.
        const uint64_t draws_per_row = noise ? 2 * uint64_t{width} : 0;
        RowBands job{&f,           rows_routine_for(state->zoom_mode, noise, wave, vector), start,
                     end,          static_cast<float>(start - state->centre_y) * ratio,     generator.state,
                     draws_per_row};
        // Fewer rows than threads leave nothing worth sharing.
        WorkerPool* workers = end - start >= worker_pool_threads(state->workers) ? state->workers : nullptr;
        worker_pool_run(workers, run_row_band, &job);
        standard_seed(generator,
                      standard_jump(job.generator, draws_per_row * static_cast<uint64_t>(end - start)));
    }

    state->next_row += row_count;
    if (end >= height) {
        state->next_row = kFieldComplete;
    }
}

} // namespace

void zoom_field_rows(ZoomEffectState* state, StandardGenerator& generator, int32_t row_count) {
    compute_field_rows(state, generator, row_count, processor_has_avx2());
}

void zoom_field_rows_plain(ZoomEffectState* state, StandardGenerator& generator, int32_t row_count) {
    compute_field_rows(state, generator, row_count, false);
}

} // namespace zarn
