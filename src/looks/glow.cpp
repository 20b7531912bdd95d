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
constexpr int32_t kSamples = 8;  // a cell's samples, along its middle row
constexpr int32_t kBlurPasses = 2;
constexpr int32_t kCellStep = 8;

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
}

int32_t sample_row(const Glow& glow, int32_t row) {
    return std::min(row * glow.cell + glow.cell / 2, glow.height - 1);
}

// The cells whose sample row lies in the rows given: their eight samples summed.
void gather_rows(Glow& glow, const Pixel32* frame, int32_t width, int32_t first_row, int32_t end_row) {
    GlowGrid& grid = *glow.grid;
    for (int32_t row = 0; row < glow.rows; ++row) {
        const int32_t y = sample_row(glow, row);
        if (y < first_row || y >= end_row) {
            continue;
        }
        const Pixel32* line = frame + static_cast<std::ptrdiff_t>(y) * width;
        for (int32_t column = 0; column < glow.columns; ++column) {
            uint32_t sums[kChannels] = {};
            for (int32_t k = 0; k < kSamples; ++k) {
                const int32_t x =
                    std::min(column * glow.cell + (2 * k + 1) * glow.cell / (2 * kSamples), width - 1);
                const Pixel32 pixel = line[x];
                for (int32_t c = 0; c < kChannels; ++c) {
                    const uint32_t channel = (pixel >> (8 * c)) & 0xFFu;
                    sums[c] += channel > glow.black ? channel - glow.black : 0u;
                }
            }
            uint16_t* cell = grid.gathered.data() + cell_index(row, column);
            for (int32_t c = 0; c < kChannels; ++c) {
                cell[c] = static_cast<uint16_t>(sums[c]);
            }
        }
    }
}

// A box average over 2 radius + 1 cells along count cells stride apart, for
// the three channels at once, the edge cells standing in for those beyond:
// truncated, in place.
void box_line(uint16_t* first, int32_t count, std::ptrdiff_t stride, int32_t radius) {
    constexpr int32_t kMostRadius = 16;
    std::array<uint16_t, (kGlowCells + 2 * kMostRadius) * 4> line;
    radius = std::min(radius, kMostRadius);
    for (int32_t i = -radius; i < count + radius; ++i) {
        const uint16_t* cell = first + std::clamp(i, 0, count - 1) * stride;
        std::copy(cell, cell + 4, line.begin() + (i + radius) * 4);
    }
    const auto width = static_cast<uint32_t>(2 * radius + 1);
    uint32_t sums[kChannels] = {};
    for (int32_t i = 0; i < 2 * radius; ++i) {
        for (int32_t c = 0; c < kChannels; ++c) {
            sums[c] += line[static_cast<std::size_t>(i * 4 + c)];
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        uint16_t* cell = first + i * stride;
        const std::size_t entering = static_cast<std::size_t>(i + 2 * radius) * 4;
        const std::size_t leaving = static_cast<std::size_t>(i) * 4;
        for (int32_t c = 0; c < kChannels; ++c) {
            sums[c] += line[entering + static_cast<std::size_t>(c)];
            cell[c] = static_cast<uint16_t>(sums[c] / width);
            sums[c] -= line[leaving + static_cast<std::size_t>(c)];
        }
    }
}

void blur(Glow& glow, uint16_t* cells, int32_t radius) {
    for (int32_t pass = 0; pass < kBlurPasses; ++pass) {
        for (int32_t row = 0; row < glow.rows; ++row) {
            box_line(cells + cell_index(row, 0), glow.columns, 4, radius);
        }
        for (int32_t column = 0; column < glow.columns; ++column) {
            box_line(cells + cell_index(0, column), glow.rows, 4 * kGlowCells, radius);
        }
    }
}

// What the last frame gathered, blurred and scaled by the gain (in 1/256),
// as this frame's light and its rise from row to row.
void light_up(Glow& glow, uint32_t gain, int32_t radius) {
    GlowGrid& grid = *glow.grid;
    const std::size_t used = cell_index(glow.rows, 0);
    blur(glow, grid.gathered.data(), radius);
    for (std::size_t i = 0; i < used; ++i) {
        // The sum of eight samples to one channel in 1/64, by the gain in 1/256.
        const uint32_t light = uint32_t{grid.gathered[i]} * gain / (kSamples * 4);
        grid.light[i] = static_cast<int16_t>(std::min<uint32_t>(light, kMostLight));
    }
    const std::size_t row = cell_index(1, 0);
    for (std::size_t i = 0; i < used; ++i) {
        grid.rise[i] = static_cast<int16_t>(i + row < used ? 2 * (grid.light[i + row] - grid.light[i]) : 0);
    }
}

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
inline Lanes every_pixel(Pixel32 value) {
    return _mm_set1_epi32(static_cast<int32_t>(value));
}
inline void add_four(Pixel32* pixels, const Pixel32* light, Lanes black) {
    auto* at = reinterpret_cast<__m128i*>(pixels);
    _mm_storeu_si128(at, _mm_adds_epu8(_mm_subs_epu8(_mm_loadu_si128(at), black),
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(light))));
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
inline Lanes every_pixel(Pixel32 value) {
    return wasm_i32x4_splat(static_cast<int32_t>(value));
}
inline void add_four(Pixel32* pixels, const Pixel32* light, Lanes black) {
    wasm_v128_store(
        pixels, wasm_u8x16_add_sat(wasm_u8x16_sub_sat(wasm_v128_load(pixels), black), wasm_v128_load(light)));
}
constexpr bool kVectorLanes = true;
#else
constexpr bool kVectorLanes = false;
#endif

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

// Each channel lowered by black (at least 0), then the light added (at most 255).
void add_light(Pixel32* pixels, const Pixel32* light, int32_t count, uint32_t black) {
    int32_t k = 0;
    if constexpr (kVectorLanes) {
        const Lanes blacks = every_pixel(black * 0x00010101u);
        for (; k + 4 <= count; k += 4) {
            add_four(pixels + k, light + k, blacks);
        }
    }
    for (; k < count; ++k) {
        Pixel32 out = 0;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t channel = (pixels[k] >> (8 * c)) & 0xFFu;
            const uint32_t taken = c < 3 ? black : 0u;
            const uint32_t lowered = channel > taken ? channel - taken : 0u;
            const uint32_t sum = lowered + ((light[k] >> (8 * c)) & 0xFFu);
            out |= (sum < 255u ? sum : 255u) << (8 * c);
        }
        pixels[k] = out;
    }
}

