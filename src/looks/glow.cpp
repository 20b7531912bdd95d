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
                    sums[c] += (pixel >> (8 * c)) & 0xFFu;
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

void blur(Glow& glow, std::array<uint16_t, kGlowCells * kGlowCells * 4>& cells, int32_t radius) {
    for (int32_t pass = 0; pass < kBlurPasses; ++pass) {
        for (int32_t row = 0; row < glow.rows; ++row) {
            box_line(cells.data() + cell_index(row, 0), glow.columns, 4, radius);
        }
        for (int32_t column = 0; column < glow.columns; ++column) {
            box_line(cells.data() + cell_index(0, column), glow.rows, 4 * kGlowCells, radius);
        }
    }
}

// One row of the light at the cells' centres, between the two rows of cells
// around it, in 1/256.
void light_row(const Glow& glow, int32_t y, std::array<std::array<int32_t, 4>, kGlowCells>& values) {
    const int32_t half = glow.cell / 2;
    int32_t row = 0;
    int32_t weight = 0; // of the row below, in 1/256
    if (y > half && glow.rows > 1) {
        row = (y - half) / glow.cell;
        if (row >= glow.rows - 1) {
            row = glow.rows - 1;
        } else {
            weight = (y - half - row * glow.cell) * 256 / glow.cell;
        }
    }
    const uint16_t* above = glow.grid->light.data() + cell_index(row, 0);
    const uint16_t* below = weight > 0 ? above + cell_index(1, 0) : above;
    for (int32_t column = 0; column < glow.columns; ++column) {
        for (int32_t c = 0; c < 4; ++c) {
            const int32_t a = above[column * 4 + c];
            const int32_t b = below[column * 4 + c];
            values[static_cast<std::size_t>(column)][static_cast<std::size_t>(c)] =
                a + ((b - a) * weight >> 8);
        }
    }
}

std::array<uint16_t, 4> as_lanes(const std::array<int32_t, 4>& value) {
    return {static_cast<uint16_t>(value[0]), static_cast<uint16_t>(value[1]), static_cast<uint16_t>(value[2]),
            static_cast<uint16_t>(value[3])};
}

// Each row's light moves evenly from one cell's centre to the next, and is
// level before the first centre and after the last.
void light_rows(const Glow& glow, Pixel32* frame, int32_t width, int32_t first_row, int32_t end_row) {
    std::array<std::array<int32_t, 4>, kGlowCells> values;
    constexpr std::array<uint16_t, 4> level{};
    const int32_t half = glow.cell / 2;
    for (int32_t y = first_row; y < end_row; ++y) {
        light_row(glow, y, values);
        Pixel32* line = frame + static_cast<std::ptrdiff_t>(y) * width;
        glow_add_span(line, std::min(half, width), as_lanes(values[0]), level);
        int32_t x = half;
        for (int32_t column = 0; column + 1 < glow.columns && x < width; ++column, x += glow.cell) {
            std::array<int32_t, 4> step{};
            for (std::size_t c = 0; c < 4; ++c) {
                step[c] = (values[static_cast<std::size_t>(column) + 1][c] -
                           values[static_cast<std::size_t>(column)][c]) /
                          glow.cell;
            }
            glow_add_span(line + x, std::min(glow.cell, width - x),
                          as_lanes(values[static_cast<std::size_t>(column)]), as_lanes(step));
        }
        if (x < width) {
            glow_add_span(line + x, width - x, as_lanes(values[static_cast<std::size_t>(glow.columns - 1)]),
                          level);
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
    }
}

} // namespace

bool glow_allocate(Glow& glow) {
    if (glow.grid == nullptr) {
        glow.grid.reset(new (std::nothrow) GlowGrid());
    }
    return glow.grid != nullptr;
}

