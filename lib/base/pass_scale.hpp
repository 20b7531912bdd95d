// The engine's last pass scales each colour byte c of its source by a
// multiplier, the level in 1/256 from 0 to 65536 (256 when it copies):
// scale_channel(c, multiplier). Here in plain arithmetic, and on four pixels
// at a time in vector lanes, equal to it to the bit: the pass writes with it,
// and a finish that looks ahead at the pass's rows (OutputFinish) computes
// them with it.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace zarn {

inline uint32_t scale_channel(uint32_t channel, uint32_t multiplier) {
    const uint32_t scaled = (channel * multiplier) / 256;
    return scaled < 255 ? scaled : 255;
}

#if defined(__x86_64__) || defined(__i386__) || defined(__wasm_simd128__)
#if defined(__x86_64__) || defined(__i386__)
using ScaleLanes = __m128i;
#else
using ScaleLanes = v128_t;
#endif

// Four pixels' bytes scaled, in eight 16-bit lanes each: pixels 0 and 1 in
// low, 2 and 3 in high, every byte (the fourth too) becoming
// scale_channel(byte, multiplier).
struct ScaledPixels {
    ScaleLanes low;
    ScaleLanes high;
};

// The multiplier in every lane. 65536 does not fit a lane; 65535 gives the
// same bytes, because either one takes every byte above 0 to 255 or more.
inline ScaleLanes scale_multiplier(uint32_t multiplier) {
    const auto lane = static_cast<int16_t>(multiplier < 65535u ? multiplier : 65535u);
#if defined(__x86_64__) || defined(__i386__)
    return _mm_set1_epi16(lane);
#else
    return wasm_i16x8_splat(lane);
#endif
}

inline ScaledPixels scale_pixels(ScaleLanes pixels, ScaleLanes multiplier) {
#if defined(__x86_64__) || defined(__i386__)
    // A byte c placed in the high byte of a lane is c * 256, and the high
    // half of its product with the multiplier is c * multiplier / 256,
    // truncated; min(x, 255) is x minus what exceeds 255.
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(255);
    const auto scale = [&](__m128i high_bytes) {
        const __m128i lanes = _mm_mulhi_epu16(high_bytes, multiplier);
        return _mm_sub_epi16(lanes, _mm_subs_epu16(lanes, top));
    };
    return {scale(_mm_unpacklo_epi8(zero, pixels)), scale(_mm_unpackhi_epi8(zero, pixels))};
#else
    // WebAssembly has no high-half multiply: the 32-bit products c *
    // multiplier shifted down by 8 are the same truncated c * multiplier /
    // 256, and never exceed 16 bits.
    const v128_t top = wasm_i16x8_splat(255);
    const auto scale = [&](v128_t channels) {
        const v128_t low = wasm_u32x4_shr(wasm_u32x4_extmul_low_u16x8(channels, multiplier), 8);
        const v128_t high = wasm_u32x4_shr(wasm_u32x4_extmul_high_u16x8(channels, multiplier), 8);
        return wasm_u16x8_min(wasm_u16x8_narrow_i32x4(low, high), top);
    };
    return {scale(wasm_u16x8_extend_low_u8x16(pixels)), scale(wasm_u16x8_extend_high_u8x16(pixels))};
#endif
}
#endif

} // namespace zarn