// Row y's light at the cells' centres: between the two rows of cells around
// it, level above the first row's centres and below the last's.
const int16_t* centres_of_row(const Glow& glow, int32_t y, int16_t* values) {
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
    const int32_t lanes = glow.columns * 4;
    int32_t i = 0;
    if constexpr (kVectorLanes) {
        // A row of the grid is 512 lanes long, so the last eight may run past
        // the columns used.
        for (; i < lanes; i += 8) {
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
// frame. Rows are lit a segment at a time, so that the light of a segment is
// still in the cache for its rows.
constexpr int32_t kShareRows = 4;
constexpr int32_t kSegment = 256;

void light_rows(const Glow& glow, Pixel32* frame, int32_t width, int32_t first_row, int32_t end_row) {
    alignas(16) std::array<int16_t, kGlowCells * 4> values;
    alignas(16) std::array<Pixel32, kSegment> light;
    for (int32_t y = first_row; y < end_row;) {
        const int32_t shared = y - y % kShareRows;
        const int32_t stop = std::min(shared + kShareRows, end_row);
        const int16_t* centres = centres_of_row(glow, shared, values.data());
        for (int32_t x = 0; x < width; x += kSegment) {
            const int32_t count = std::min(kSegment, width - x);
            glow_light_row(light.data(), x, count, centres, glow.columns, glow.cell,
                           glow.span_weights.data());
            for (int32_t row = y; row < stop; ++row) {
                add_light(frame + static_cast<std::ptrdiff_t>(row) * width + x, light.data(), count,
                          glow.black);
            }
        }
        y = stop;
    }
}

// The black point alone, for a frame without light.
void darken_rows(const Glow& glow, Pixel32* frame, int32_t width, int32_t first_row, int32_t end_row) {
    alignas(16) std::array<Pixel32, kSegment> none{};
    for (int32_t y = first_row; y < end_row; ++y) {
        for (int32_t x = 0; x < width; x += kSegment) {
            add_light(frame + static_cast<std::ptrdiff_t>(y) * width + x, none.data(),
                      std::min(kSegment, width - x), glow.black);
        }
    }
}

void finish_rows(void* context, Pixel32* frame, int32_t width, int32_t first_row, int32_t end_row) {
    Glow& glow = *static_cast<Glow*>(context);
    if (glow.grid == nullptr || width != glow.width) {
        return;
    }
    gather_rows(glow, frame, width, first_row, end_row);
    if (glow.lit) {
        light_rows(glow, frame, width, first_row, end_row);
    } else if (glow.black > 0) {
        darken_rows(glow, frame, width, first_row, end_row);
    }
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
    glow.black = black;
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
    return OutputFinish{finish_rows, &glow};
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
    for (int32_t column = (x - half) / cell; x < end && column + 1 < columns; ++column) {
        const int32_t start = half + column * cell;
        const int32_t stop = std::min(start + cell, end);
        light_span(light + (x - first), stop - x, centres + 4 * column, centres + 4 * column + 4,
                   weights + 2 * (x - start));
        x = stop;
    }
    if (x < end) {
        const int16_t* last = centres + 4 * (columns - 1);
        light_span(light + (x - first), end - x, last, last, weights);
    }
}

} // namespace zarn
