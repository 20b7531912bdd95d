#include "effects/flash/flash.hpp"

#include "base/draw.hpp"
#include "base/memory.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include <cstring>

namespace zarn {

namespace {

// The toned pass may take the AVX2 loop (tests turn it off to check the other).
bool tone_wide_lanes = true;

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
    uint32_t black; // the finish's black point for this frame
    const ToneCurve* tone;
    const SourceMap* map; // where the finish takes this frame's pixels from, or null
};

// Rows a finish sees at a time: a few dozen kilobytes, still in the cache.
constexpr int64_t kFinishRows = 8;

void flash_pixels(const FlashJob& job, const Pixel32* source, Pixel32* destination, std::size_t first,
                  std::size_t end, const Pixel32* light) {
    if (job.copy) {
        flash_copy_pixels(source, destination, first, end, light, job.black, job.tone);
    } else {
        flash_scale_pixels(source, destination, first, end, job.multiplier, light, job.black, job.tone);
    }
}

void flash_pixels(const FlashJob& job, std::size_t first, std::size_t end, const Pixel32* light) {
    flash_pixels(job, job.source, job.destination, first, end, light);
}

// Pixels x .. x + count - 1 of output row y, from the row the finish's map names.
void flash_mapped_pixels(const FlashJob& job, int32_t y, int32_t x, int32_t count, const Pixel32* light) {
    const Pixel32* row = job.source + static_cast<std::size_t>(job.map->rows[y]) * job.row_pixels;
    Pixel32* destination = job.destination + static_cast<std::size_t>(y) * job.row_pixels + x;
    flash_pixels(job, row + x, destination, 0, static_cast<std::size_t>(count), light);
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
                if (job.map != nullptr) {
                    flash_mapped_pixels(job, y, x, count, shared > 0 ? light : nullptr);
                    continue;
                }
                const std::size_t start =
                    static_cast<std::size_t>(y) * job.row_pixels + static_cast<std::size_t>(x);
                flash_pixels(job, start, start + static_cast<std::size_t>(count),
                             shared > 0 ? light : nullptr);
            }
        }
    }
    if (finish.rows_done != nullptr) {
        finish.rows_done(finish.context, job.destination, width, first, end);
    }
}

void flash_band(void* context, int32_t band, int32_t band_count) {
    const auto* job = static_cast<const FlashJob*>(context);
    const int64_t first_row = band_start(job->rows, band, band_count);
    const int64_t end_row = band_start(job->rows, band + 1, band_count);
    const auto first = static_cast<std::size_t>(first_row) * job->row_pixels;
    // The last band also takes pixels past the last whole row (a frame
    // narrower than its pixel count says): passed and lowered by the black
    // point like every pixel, but not lit.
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

float flash_level(float factor, float intensity, float brightness) {
    return (factor * intensity + brightness) / 100.0f;
}

bool flash_copies(float level) {
    return level > 0.98f && level < 1.02f;
}

uint32_t flash_multiplier(float level) {
    const float scaled = level * 256.0f;
    if (!(scaled > 0.0f)) {
        return 0;
    }
    if (scaled >= 65536.0f) {
        return 65536;
    }
    return static_cast<uint32_t>(scaled);
}

void flash_render(FlashState& state, Pixel32* source, Pixel32* destination, const EffectContext& context,
                  const FlashLook* look) {
    const auto pixel_count = static_cast<std::size_t>(context.pixel_count);
    const FlashLook published{state.brightness.value.f, state.intensity.value.f};
    const FlashLook& lit = look != nullptr ? *look : published;
    // The level uses the factor as it was before this frame's zarn.
    float factor = state.factor.value.f;
    const float level = flash_level(factor, lit.intensity, lit.brightness);
    const uint32_t multiplier = flash_multiplier(level);

    if (context.sound->zarn_detection_param.value.f >= 0.8f) {
        factor += 1.5f * context.sound->zarn_power_param.value.f;
    }
    param_publish_float(&state.factor, factor * 0.955f);

    // A flash that has faded is a plain copy, fourth bytes included.
    const bool copy = flash_copies(level);
    const auto width = static_cast<std::size_t>(context.width > 0 ? context.width : 1);
    const OutputFinish& finish = state.finish;
    const uint32_t black = finish.black != nullptr ? finish.black(finish.context) : 0u;
    const SourceMap* map = finish.source_map != nullptr ? finish.source_map(finish.context) : nullptr;
    FlashJob job{source,      destination, static_cast<int64_t>(pixel_count / width),
                 width,       pixel_count, multiplier,
                 copy,        finish,      black,
                 finish.tone, map};
    worker_pool_run(state.workers, flash_band, &job);
}

void flash_use_workers(FlashState& state, WorkerPool* workers) {
    state.workers = workers;
}

void flash_set_finish(FlashState& state, OutputFinish finish) {
    state.finish = finish.light != nullptr ? finish : OutputFinish{};
}

namespace {

// The pass over pixels first to end - 1, four at a time: scaled as
// base/pass_scale.hpp does it (or copied), the black point taken off and the
// light added with the vector's own saturating byte steps, which are
// lower_saturated and add_saturated (base/draw.hpp) byte by byte. Each choice
// is its own loop: scaled (else copied, fourth bytes kept), lit (light is
// given), lowered (black is not 0).
template <bool scaled, bool lit, bool lowered>
void pass_run(const Pixel32* source, Pixel32* destination, std::size_t first, std::size_t end,
              uint32_t multiplier, const Pixel32* light, uint32_t black) {
    std::size_t p = first;
#if defined(__x86_64__) || defined(__i386__)
    const __m128i lane_multiplier = scale_multiplier(multiplier);
    const __m128i colour_mask = _mm_set1_epi32(0x00ffffff);
    const __m128i lowering = _mm_set1_epi32(static_cast<int32_t>(black * 0x00010101u));
    for (; p + 4 <= end; p += 4) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + p));
        if constexpr (scaled) {
            const ScaledPixels lanes = scale_pixels(bytes, lane_multiplier);
            bytes = _mm_and_si128(_mm_packus_epi16(lanes.low, lanes.high), colour_mask);
        }
        if constexpr (lowered) {
            bytes = _mm_subs_epu8(bytes, lowering);
        }
        if constexpr (lit) {
            bytes =
                _mm_adds_epu8(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(light + (p - first))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + p), bytes);
    }
