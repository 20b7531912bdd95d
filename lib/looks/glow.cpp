#include "looks/glow.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include <algorithm>
#include <cstddef>
#include <new>

namespace zarn {

namespace {

constexpr int32_t kChannels = 3; // blue, green, red: the fourth stays 0
constexpr int32_t kBlurPasses = 2;
constexpr int32_t kCellStep = 8;
// A cell's sum of eight samples to one channel in 1/64, by a gain in 1/256:
// the product shifted down by 2 + 3 (the eight samples).
constexpr int32_t kGatheredShift = 5;
static_assert(1 << kGatheredShift == kGlowSamples * 256 / (1 << kLightShift));

std::size_t cell_index(int32_t row, int32_t column) {
    return (static_cast<std::size_t>(row) * kGlowCells + static_cast<std::size_t>(column)) * 4;
}

int32_t ceil_divide(int32_t a, int32_t b) {
    return (a + b - 1) / b;
}

void lay_out(Glow& glow, int32_t width, int32_t height) {
    glow.width = width;
    glow.height = height;
    // A whole number of eight pixels, so that the spans between cell centres
    // are whole vector steps of four.
    const int32_t least = std::max({1, ceil_divide(width, kGlowCells), ceil_divide(height, kGlowCells)});
    glow.cell = ceil_divide(least, kCellStep) * kCellStep;
    glow.columns = ceil_divide(width, glow.cell);
    glow.rows = ceil_divide(height, glow.cell);
    for (int32_t pair = 0; pair < glow.cell / 2; ++pair) {
        const auto scaled = static_cast<int16_t>(2 * pair * 256 / glow.cell << 7);
        std::fill_n(glow.span_weights.begin() + 4 * pair, 4, scaled);
    }
    for (int32_t column = 0; column < glow.columns; ++column) {
        for (int32_t k = 0; k < kGlowSamples; ++k) {
            glow.sample_x[static_cast<std::size_t>(column * kGlowSamples + k)] =
                std::min(column * glow.cell + (2 * k + 1) * glow.cell / (2 * kGlowSamples), width - 1);
        }
    }
}

int32_t sample_row(const Glow& glow, int32_t row) {
    return std::min(row * glow.cell + glow.cell / 2, glow.height - 1);
}

// The cells whose sample row lies in rows first_row .. end_row - 1: their
// eight samples summed, each as the pass will write it from its source,
// before any light (the glow never feeds on itself).
void gather_rows(Glow& glow, const Pixel32* source, int32_t width, int32_t first_row, int32_t end_row,
                 uint32_t multiplier) {
    GlowGrid& grid = *glow.grid;
    // Sample rows rise strictly from row to row (only the last is held
    // inside the frame), so the first one at or after first_row starts it.
    const int32_t half = glow.cell / 2;
    for (int32_t row = first_row > half ? ceil_divide(first_row - half, glow.cell) : 0; row < glow.rows;
         ++row) {
        const int32_t y = sample_row(glow, row);
        if (y >= end_row) {
            break;
        }
        const Pixel32* line = source + static_cast<std::ptrdiff_t>(y) * width;
        const int32_t* sample_x = glow.sample_x.data();
        uint16_t* cell = grid.gathered.data() + cell_index(row, 0);
        for (int32_t column = 0; column < glow.columns; ++column, sample_x += kGlowSamples, cell += 4) {
            glow_gather_cell(cell, line, sample_x, multiplier, glow.black);
        }
    }
}

// The box line's cells laid out in a line of their own, the edge cells
// repeated radius times beyond each end.
template <typename Cell, typename Load>
void edged_line(Cell* line, const uint16_t* first, int32_t count, std::ptrdiff_t stride, int32_t radius,
                Load load) {
    for (int32_t i = -radius; i < count + radius; ++i) {
        line[i + radius] = load(first + std::clamp(i, 0, count - 1) * stride);
    }
}

// The vector form of the box line: a cell's four channels in the four 32-bit
// lanes of a vector, summed, and divided by the box's width w = 2 r + 1 as a
// multiply by M = floor(2^32 / w) + 1 and a shift down by 32. That quotient
// is exact: with e = M w - 2^32 (0 < e <= w, as w is odd and above 1) and a
// sum s = q w + t (t < w), s M / 2^32 = q + t / w + s e / (w 2^32), which
// stays below q + 1 while s e < 2^32; s is at most 33 x 8 x 255 and e at
// most 33, so s e is below 2^22. The box of one cell (r = 0) changes nothing.
#if defined(__x86_64__) || defined(__i386__)
using Wide = __m128i;
inline Wide load_wide(const uint16_t* cell) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cell)), _mm_setzero_si128());
}
inline Wide add_wide(Wide a, Wide b) {
    return _mm_add_epi32(a, b);
}
inline Wide subtract_wide(Wide a, Wide b) {
    return _mm_sub_epi32(a, b);
}
inline Wide wide_zero() {
    return _mm_setzero_si128();
}
inline Wide every_wide(uint32_t value) {
    return _mm_set1_epi32(static_cast<int32_t>(value));
}
// The high halves of the four 64-bit products of the lanes with the
// reciprocal, in the lanes' places.
inline Wide multiply_high(Wide sums, Wide reciprocal) {
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(sums, reciprocal), 32);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(sums, 32), reciprocal);
    return _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
}
// Every quotient is at most 8 x 255, so the packing never saturates.
inline void store_wide(uint16_t* cell, Wide lanes) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cell), _mm_packs_epi32(lanes, lanes));
}
constexpr bool kWideLanes = true;
#elif defined(__wasm_simd128__)
using Wide = v128_t;
inline Wide load_wide(const uint16_t* cell) {
    return wasm_u32x4_load16x4(cell);
}
inline Wide add_wide(Wide a, Wide b) {
    return wasm_i32x4_add(a, b);
}
inline Wide subtract_wide(Wide a, Wide b) {
    return wasm_i32x4_sub(a, b);
}
inline Wide wide_zero() {
    return wasm_i32x4_splat(0);
}
inline Wide every_wide(uint32_t value) {
    return wasm_u32x4_splat(value);
}
inline Wide multiply_high(Wide sums, Wide reciprocal) {
    const v128_t low = wasm_u64x2_extmul_low_u32x4(sums, reciprocal);
    const v128_t high = wasm_u64x2_extmul_high_u32x4(sums, reciprocal);
    return wasm_i32x4_shuffle(low, high, 1, 3, 5, 7);
}
inline void store_wide(uint16_t* cell, Wide lanes) {
    wasm_v128_store64_lane(cell, wasm_u16x8_narrow_i32x4(lanes, lanes), 0);
}
constexpr bool kWideLanes = true;
#else
constexpr bool kWideLanes = false;
#endif

} // namespace

