// A highlight roll-off for the frame as it goes out. The last pass brightens
// the engine's picture by a level, and every channel that the level takes past
// 255 used to clip: a bright area became one flat white patch. Through the
// curve a channel stays as it is up to a knee and then bends smoothly toward
// 255, so a bright area keeps its shading.
//
// The bend is the shoulder s(v) = k + d (1 - e^(-(v - k) / d)) above the knee
// k, d = 255 - k, which leaves the knee with slope 1 and nears 255 without
// reaching it. In integers it is drawn as the least of seven lines, the
// channel itself and six tangents of the shoulder whose slopes are 3/4 and
// 1/2 to 1/32:
//     tone(v) = min(v, v - (v >> 2) + b0, (v >> 1) + b1, ..., (v >> 5) + b5, 255)
// A concave curve is the least of its tangents, so that is the shoulder
// within a step or two, and every term is a shift and an add: the same in
// plain code and in vector lanes, on every machine.
#pragma once

#include "base/pass_scale.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zarn {

inline constexpr int32_t kToneLines = 6;
// Channels are held at most this before the curve, which reaches 255 well
// below it: a lane then holds every line of the curve as a signed 16-bit number.
inline constexpr uint32_t kToneTop = 4095;

struct ToneCurve {
    std::array<uint16_t, kToneLines> offsets{}; // b0 .. b5
    // Every channel up to this the curve leaves as it is: a pass may skip the
    // curve where no channel exceeds it.
    uint16_t straight = 0;
};

namespace tone_detail {
// The tangent of slope s touches the shoulder at k + d ln(1 / s), where it
// is k + d (1 - s), so its offset is k + d (1 - s) - s (k + d ln(1 / s)),
// rounded to the nearest step: fixed numbers for each knee.
constexpr double kLn2 = 0.69314718055994530942;
constexpr double kLn4Thirds = 0.28768207245178092744;
constexpr uint16_t offset(double k, double d, double slope, double log_inverse) {
    return static_cast<uint16_t>(k + d * (1.0 - slope) - slope * (k + d * log_inverse) + 0.5);
}
} // namespace tone_detail

// A channel through the curve; v may be any value, and is held at kToneTop.
constexpr uint32_t tone_channel(uint32_t v, const ToneCurve& curve) {
    v = v < kToneTop ? v : kToneTop;
    uint32_t out = v < 255u ? v : 255u;
    const uint32_t three_quarters = v - (v >> 2) + curve.offsets[0];
    out = three_quarters < out ? three_quarters : out;
    for (int32_t j = 1; j < kToneLines; ++j) {
        const uint32_t line = (v >> j) + curve.offsets[static_cast<std::size_t>(j)];
        out = line < out ? line : out;
    }
    return out;
}

// The curve whose knee is knee (1 .. 254).
constexpr ToneCurve tone_curve(uint32_t knee) {
    ToneCurve curve;
    const auto k = static_cast<double>(knee);
    const double d = 255.0 - k;
    curve.offsets[0] = tone_detail::offset(k, d, 0.75, tone_detail::kLn4Thirds);
    double slope = 1.0;
    for (int32_t j = 1; j < kToneLines; ++j) {
        slope /= 2.0;
        curve.offsets[static_cast<std::size_t>(j)] =
            tone_detail::offset(k, d, slope, static_cast<double>(j) * tone_detail::kLn2);
    }
    // The lines all have slopes below 1, so once one passes below the
    // channel it stays below: the curve is straight up to the first channel
    // it bends.
    while (curve.straight < 255u && tone_channel(curve.straight + 1u, curve) == curve.straight + 1u) {
        ++curve.straight;
    }
    return curve;
}

// The least channel the curve takes to out or above: the channel that a
// shown value stood for, for those who measure the frame as shown and want
// the picture before the curve. 255 stands for everything from the first
// channel the curve takes to 255 up.
constexpr uint32_t tone_inverse(uint32_t out, const ToneCurve& curve) {
    uint32_t low = 0, high = kToneTop;
    while (low < high) {
        const uint32_t middle = (low + high) / 2;
        if (tone_channel(middle, curve) >= out) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

#if defined(__x86_64__) || defined(__i386__) || defined(__wasm_simd128__)
using ToneLanes = ScaleLanes;

// The curve's offsets, each in every 16-bit lane.
struct ToneCurveLanes {
    ToneLanes offsets[kToneLines];
};

inline ToneCurveLanes tone_curve_lanes(const ToneCurve& curve) {
    ToneCurveLanes lanes{};
    for (std::size_t j = 0; j < curve.offsets.size(); ++j) {
#if defined(__x86_64__) || defined(__i386__)
        lanes.offsets[j] = _mm_set1_epi16(static_cast<int16_t>(curve.offsets[j]));
#else
        lanes.offsets[j] = wasm_i16x8_splat(static_cast<int16_t>(curve.offsets[j]));
#endif
    }
    return lanes;
}

// Eight channels, one a 16-bit lane (0 .. 65535), through the curve, as
// tone_channel does each: held at kToneTop, so that every line is a positive
// signed lane and the signed minimum is the plain one.
inline ToneLanes tone_lanes(ToneLanes v, const ToneCurveLanes& curve) {
#if defined(__x86_64__) || defined(__i386__)
    // min(x, top) is x minus what exceeds top.
    v = _mm_sub_epi16(v, _mm_subs_epu16(v, _mm_set1_epi16(static_cast<int16_t>(kToneTop))));
    ToneLanes out = _mm_sub_epi16(v, _mm_subs_epu16(v, _mm_set1_epi16(255)));
    out = _mm_min_epi16(out, _mm_add_epi16(_mm_sub_epi16(v, _mm_srli_epi16(v, 2)), curve.offsets[0]));
    out = _mm_min_epi16(out, _mm_add_epi16(_mm_srli_epi16(v, 1), curve.offsets[1]));
    out = _mm_min_epi16(out, _mm_add_epi16(_mm_srli_epi16(v, 2), curve.offsets[2]));
    out = _mm_min_epi16(out, _mm_add_epi16(_mm_srli_epi16(v, 3), curve.offsets[3]));
    out = _mm_min_epi16(out, _mm_add_epi16(_mm_srli_epi16(v, 4), curve.offsets[4]));
    return _mm_min_epi16(out, _mm_add_epi16(_mm_srli_epi16(v, 5), curve.offsets[5]));
#else
    v = wasm_u16x8_min(v, wasm_i16x8_splat(static_cast<int16_t>(kToneTop)));
    v128_t out = wasm_u16x8_min(v, wasm_i16x8_splat(255));
    out = wasm_u16x8_min(out, wasm_i16x8_add(wasm_i16x8_sub(v, wasm_u16x8_shr(v, 2)), curve.offsets[0]));
    out = wasm_u16x8_min(out, wasm_i16x8_add(wasm_u16x8_shr(v, 1), curve.offsets[1]));
    out = wasm_u16x8_min(out, wasm_i16x8_add(wasm_u16x8_shr(v, 2), curve.offsets[2]));
    out = wasm_u16x8_min(out, wasm_i16x8_add(wasm_u16x8_shr(v, 3), curve.offsets[3]));
    out = wasm_u16x8_min(out, wasm_i16x8_add(wasm_u16x8_shr(v, 4), curve.offsets[4]));
    return wasm_u16x8_min(out, wasm_i16x8_add(wasm_u16x8_shr(v, 5), curve.offsets[5]));
#endif
}
#endif

} // namespace zarn