#elif defined(__wasm_simd128__)
    const v128_t lane_multiplier = scale_multiplier(multiplier);
    const v128_t colour_mask = wasm_i32x4_splat(0x00ffffff);
    const v128_t lowering = wasm_i32x4_splat(static_cast<int32_t>(black * 0x00010101u));
    for (; p + 4 <= end; p += 4) {
        v128_t bytes = wasm_v128_load(source + p);
        if constexpr (scaled) {
            const ScaledPixels lanes = scale_pixels(bytes, lane_multiplier);
            bytes = wasm_v128_and(wasm_u8x16_narrow_i16x8(lanes.low, lanes.high), colour_mask);
        }
        if constexpr (lowered) {
            bytes = wasm_u8x16_sub_sat(bytes, lowering);
        }
        if constexpr (lit) {
            bytes = wasm_u8x16_add_sat(bytes, wasm_v128_load(light + (p - first)));
        }
        wasm_v128_store(destination + p, bytes);
    }
#endif
    for (; p < end; ++p) {
        Pixel32 out = source[p];
        if constexpr (scaled) {
            // The fourth byte of a scaled pixel is always 0.
            out = scale_channel(out & 0xffu, multiplier) |
                  scale_channel((out >> 8) & 0xffu, multiplier) << 8 |
                  scale_channel((out >> 16) & 0xffu, multiplier) << 16;
        }
        if constexpr (lowered) {
            out = lower_saturated(out, black);
        }
        destination[p] = lit ? add_saturated(out, light[p - first]) : out;
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define ZARN_TARGET_AVX2 __attribute__((target("avx2")))

// tone_lanes on sixteen lanes.
ZARN_TARGET_AVX2 inline __m256i tone_lanes_avx2(__m256i v, const __m256i (&offsets)[kToneLines]) {
    v = _mm256_sub_epi16(v, _mm256_subs_epu16(v, _mm256_set1_epi16(static_cast<int16_t>(kToneTop))));
    __m256i out = _mm256_sub_epi16(v, _mm256_subs_epu16(v, _mm256_set1_epi16(255)));
    out = _mm256_min_epi16(out, _mm256_add_epi16(_mm256_sub_epi16(v, _mm256_srli_epi16(v, 2)), offsets[0]));
    out = _mm256_min_epi16(out, _mm256_add_epi16(_mm256_srli_epi16(v, 1), offsets[1]));
    out = _mm256_min_epi16(out, _mm256_add_epi16(_mm256_srli_epi16(v, 2), offsets[2]));
    out = _mm256_min_epi16(out, _mm256_add_epi16(_mm256_srli_epi16(v, 3), offsets[3]));
    out = _mm256_min_epi16(out, _mm256_add_epi16(_mm256_srli_epi16(v, 4), offsets[4]));
    return _mm256_min_epi16(out, _mm256_add_epi16(_mm256_srli_epi16(v, 5), offsets[5]));
}

// pass_toned's vector loop on sixteen 16-bit lanes, eight pixels at a time,
// where the processor has AVX2: the same steps on twice the lanes (the
// unpacks and packs work within each 128-bit half alike, so every byte comes
// back to its place), equal to it and to tone_channel to the bit. Returns
// the first pixel it left for the narrower loop.
template <bool lit>
ZARN_TARGET_AVX2 std::size_t pass_toned_avx2(const Pixel32* source, Pixel32* destination, std::size_t first,
                                             std::size_t end, uint32_t multiplier, const Pixel32* light,
                                             uint32_t black, const ToneCurve& tone, bool copy) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lane_multiplier = _mm256_set1_epi16(static_cast<int16_t>(multiplier));
    const __m256i lowering = _mm256_set1_epi16(static_cast<int16_t>(black));
    const __m256i colour_mask = _mm256_set1_epi32(0x00ffffff);
    const __m256i fourth = _mm256_set1_epi32(copy ? static_cast<int32_t>(0xff000000u) : 0);
    const __m256i straight = _mm256_set1_epi16(static_cast<int16_t>(tone.straight));
    const __m256i colour_lanes = _mm256_set_epi16(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1);
    __m256i offsets[kToneLines];
    for (std::size_t j = 0; j < tone.offsets.size(); ++j) {
        offsets[j] = _mm256_set1_epi16(static_cast<int16_t>(tone.offsets[j]));
    }
    std::size_t p = first;
    for (; p + 16 <= end; p += 16) {
        __m256i low[2], high[2], kept[2];
        __m256i past = zero;
        for (std::size_t k = 0; k < 2; ++k) {
            const std::size_t at = p + 8 * k;
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + at));
            low[k] = _mm256_subs_epu16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, bytes), lane_multiplier),
                                       lowering);
            high[k] = _mm256_subs_epu16(
                _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, bytes), lane_multiplier), lowering);
            kept[k] = bytes;
            if constexpr (lit) {
                const __m256i added =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(light + (at - first)));
                low[k] = _mm256_adds_epu16(low[k], _mm256_unpacklo_epi8(added, zero));
                high[k] = _mm256_adds_epu16(high[k], _mm256_unpackhi_epi8(added, zero));
                kept[k] = _mm256_adds_epu8(bytes, added);
            }
            past =
                _mm256_or_si256(past, _mm256_and_si256(_mm256_or_si256(_mm256_subs_epu16(low[k], straight),
                                                                       _mm256_subs_epu16(high[k], straight)),
                                                       colour_lanes));
        }
        const bool bent = _mm256_movemask_epi8(_mm256_cmpeq_epi16(past, zero)) != -1;
        for (std::size_t k = 0; k < 2; ++k) {
            const __m256i out = bent ? _mm256_packus_epi16(tone_lanes_avx2(low[k], offsets),
                                                           tone_lanes_avx2(high[k], offsets))
                                     : _mm256_packus_epi16(low[k], high[k]);
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(destination + p + 8 * k),
                _mm256_or_si256(_mm256_and_si256(out, colour_mask), _mm256_and_si256(kept[k], fourth)));
        }
    }
    return p;
}