void glow_box_line_plain(uint16_t* first, int32_t count, std::ptrdiff_t stride, int32_t radius) {
    using Cell = std::array<uint16_t, 4>;
    std::array<Cell, kGlowCells + 2 * kGlowMostRadius> line;
    radius = std::clamp(radius, 0, kGlowMostRadius);
    edged_line(line.data(), first, count, stride, radius, [](const uint16_t* cell) {
        return Cell{cell[0], cell[1], cell[2], cell[3]};
    });
    const auto width = static_cast<uint32_t>(2 * radius + 1);
    uint32_t sums[kChannels] = {};
    for (int32_t i = 0; i < 2 * radius; ++i) {
        for (std::size_t c = 0; c < kChannels; ++c) {
            sums[c] += line[static_cast<std::size_t>(i)][c];
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        uint16_t* cell = first + i * stride;
        const Cell& entering = line[static_cast<std::size_t>(i + 2 * radius)];
        const Cell& leaving = line[static_cast<std::size_t>(i)];
        for (std::size_t c = 0; c < kChannels; ++c) {
            sums[c] += entering[c];
            cell[c] = static_cast<uint16_t>(sums[c] / width);
            sums[c] -= leaving[c];
        }
    }
}

void glow_box_line(uint16_t* first, int32_t count, std::ptrdiff_t stride, int32_t radius) {
    if constexpr (kWideLanes) {
        radius = std::clamp(radius, 0, kGlowMostRadius);
        if (radius == 0) {
            return;
        }
        Wide line[kGlowCells + 2 * kGlowMostRadius];
        edged_line(line, first, count, stride, radius, load_wide);
        const auto width = static_cast<uint64_t>(2 * radius + 1);
        const Wide reciprocal = every_wide(static_cast<uint32_t>((uint64_t{1} << 32) / width + 1));
        Wide sums = wide_zero();
        for (int32_t i = 0; i < 2 * radius; ++i) {
            sums = add_wide(sums, line[i]);
        }
        for (int32_t i = 0; i < count; ++i) {
            sums = add_wide(sums, line[i + 2 * radius]);
            store_wide(first + i * stride, multiply_high(sums, reciprocal));
            sums = subtract_wide(sums, line[i]);
        }
    } else {
        glow_box_line_plain(first, count, stride, radius);
    }
}

void glow_gather_cell_plain(uint16_t* cell, const Pixel32* line, const int32_t* sample_x, uint32_t multiplier,
                            uint32_t black) {
    uint32_t sums[kChannels] = {};
    for (int32_t k = 0; k < kGlowSamples; ++k) {
        const Pixel32 pixel = line[sample_x[k]];
        for (int32_t c = 0; c < kChannels; ++c) {
            const uint32_t scaled = scale_channel((pixel >> (8 * c)) & 0xFFu, multiplier);
            sums[c] += scaled > black ? scaled - black : 0u;
        }
    }
    for (int32_t c = 0; c < kChannels; ++c) {
        cell[c] = static_cast<uint16_t>(sums[c]);
    }
    cell[kChannels] = 0;
}

// The vector form takes four samples a vector, their fourth bytes cleared,
// scales them as the pass does (base/pass_scale.hpp), lowers them by the
// black point (a saturating 16-bit step, which leaves the cleared bytes 0)
// and sums the eight, at most 8 x 255 a channel, in 16-bit lanes.
void glow_gather_cell(uint16_t* cell, const Pixel32* line, const int32_t* sample_x, uint32_t multiplier,
                      uint32_t black) {
#if defined(__x86_64__) || defined(__i386__)
    const __m128i colours = _mm_set1_epi32(0x00ffffff);
    const auto samples = [&](int32_t k) {
        return _mm_and_si128(_mm_setr_epi32(static_cast<int32_t>(line[sample_x[k]]),
                                            static_cast<int32_t>(line[sample_x[k + 1]]),
                                            static_cast<int32_t>(line[sample_x[k + 2]]),
                                            static_cast<int32_t>(line[sample_x[k + 3]])),
                             colours);
    };
    const __m128i lane_multiplier = scale_multiplier(multiplier);
    const __m128i lowering = _mm_set1_epi16(static_cast<int16_t>(black < 255u ? black : 255u));
    const ScaledPixels first = scale_pixels(samples(0), lane_multiplier);
    const ScaledPixels last = scale_pixels(samples(4), lane_multiplier);
    const auto lowered = [&](__m128i lanes) { return _mm_subs_epu16(lanes, lowering); };
    const __m128i sums = _mm_add_epi16(_mm_add_epi16(lowered(first.low), lowered(first.high)),
                                       _mm_add_epi16(lowered(last.low), lowered(last.high)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cell), _mm_add_epi16(sums, _mm_unpackhi_epi64(sums, sums)));
#elif defined(__wasm_simd128__)
    const v128_t colours = wasm_i32x4_splat(0x00ffffff);
    const auto samples = [&](int32_t k) {
        return wasm_v128_and(wasm_u32x4_make(line[sample_x[k]], line[sample_x[k + 1]], line[sample_x[k + 2]],
                                             line[sample_x[k + 3]]),
                             colours);
    };
    const v128_t lane_multiplier = scale_multiplier(multiplier);
    const v128_t lowering = wasm_i16x8_splat(static_cast<int16_t>(black < 255u ? black : 255u));
    const ScaledPixels first = scale_pixels(samples(0), lane_multiplier);
    const ScaledPixels last = scale_pixels(samples(4), lane_multiplier);
    const auto lowered = [&](v128_t lanes) { return wasm_u16x8_sub_sat(lanes, lowering); };
    const v128_t sums = wasm_i16x8_add(wasm_i16x8_add(lowered(first.low), lowered(first.high)),
                                       wasm_i16x8_add(lowered(last.low), lowered(last.high)));
    wasm_v128_store64_lane(cell, wasm_i16x8_add(sums, wasm_i64x2_shuffle(sums, sums, 1, 1)), 0);
#else
    glow_gather_cell_plain(cell, line, sample_x, multiplier, black);
#endif
}

namespace {

// The lane arithmetic of the light, on eight 16-bit lanes at a time:
// base + floor(twice_rise * scaled_weight / 65536), the multiply-high that
// both the vertical and the horizontal steps between centres come down to.
#if defined(__x86_64__) || defined(__i386__)
using Lanes = __m128i;
inline Lanes load_lanes(const int16_t* from) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(from));
}
inline Lanes every_lane(int16_t value) {
    return _mm_set1_epi16(value);
}
// The four lanes of one cell, twice.
inline Lanes cell_twice(const int16_t* from) {
    const __m128i cell = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
    return _mm_unpacklo_epi64(cell, cell);
}
inline Lanes step_lanes(Lanes base, Lanes twice_rise, Lanes scaled_weight) {
    return _mm_add_epi16(base, _mm_mulhi_epi16(twice_rise, scaled_weight));
}
inline Lanes twice_difference(Lanes to, Lanes from) {
    const __m128i difference = _mm_sub_epi16(to, from);
    return _mm_add_epi16(difference, difference);
}
inline void store_lanes(int16_t* to, Lanes lanes) {
    _mm_store_si128(reinterpret_cast<__m128i*>(to), lanes);
}
// The light (1/64) of two pairs of pixels a vector, as whole channel steps
// for each pixel of the pairs: eight pixels, or four from one vector.
inline void store_pairs(Pixel32* to, Lanes first_two, Lanes last_two) {
    const __m128i bytes =
        _mm_packus_epi16(_mm_srli_epi16(first_two, kLightShift), _mm_srli_epi16(last_two, kLightShift));
    _mm_store_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi32(bytes, bytes));
    _mm_store_si128(reinterpret_cast<__m128i*>(to + 4), _mm_unpackhi_epi32(bytes, bytes));
}
inline void store_two_pairs(Pixel32* to, Lanes two) {
    const __m128i bytes = _mm_packus_epi16(_mm_srli_epi16(two, kLightShift), _mm_setzero_si128());
    _mm_store_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi32(bytes, bytes));
}
// The light of eight gathered sums, min(sum * gain / 32, kMostLight), for a
// gain below 65536: the 32-bit products from their low and high halves.
inline Lanes light_lanes(const uint16_t* gathered, Lanes gain) {
    const __m128i sums = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gathered));
    const __m128i low = _mm_mullo_epi16(sums, gain);
    const __m128i high = _mm_mulhi_epu16(sums, gain);
    const __m128i first = _mm_srli_epi32(_mm_unpacklo_epi16(low, high), kGatheredShift);
    const __m128i last = _mm_srli_epi32(_mm_unpackhi_epi16(low, high), kGatheredShift);
    // Saturated to 32767 on the way to 16 bits, then held to kMostLight.
    return _mm_min_epi16(_mm_packs_epi32(first, last), _mm_set1_epi16(kMostLight));
}
constexpr bool kVectorLanes = true;
#elif defined(__wasm_simd128__)
using Lanes = v128_t;
inline Lanes load_lanes(const int16_t* from) {
    return wasm_v128_load(from);
}
inline Lanes every_lane(int16_t value) {
    return wasm_i16x8_splat(value);
}
inline Lanes cell_twice(const int16_t* from) {
    return wasm_v128_load64_splat(from);
}
inline Lanes step_lanes(Lanes base, Lanes twice_rise, Lanes scaled_weight) {
    const v128_t low = wasm_i32x4_extmul_low_i16x8(twice_rise, scaled_weight);
    const v128_t high = wasm_i32x4_extmul_high_i16x8(twice_rise, scaled_weight);
    return wasm_i16x8_add(base, wasm_i16x8_shuffle(low, high, 1, 3, 5, 7, 9, 11, 13, 15));
}
inline Lanes twice_difference(Lanes to, Lanes from) {
    const v128_t difference = wasm_i16x8_sub(to, from);
    return wasm_i16x8_add(difference, difference);
}
inline void store_lanes(int16_t* to, Lanes lanes) {
    wasm_v128_store(to, lanes);
}
inline void store_pairs(Pixel32* to, Lanes first_two, Lanes last_two) {
    const v128_t bytes = wasm_u8x16_narrow_i16x8(wasm_u16x8_shr(first_two, kLightShift),
                                                 wasm_u16x8_shr(last_two, kLightShift));
    wasm_v128_store(to, wasm_i32x4_shuffle(bytes, bytes, 0, 0, 1, 1));
    wasm_v128_store(to + 4, wasm_i32x4_shuffle(bytes, bytes, 2, 2, 3, 3));
}
inline void store_two_pairs(Pixel32* to, Lanes two) {
    const v128_t bytes = wasm_u8x16_narrow_i16x8(wasm_u16x8_shr(two, kLightShift), wasm_i16x8_splat(0));
    wasm_v128_store(to, wasm_i32x4_shuffle(bytes, bytes, 0, 0, 1, 1));
}
inline Lanes light_lanes(const uint16_t* gathered, Lanes gain) {
    const v128_t sums = wasm_v128_load(gathered);
    const v128_t first = wasm_u32x4_shr(wasm_u32x4_extmul_low_u16x8(sums, gain), kGatheredShift);
    const v128_t last = wasm_u32x4_shr(wasm_u32x4_extmul_high_u16x8(sums, gain), kGatheredShift);
    return wasm_i16x8_min(wasm_i16x8_narrow_i32x4(first, last), wasm_i16x8_splat(kMostLight));
}
constexpr bool kVectorLanes = true;
#else
constexpr bool kVectorLanes = false;
#endif

