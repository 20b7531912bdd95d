#include "effects/flash/flash.hpp"

#include "base/draw.hpp"
#include "base/memory.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include <cstring>

namespace zarn {

namespace {

// The level as a multiplier in 1/256, truncated. Held to 0 .. 65536: below 0
// (only reachable by an embedder setting negative values) every channel is
// black instead of wrapping around, and from 65536 up every lit channel
// saturates anyway, so the bound only keeps the conversion and the products
// in range.
int32_t level_multiplier(float level) {
    const float scaled = level * 256.0f;
    if (!(scaled > 0.0f)) {
        return 0;
    }
    if (scaled >= 65536.0f) {
        return 65536;
    }
    return static_cast<int32_t>(scaled);
}

// The pass shared by rows: each thread copies or scales its own pixels.
struct FlashJob {
    const Pixel32* source;
    Pixel32* destination;
    int64_t rows;
    std::size_t row_pixels;
    std::size_t pixel_count;
    uint32_t multiplier;
    bool copy;
    OutputFinish finish;
};

// Rows a finish sees at a time: a few dozen kilobytes, still in the cache.
constexpr int64_t kFinishRows = 8;

void flash_pixels(const FlashJob& job, std::size_t first, std::size_t end, const Pixel32* light) {
    if (job.copy) {
        flash_copy_pixels(job.source, job.destination, first, end, light);
    } else {
        flash_scale_pixels(job.source, job.destination, first, end, job.multiplier, light);
    }
}

// Rows first_row .. end_row - 1 with the finish's light, a stretch of the
// rows (a whole row up to kFinishSegment pixels) at a time, so that the light
// of rows that share it is worked out once and is still in the cache for them.
void flash_finished_rows(const FlashJob& job, int64_t first_row, int64_t end_row) {
    const OutputFinish& finish = job.finish;
    const auto width = static_cast<int32_t>(job.row_pixels);
    const auto first = static_cast<int32_t>(first_row);
    const auto end = static_cast<int32_t>(end_row);
    if (finish.rows_ahead != nullptr) {
        finish.rows_ahead(finish.context, job.source, width, first, end, job.copy ? 256u : job.multiplier);
    }
    alignas(16) Pixel32 light[kFinishSegment];
    for (int32_t x = 0; x < width; x += kFinishSegment) {
        const int32_t count = width - x < kFinishSegment ? width - x : kFinishSegment;
        for (int32_t y = first; y < end;) {
            const int32_t shared = finish.light(finish.context, width, y, end, x, count, light);
            const int32_t stop = shared > 0 ? y + shared : end;
            for (; y < stop; ++y) {
                const std::size_t start =
                    static_cast<std::size_t>(y) * job.row_pixels + static_cast<std::size_t>(x);
                flash_pixels(job, start, start + static_cast<std::size_t>(count),
                             shared > 0 ? light : nullptr);
            }
        }
    }
}

void flash_band(void* context, int32_t band, int32_t band_count) {
    const auto* job = static_cast<const FlashJob*>(context);
    const int64_t first_row = band_start(job->rows, band, band_count);
    const int64_t end_row = band_start(job->rows, band + 1, band_count);
    const auto first = static_cast<std::size_t>(first_row) * job->row_pixels;
    // The last band also takes pixels past the last whole row (a frame
    // narrower than its pixel count says): passed, but not finished.
    const std::size_t end =
        band + 1 == band_count ? job->pixel_count : static_cast<std::size_t>(end_row) * job->row_pixels;
    if (job->finish.light == nullptr) {
        flash_pixels(*job, first, end, nullptr);
        return;
    }
    for (int64_t row = first_row; row < end_row; row += kFinishRows) {
        flash_finished_rows(*job, row, row + kFinishRows < end_row ? row + kFinishRows : end_row);
    }
    const auto whole = static_cast<std::size_t>(end_row) * job->row_pixels;
    if (whole < end) {
        flash_pixels(*job, whole, end, nullptr);
    }
}

} // namespace

FlashState* flash_create(const EffectContext& /*context*/) {
    FlashState* state = allocate_object<FlashState>();
    if (state == nullptr) {
        return nullptr;
    }
    param_set_float_range(param_float(&state->brightness, "Screen Brightness"), 100.0f, 0.0f, 300.0f, 1.0f);
    param_set_float_range(param_float(&state->intensity, "Flash Intensity"), 70.0f, 0.0f, 200.0f, 1.0f);
    param_feedback(&state->factor, "Factor");
    if (!param_group_init(&state->param_group, "Bright Flash", 5)) {
        free_object(state);
        return nullptr;
    }
    state->param_group.entries[0] = &state->brightness;
    state->param_group.entries[1] = &state->intensity;
    state->param_group.entries[2] = nullptr;
    state->param_group.entries[3] = &state->factor;
    state->param_group.entries[4] = nullptr;
    return state;
}

void flash_destroy(FlashState* state) {
    if (state == nullptr) {
        return;
    }
    param_group_free(&state->param_group);
    free_object(state);
}

void flash_render(FlashState& state, Pixel32* source, Pixel32* destination, const EffectContext& context) {
    const auto pixel_count = static_cast<std::size_t>(context.pixel_count);
    // The level uses the factor as it was before this frame's zarn.
    float factor = state.factor.value.f;
    const float level = (factor * state.intensity.value.f + state.brightness.value.f) / 100.0f;
    const int32_t multiplier = level_multiplier(level);

    if (context.sound->zarn_detection_param.value.f >= 0.8f) {
        factor += 1.5f * context.sound->zarn_power_param.value.f;
    }
    param_publish_float(&state.factor, factor * 0.955f);

    // Within 2% of 1 the flash has faded: a plain copy, fourth bytes included.
    const bool copy = level > 0.98f && level < 1.02f;
    const auto width = static_cast<std::size_t>(context.width > 0 ? context.width : 1);
    FlashJob job{source, destination, static_cast<int64_t>(pixel_count / width),
                 width,  pixel_count, static_cast<uint32_t>(multiplier),
                 copy,   state.finish};
    worker_pool_run(state.workers, flash_band, &job);
}

void flash_use_workers(FlashState& state, WorkerPool* workers) {
    state.workers = workers;
}

void flash_set_finish(FlashState& state, OutputFinish finish) {
    state.finish = finish.light != nullptr ? finish : OutputFinish{};
}

namespace {

// Four pixels at a time, scaled as base/pass_scale.hpp does it; the light is
// then added with the vector's own saturating byte add, which is
// add_saturated (base/draw.hpp) byte by byte. lit: light is given.
template <bool lit>
void scale_run(const Pixel32* source, Pixel32* destination, std::size_t first, std::size_t end,
               uint32_t multiplier, const Pixel32* light) {
    std::size_t p = first;
#if defined(__x86_64__) || defined(__i386__)
    const __m128i lane_multiplier = scale_multiplier(multiplier);
    const __m128i colour_mask = _mm_set1_epi32(0x00ffffff);
    for (; p + 4 <= end; p += 4) {
        const ScaledPixels scaled =
            scale_pixels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + p)), lane_multiplier);
        __m128i bytes = _mm_and_si128(_mm_packus_epi16(scaled.low, scaled.high), colour_mask);
        if constexpr (lit) {
            bytes =
                _mm_adds_epu8(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(light + (p - first))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + p), bytes);
    }