bool wide_tone_lanes() {
    static const bool wide = __builtin_cpu_supports("avx2") != 0;
    return wide;
}
#endif

// The pass through a tone curve, four pixels at a time: each colour byte
// scaled without the hold at 255 (the high half of c * 256 times the
// multiplier is c * multiplier / 256, truncated, at most 65280), lowered by
// black and lit with the vector's saturating 16-bit steps, which never
// saturate below the curve's top, then through the curve (tone_lanes, equal
// to tone_channel). The fourth byte is 0 when scaled; copied, it keeps the
// source's with its light added, as in the pass without a curve.
template <bool lit>
void pass_toned(const Pixel32* source, Pixel32* destination, std::size_t first, std::size_t end,
                uint32_t multiplier, const Pixel32* light, uint32_t black, const ToneCurve& tone, bool copy) {
    multiplier = multiplier < 65535u ? multiplier : 65535u;
    black = black < 255u ? black : 255u;
    const uint32_t fourth_mask = copy ? 0xff000000u : 0u;
    std::size_t p = first;
#if defined(__x86_64__) || defined(__i386__)
    const ToneCurveLanes curve = tone_curve_lanes(tone);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lane_multiplier = _mm_set1_epi16(static_cast<int16_t>(multiplier));
    const __m128i lowering = _mm_set1_epi16(static_cast<int16_t>(black));
    const __m128i colour_mask = _mm_set1_epi32(0x00ffffff);
    const __m128i fourth = _mm_set1_epi32(static_cast<int32_t>(fourth_mask));
    const __m128i straight = _mm_set1_epi16(static_cast<int16_t>(tone.straight));
    const __m128i colour_lanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1); // not the fourth bytes
    if (tone_wide_lanes && wide_tone_lanes()) {
        p = pass_toned_avx2<lit>(source, destination, first, end, multiplier, light, black, tone, copy);
    }
    // Four pixels in 16-bit lanes, scaled, lowered and lit, not yet held at
    // 255, and their bytes kept for the fourth.
    struct Lanes {
        __m128i low, high, kept;
    };
    const auto lanes_at = [&](std::size_t at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at));
        Lanes lanes{
            _mm_subs_epu16(_mm_mulhi_epu16(_mm_unpacklo_epi8(zero, bytes), lane_multiplier), lowering),
            _mm_subs_epu16(_mm_mulhi_epu16(_mm_unpackhi_epi8(zero, bytes), lane_multiplier), lowering),
            bytes};
        if constexpr (lit) {
            const __m128i added = _mm_loadu_si128(reinterpret_cast<const __m128i*>(light + (at - first)));
            lanes.low = _mm_adds_epu16(lanes.low, _mm_unpacklo_epi8(added, zero));
            lanes.high = _mm_adds_epu16(lanes.high, _mm_unpackhi_epi8(added, zero));
            lanes.kept = _mm_adds_epu8(bytes, added);
        }
        return lanes;
    };
    // What of the colour lanes lies past where the curve is straight (as
    // unsigned: a saturated 65535 is past it too).
    const auto past_straight = [&](const Lanes& lanes) {
        return _mm_and_si128(
            _mm_or_si128(_mm_subs_epu16(lanes.low, straight), _mm_subs_epu16(lanes.high, straight)),
            colour_lanes);
    };
    const auto store = [&](std::size_t at, const Lanes& lanes, bool bent) {
        // Where the curve is straight every lane is at most 255, so the pack is exact.
        const __m128i toned =
            bent ? _mm_packus_epi16(tone_lanes(lanes.low, curve), tone_lanes(lanes.high, curve))
                 : _mm_packus_epi16(lanes.low, lanes.high);
        const __m128i out =
            _mm_or_si128(_mm_and_si128(toned, colour_mask), _mm_and_si128(lanes.kept, fourth));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + at), out);
    };
    const auto none_past = [&](__m128i past) {
        return _mm_movemask_epi8(_mm_cmpeq_epi16(past, zero)) == 0xffff;
    };
    // Most pixels lie where the curve is straight and only the bright ones pay
    // for it; sixteen pixels are judged at once, as bright parts of a picture
    // come in patches, so that the choice is seldom mistaken.
    for (; p + 16 <= end; p += 16) {
        const Lanes a = lanes_at(p), b = lanes_at(p + 4), c = lanes_at(p + 8), d = lanes_at(p + 12);
        const bool bent = !none_past(_mm_or_si128(_mm_or_si128(past_straight(a), past_straight(b)),
                                                  _mm_or_si128(past_straight(c), past_straight(d))));
        store(p, a, bent);
        store(p + 4, b, bent);
        store(p + 8, c, bent);
        store(p + 12, d, bent);
    }
    for (; p + 4 <= end; p += 4) {
        const Lanes a = lanes_at(p);
        store(p, a, !none_past(past_straight(a)));
    }