void blur(Glow& glow, uint16_t* cells, int32_t radius) {
    for (int32_t pass = 0; pass < kBlurPasses; ++pass) {
        for (int32_t row = 0; row < glow.rows; ++row) {
            glow_box_line(cells + cell_index(row, 0), glow.columns, 4, radius);
        }
        for (int32_t column = 0; column < glow.columns; ++column) {
            glow_box_line(cells + cell_index(0, column), glow.rows, 4 * kGlowCells, radius);
        }
    }
}

// What the last frame gathered, blurred and scaled by the gain (in 1/256),
// as this frame's light and its rise from row to row.
void light_up(Glow& glow, uint32_t gain, int32_t radius) {
    GlowGrid& grid = *glow.grid;
    const std::size_t used = cell_index(glow.rows, 0);
    const std::size_t row = cell_index(1, 0);
    blur(glow, grid.gathered.data(), radius);
    std::size_t i = 0;
    if constexpr (kVectorLanes) {
        // Rows of the grid are whole vectors long.
        if (gain < 65536u) {
            const Lanes lane_gain = every_lane(static_cast<int16_t>(gain));
            for (; i < used; i += 8) {
                store_lanes(grid.light.data() + i, light_lanes(grid.gathered.data() + i, lane_gain));
            }
        }
    }
    for (; i < used; ++i) {
        // The sum of eight samples to one channel in 1/64, by the gain in 1/256.
        const uint32_t light = uint32_t{grid.gathered[i]} * gain >> kGatheredShift;
        grid.light[i] = static_cast<int16_t>(std::min<uint32_t>(light, kMostLight));
    }
    i = 0;
    if constexpr (kVectorLanes) {
        for (; i + row < used; i += 8) {
            store_lanes(grid.rise.data() + i, twice_difference(load_lanes(grid.light.data() + i + row),
                                                               load_lanes(grid.light.data() + i)));
        }
    }
    for (; i < used; ++i) {
        grid.rise[i] = static_cast<int16_t>(i + row < used ? 2 * (grid.light[i + row] - grid.light[i]) : 0);
    }
}