#elif defined(__wasm_simd128__)
    const v128_t lane_multiplier = scale_multiplier(multiplier);
    const v128_t colour_mask = wasm_i32x4_splat(0x00ffffff);
    for (; p + 4 <= end; p += 4) {
        const ScaledPixels scaled = scale_pixels(wasm_v128_load(source + p), lane_multiplier);
        v128_t bytes = wasm_v128_and(wasm_u8x16_narrow_i16x8(scaled.low, scaled.high), colour_mask);
        if constexpr (lit) {
            bytes = wasm_u8x16_add_sat(bytes, wasm_v128_load(light + (p - first)));
        }
        wasm_v128_store(destination + p, bytes);
    }
#endif
    for (; p < end; ++p) {
        const Pixel32 pixel = source[p];
        // The fourth byte of a scaled pixel is always 0.
        const Pixel32 scaled = scale_channel(pixel & 0xffu, multiplier) |
                               scale_channel((pixel >> 8) & 0xffu, multiplier) << 8 |
                               scale_channel((pixel >> 16) & 0xffu, multiplier) << 16;
        destination[p] = lit ? add_saturated(scaled, light[p - first]) : scaled;
    }
}

} // namespace

void flash_scale_pixels(const Pixel32* source, Pixel32* destination, std::size_t first, std::size_t end,
                        uint32_t multiplier, const Pixel32* light) {
    if (light != nullptr) {
        scale_run<true>(source, destination, first, end, multiplier, light);
    } else {
        scale_run<false>(source, destination, first, end, multiplier, nullptr);
    }
}

void flash_copy_pixels(const Pixel32* source, Pixel32* destination, std::size_t first, std::size_t end,
                       const Pixel32* light) {
    if (light == nullptr) {
        std::memcpy(destination + first, source + first, (end - first) * sizeof(Pixel32));
        return;
    }
    std::size_t p = first;
#if defined(__x86_64__) || defined(__i386__)
    for (; p + 4 <= end; p += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + p));
        const __m128i lit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(light + (p - first)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + p), _mm_adds_epu8(pixels, lit));
    }
#elif defined(__wasm_simd128__)
    for (; p + 4 <= end; p += 4) {
        wasm_v128_store(destination + p,
                        wasm_u8x16_add_sat(wasm_v128_load(source + p), wasm_v128_load(light + (p - first))));
    }
#endif
    for (; p < end; ++p) {
        destination[p] = add_saturated(source[p], light[p - first]);
    }
}

} // namespace zarn