#elif defined(__wasm_simd128__)
    const ToneCurveLanes curve = tone_curve_lanes(tone);
    const v128_t lane_multiplier = wasm_i16x8_splat(static_cast<int16_t>(multiplier));
    const v128_t lowering = wasm_i16x8_splat(static_cast<int16_t>(black));
    const v128_t colour_mask = wasm_i32x4_splat(0x00ffffff);
    const v128_t fourth = wasm_i32x4_splat(static_cast<int32_t>(fourth_mask));
    const v128_t straight = wasm_i16x8_splat(static_cast<int16_t>(tone.straight));
    const v128_t colour_lanes = wasm_i16x8_make(-1, -1, -1, 0, -1, -1, -1, 0); // not the fourth bytes
    const auto scaled_lanes = [&](v128_t channels) {
        const v128_t low = wasm_u32x4_shr(wasm_u32x4_extmul_low_u16x8(channels, lane_multiplier), 8);
        const v128_t high = wasm_u32x4_shr(wasm_u32x4_extmul_high_u16x8(channels, lane_multiplier), 8);
        return wasm_u16x8_sub_sat(wasm_u16x8_narrow_i32x4(low, high), lowering);
    };
    for (; p + 4 <= end; p += 4) {
        const v128_t bytes = wasm_v128_load(source + p);
        v128_t low = scaled_lanes(wasm_u16x8_extend_low_u8x16(bytes));
        v128_t high = scaled_lanes(wasm_u16x8_extend_high_u8x16(bytes));
        v128_t kept = bytes;
        if constexpr (lit) {
            const v128_t added = wasm_v128_load(light + (p - first));
            low = wasm_u16x8_add_sat(low, wasm_u16x8_extend_low_u8x16(added));
            high = wasm_u16x8_add_sat(high, wasm_u16x8_extend_high_u8x16(added));
            kept = wasm_u8x16_add_sat(bytes, added);
        }
        const v128_t above =
            wasm_v128_and(wasm_v128_or(wasm_u16x8_sub_sat(low, straight), wasm_u16x8_sub_sat(high, straight)),
                          colour_lanes);
        const v128_t toned = !wasm_v128_any_true(above)
                                 ? wasm_u8x16_narrow_i16x8(low, high)
                                 : wasm_u8x16_narrow_i16x8(tone_lanes(low, curve), tone_lanes(high, curve));
        wasm_v128_store(destination + p,
                        wasm_v128_or(wasm_v128_and(toned, colour_mask), wasm_v128_and(kept, fourth)));
    }