// The plain form of one lane of step_lanes.
inline int32_t step_lane(int32_t base, int32_t twice_rise, int32_t scaled_weight) {
    return base + ((twice_rise * scaled_weight) >> 16);
}

// count pixels' light on the way from centre a to centre b (b = a: level),
// the weights starting at the first of them, each pair of pixels taking the
// light of its first. The vector loops take whole fours, the plain one the rest.
void light_span(Pixel32* light, int32_t count, const int16_t* a, const int16_t* b, const int16_t* weights) {
    int32_t k = 0;
    if constexpr (kVectorLanes) {
        const Lanes base = cell_twice(a);
        const Lanes rise = twice_difference(cell_twice(b), base);
        for (; k + 8 <= count; k += 8) {
            store_pairs(light + k, step_lanes(base, rise, load_lanes(weights + 2 * k)),
                        step_lanes(base, rise, load_lanes(weights + 2 * k + 8)));
        }
        if (k + 4 <= count) {
            store_two_pairs(light + k, step_lanes(base, rise, load_lanes(weights + 2 * k)));
            k += 4;
        }
    }
    for (; k < count; ++k) {
        Pixel32 bytes = 0;
        for (std::size_t c = 0; c < 4; ++c) {
            const int32_t lane =
                step_lane(a[c], 2 * (b[c] - a[c]), weights[k / 2 * 4 + static_cast<int32_t>(c)]);
            bytes |= static_cast<Pixel32>(lane >> kLightShift) << (8 * c);
        }
        light[k] = bytes;
    }
}

