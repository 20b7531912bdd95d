#include "effects/flash/flash.hpp"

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

inline uint32_t scale_channel(uint32_t channel, uint32_t multiplier) {
    const uint32_t scaled = (channel * multiplier) / 256;
    return scaled < 255 ? scaled : 255;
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

// Rows a finish gets at a time: a few dozen kilobytes, still in the cache.
constexpr int64_t kFinishRows = 8;

void flash_pixels(const FlashJob& job, std::size_t first, std::size_t end) {
    if (job.copy) {
        std::memcpy(job.destination + first, job.source + first, (end - first) * sizeof(Pixel32));
    } else {
        flash_scale_pixels(job.source, job.destination, first, end, job.multiplier);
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
    if (job->finish.rows == nullptr) {
        flash_pixels(*job, first, end);
        return;
    }
    for (int64_t row = first_row; row < end_row; row += kFinishRows) {
        const int64_t stop = row + kFinishRows < end_row ? row + kFinishRows : end_row;
        flash_pixels(*job, static_cast<std::size_t>(row) * job->row_pixels,
                     static_cast<std::size_t>(stop) * job->row_pixels);
        job->finish.rows(job->finish.context, job->destination, static_cast<int32_t>(job->row_pixels),
                         static_cast<int32_t>(row), static_cast<int32_t>(stop));
    }
    const auto whole = static_cast<std::size_t>(end_row) * job->row_pixels;
    if (whole < end) {
        flash_pixels(*job, whole, end);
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
    state.finish = finish.rows != nullptr ? finish : OutputFinish{};
}

void flash_scale_pixels(const Pixel32* source, Pixel32* destination, std::size_t first, std::size_t end,
                        uint32_t multiplier) {
    // Sixteen channels at a time in 16-bit lanes: a channel c placed in the
    // high byte is c * 256, and the high half of its product with the
    // multiplier is c * multiplier / 256, truncated. A multiplier of 65536
    // does not fit a lane; 65535 gives the same bytes, because either one
    // takes every channel above 0 to 255 or more.
    std::size_t p = first;
#if defined(__x86_64__) || defined(__i386__)
    const __m128i lane_multiplier =
        _mm_set1_epi16(static_cast<int16_t>(multiplier < 65535u ? multiplier : 65535u));
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(255);
    const __m128i colour_mask = _mm_set1_epi32(0x00ffffff);
    for (; p + 4 <= end; p += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + p));
        __m128i low = _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, pixels), lane_multiplier);
        __m128i high = _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, pixels), lane_multiplier);
        // min(x, 255) as x minus what exceeds 255.
        low = _mm_sub_epi16(low, _mm_subs_epu16(low, top));
        high = _mm_sub_epi16(high, _mm_subs_epu16(high, top));
        const __m128i scaled = _mm_and_si128(_mm_packus_epi16(low, high), colour_mask);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + p), scaled);
    }
#elif defined(__wasm_simd128__)
    // The same with WebAssembly's vectors, which have no high-half multiply:
    // the 32-bit products c * multiplier shifted down by 8 are the same
    // truncated c * multiplier / 256, and never exceed 16 bits.
    const v128_t lane_multiplier =
        wasm_i16x8_splat(static_cast<int16_t>(multiplier < 65535u ? multiplier : 65535u));
    const v128_t top = wasm_i16x8_splat(255);
    const v128_t colour_mask = wasm_i32x4_splat(0x00ffffff);
    const auto scale_half = [&](v128_t channels) {
        const v128_t low = wasm_u32x4_shr(wasm_u32x4_extmul_low_u16x8(channels, lane_multiplier), 8);
        const v128_t high = wasm_u32x4_shr(wasm_u32x4_extmul_high_u16x8(channels, lane_multiplier), 8);
        return wasm_u16x8_min(wasm_u16x8_narrow_i32x4(low, high), top);
    };
    for (; p + 4 <= end; p += 4) {
        const v128_t pixels = wasm_v128_load(source + p);
        const v128_t low = scale_half(wasm_u16x8_extend_low_u8x16(pixels));
        const v128_t high = scale_half(wasm_u16x8_extend_high_u8x16(pixels));
        wasm_v128_store(destination + p, wasm_v128_and(wasm_u8x16_narrow_i16x8(low, high), colour_mask));
    }
#endif
    for (; p < end; ++p) {
        const Pixel32 pixel = source[p];
        // The fourth byte of a scaled pixel is always 0.
        destination[p] = scale_channel(pixel & 0xffu, multiplier) |
                         scale_channel((pixel >> 8) & 0xffu, multiplier) << 8 |
                         scale_channel((pixel >> 16) & 0xffu, multiplier) << 16;
    }
}

} // namespace zarn