#endif
    for (; p < end; ++p) {
        const Pixel32 in = source[p];
        const Pixel32 added = lit ? light[p - first] : 0u;
        Pixel32 out = add_saturated(in, added) & fourth_mask;
        for (uint32_t shift = 0; shift < 24; shift += 8) {
            const uint32_t scaled = ((in >> shift) & 0xffu) * multiplier / 256u;
            const uint32_t lowered = scaled > black ? scaled - black : 0u;
            out |= tone_channel(lowered + ((added >> shift) & 0xffu), tone) << shift;
        }
        destination[p] = out;
    }
}

template <bool scaled>
void pass_pixels(const Pixel32* source, Pixel32* destination, std::size_t first, std::size_t end,
                 uint32_t multiplier, const Pixel32* light, uint32_t black) {
    if (light != nullptr) {
        if (black > 0) {
            pass_run<scaled, true, true>(source, destination, first, end, multiplier, light, black);
        } else {
            pass_run<scaled, true, false>(source, destination, first, end, multiplier, light, 0);
        }
    } else if (black > 0) {
        pass_run<scaled, false, true>(source, destination, first, end, multiplier, nullptr, black);
    } else {
        pass_run<scaled, false, false>(source, destination, first, end, multiplier, nullptr, 0);
    }
}

void pass_through_tone(const Pixel32* source, Pixel32* destination, std::size_t first, std::size_t end,
                       uint32_t multiplier, const Pixel32* light, uint32_t black, const ToneCurve& tone,
                       bool copy) {
    if (light != nullptr) {
        pass_toned<true>(source, destination, first, end, multiplier, light, black, tone, copy);
    } else {
        pass_toned<false>(source, destination, first, end, multiplier, nullptr, black, tone, copy);
    }
}

} // namespace

void flash_scale_pixels(const Pixel32* source, Pixel32* destination, std::size_t first, std::size_t end,
                        uint32_t multiplier, const Pixel32* light, uint32_t black, const ToneCurve* tone) {
    if (tone != nullptr) {
        pass_through_tone(source, destination, first, end, multiplier, light, black, *tone, false);
        return;
    }
    pass_pixels<true>(source, destination, first, end, multiplier, light, black);
}

void flash_copy_pixels(const Pixel32* source, Pixel32* destination, std::size_t first, std::size_t end,
                       const Pixel32* light, uint32_t black, const ToneCurve* tone) {
    if (tone != nullptr) {
        pass_through_tone(source, destination, first, end, 256u, light, black, *tone, true);
        return;
    }
    if (light == nullptr && black == 0) {
        std::memcpy(destination + first, source + first, (end - first) * sizeof(Pixel32));
        return;
    }
    pass_pixels<false>(source, destination, first, end, 256u, light, black);
}

void flash_tone_wide_lanes(bool wide) {
    tone_wide_lanes = wide;
}

} // namespace zarn