void glow_prepare(Glow& glow, int32_t width, int32_t height, int32_t radius, uint32_t gain) {
    glow.lit = false;
    if (glow.grid == nullptr) {
        return;
    }
    if (width != glow.width || height != glow.height) {
        lay_out(glow, width, height);
        glow.gathered = false;
    }
    if (glow.gathered && gain > 0) {
        GlowGrid& grid = *glow.grid;
        const std::size_t used = cell_index(glow.rows, 0);
        std::copy(grid.gathered.begin(), grid.gathered.begin() + static_cast<std::ptrdiff_t>(used),
                  grid.light.begin());
        blur(glow, grid.light, radius);
        for (std::size_t i = 0; i < used; ++i) {
            // The sum of eight samples to one channel in 1/256, by the gain in 1/256.
            grid.light[i] =
                static_cast<uint16_t>(std::min<uint32_t>(uint32_t{grid.light[i]} * gain / kSamples, 65535u));
        }
        glow.lit = true;
    }
    // The frame about to be drawn gathers every cell.
    glow.gathered = true;
}

OutputFinish glow_finish(Glow& glow) {
    return OutputFinish{finish_rows, &glow};
}

void glow_add_span(Pixel32* pixels, int32_t count, const std::array<uint16_t, 4>& value,
                   const std::array<uint16_t, 4>& step) {
    int32_t k = 0;
#if defined(__x86_64__) || defined(__i386__)
    const auto lane = [&](std::size_t c, int32_t n) { return static_cast<int16_t>(value[c] + n * step[c]); };
    __m128i low = _mm_setr_epi16(lane(0, 0), lane(1, 0), lane(2, 0), lane(3, 0), lane(0, 1), lane(1, 1),
                                 lane(2, 1), lane(3, 1));
    __m128i high = _mm_setr_epi16(lane(0, 2), lane(1, 2), lane(2, 2), lane(3, 2), lane(0, 3), lane(1, 3),
                                  lane(2, 3), lane(3, 3));
    const auto four = [&](std::size_t c) { return static_cast<int16_t>(4 * step[c]); };
    const __m128i advance =
        _mm_setr_epi16(four(0), four(1), four(2), four(3), four(0), four(1), four(2), four(3));
    for (; k + 4 <= count; k += 4) {
        const __m128i glow = _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8));
        auto* at = reinterpret_cast<__m128i*>(pixels + k);
        _mm_storeu_si128(at, _mm_adds_epu8(_mm_loadu_si128(at), glow));
        low = _mm_add_epi16(low, advance);
        high = _mm_add_epi16(high, advance);
    }
#elif defined(__wasm_simd128__)
    const auto lane = [&](std::size_t c, int32_t n) { return static_cast<int16_t>(value[c] + n * step[c]); };
    v128_t low = wasm_i16x8_make(lane(0, 0), lane(1, 0), lane(2, 0), lane(3, 0), lane(0, 1), lane(1, 1),
                                 lane(2, 1), lane(3, 1));
    v128_t high = wasm_i16x8_make(lane(0, 2), lane(1, 2), lane(2, 2), lane(3, 2), lane(0, 3), lane(1, 3),
                                  lane(2, 3), lane(3, 3));
    const auto four = [&](std::size_t c) { return static_cast<int16_t>(4 * step[c]); };
    const v128_t advance =
        wasm_i16x8_make(four(0), four(1), four(2), four(3), four(0), four(1), four(2), four(3));
    for (; k + 4 <= count; k += 4) {
        const v128_t glow = wasm_u8x16_narrow_i16x8(wasm_u16x8_shr(low, 8), wasm_u16x8_shr(high, 8));
        wasm_v128_store(pixels + k, wasm_u8x16_add_sat(wasm_v128_load(pixels + k), glow));
        low = wasm_i16x8_add(low, advance);
        high = wasm_i16x8_add(high, advance);
    }
#endif
    for (; k < count; ++k) {
        Pixel32 pixel = pixels[k];
        Pixel32 out = 0;
        for (uint32_t c = 0; c < 4; ++c) {
            const auto glow = static_cast<uint16_t>(value[c] + static_cast<uint32_t>(k) * step[c]);
            const uint32_t sum = ((pixel >> (8 * c)) & 0xFFu) + (glow >> 8u);
            out |= (sum < 255u ? sum : 255u) << (8 * c);
        }
        pixels[k] = out;
    }
}

} // namespace zarn