// spans whole spans of cell pixels, each from a centre to the next, from
// centre a on: the light of most of a row. A cell is a whole number of eight
// pixels, so each span is the vector loop of light_span alone.
void light_whole_spans(Pixel32* light, int32_t spans, int32_t cell, const int16_t* a,
                       const int16_t* weights) {
    for (int32_t span = 0; span < spans; ++span, light += cell, a += 4) {
        light_span(light, cell, a, a + 4, weights);
    }
}

// Row y's light at the centres of columns first_column .. end_column - 1
// (the rest of values left as it is): between the two rows of cells around
// it, level above the first row's centres and below the last's.
const int16_t* centres_of_row(const Glow& glow, int32_t y, int32_t first_column, int32_t end_column,
                              int16_t* values) {
    const int32_t half = glow.cell / 2;
    if (y <= half || glow.rows == 1) {
        return glow.grid->light.data();
    }
    const int32_t row = (y - half) / glow.cell;
    const int16_t* above = glow.grid->light.data() + cell_index(std::min(row, glow.rows - 1), 0);
    if (row >= glow.rows - 1) {
        return above;
    }
    const int32_t weight = (y - half - row * glow.cell) * 256 / glow.cell;
    if (weight == 0) {
        return above;
    }
    const auto scaled_weight = static_cast<int16_t>(weight << 7);
    const int16_t* rise = glow.grid->rise.data() + cell_index(row, 0);
    const int32_t lanes = end_column * 4;
    int32_t i = first_column * 4;
    if constexpr (kVectorLanes) {
        // From an even column, so that the loads are aligned; a row of the
        // grid is 512 lanes long, so the last eight may run past the columns
        // used.
        for (i -= i % 8; i < lanes; i += 8) {
            store_lanes(values + i,
                        step_lanes(load_lanes(above + i), load_lanes(rise + i), every_lane(scaled_weight)));
        }
    }
    for (; i < lanes; ++i) {
        values[i] = static_cast<int16_t>(step_lane(above[i], rise[i], scaled_weight));
    }
    return values;
}

// Rows in fours, from a multiple of four, take the light of the first, as
// pixels in pairs do along a row: the glow is blurred over several cells, so
// it changes too little over a few pixels to show the difference, and working
// it out once for eight pixels is what lets a glow cost a few per cent of a
// frame.
constexpr int32_t kShareRows = 4;

void finish_rows_ahead(void* context, const Pixel32* source, int32_t width, int32_t first_row,
                       int32_t end_row, uint32_t multiplier) {
    Glow& glow = *static_cast<Glow*>(context);
    if (glow.grid != nullptr && width == glow.width) {
        gather_rows(glow, source, width, first_row, end_row, multiplier);
    }
}

int32_t finish_light(void* context, int32_t width, int32_t y, int32_t end_row, int32_t x, int32_t count,
                     Pixel32* light) {
    const Glow& glow = *static_cast<const Glow*>(context);
    if (!glow.lit || glow.grid == nullptr || width != glow.width) {
        return 0;
    }
    const int32_t shared = y - y % kShareRows;
    // The columns whose centres the pixels x .. x + count - 1 lie between.
    const int32_t half = glow.cell / 2;
    const int32_t first_column = x > half ? std::min((x - half) / glow.cell, glow.columns - 1) : 0;
    const int32_t last = x + count - 1;
    const int32_t end_column = std::min((last > half ? (last - half) / glow.cell : 0) + 2, glow.columns);
    alignas(16) std::array<int16_t, kGlowCells * 4> values;
    const int16_t* centres = centres_of_row(glow, shared, first_column, end_column, values.data());
    glow_light_row(light, x, count, centres, glow.columns, glow.cell, glow.span_weights.data());
    return std::min(shared + kShareRows, end_row) - y;
}

uint32_t finish_black(void* context) {
    return static_cast<const Glow*>(context)->black;
}

} // namespace

bool glow_allocate(Glow& glow) {
    if (glow.grid == nullptr) {
        glow.grid.reset(new (std::nothrow) GlowGrid());
    }
    return glow.grid != nullptr;
}

void glow_prepare(Glow& glow, int32_t width, int32_t height, int32_t radius, uint32_t gain, uint32_t black) {
    glow.lit = false;
    glow.black = black < 255u ? black : 255u;
    if (glow.grid == nullptr) {
        return;
    }
    if (width != glow.width || height != glow.height) {
        lay_out(glow, width, height);
        glow.gathered = false;
    }
    if (glow.gathered && gain > 0) {
        light_up(glow, gain, radius);
        glow.lit = true;
    }
    // The frame about to be drawn gathers every cell.
    glow.gathered = true;
}

OutputFinish glow_finish(Glow& glow) {
    return OutputFinish{
        .rows_ahead = finish_rows_ahead, .light = finish_light, .black = finish_black, .context = &glow};
}

void glow_light_row(Pixel32* light, int32_t first, int32_t count, const int16_t* centres, int32_t columns,
                    int32_t cell, const int16_t* weights) {
    const int32_t half = cell / 2;
    const int32_t end = first + count;
    int32_t x = first;
    if (x < half) {
        const int32_t stop = std::min(half, end);
        light_span(light, stop - x, centres, centres, weights + 2 * x);
        x = stop;
    }
    int32_t column = (x - half) / cell;
    const int32_t start = half + column * cell;
    if (x > start && x < end && column + 1 < columns) {
        // The rest of a span entered part way.
        const int32_t stop = std::min(start + cell, end);
        light_span(light + (x - first), stop - x, centres + 4 * column, centres + 4 * column + 4,
                   weights + 2 * (x - start));
        x = stop;
        ++column;
    }
    const int32_t whole = std::max(0, std::min(columns - 1 - column, (end - x) / cell));
    light_whole_spans(light + (x - first), whole, cell, centres + 4 * column, weights);
    x += whole * cell;
    column += whole;
    if (x < end && column + 1 < columns) {
        light_span(light + (x - first), end - x, centres + 4 * column, centres + 4 * column + 4, weights);
        x = end;
    }
    if (x < end) {
        const int16_t* last = centres + 4 * (columns - 1);
        light_span(light + (x - first), end - x, last, last, weights);
    }
}

} // namespace zarn
