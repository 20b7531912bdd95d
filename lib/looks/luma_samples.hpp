// The luma of a sparse grid of the pixels of a frame as it is shown, taken
// inside the engine's last pass right after it writes each band of rows, while
// they are still in the cache: reading the finished frame again afterwards
// would fetch an eighth of it back from memory every frame.
//
// Every pass thread takes only the samples of the rows it writes, so the
// samples are the same for every number of threads.
#pragma once

#include "base/types.hpp"

#include <cstdint>
#include <memory>

namespace zarn {

// Every kSampleStep-th pixel of every kSampleStep-th row, the grid centred on
// the frame; a frame too large for kMostSampleSide samples a side takes a
// wider step along that side.
inline constexpr int32_t kSampleStep = 8;
inline constexpr int32_t kMostSampleSide = 512;

struct LumaSamples {
    int32_t width = 0, height = 0; // the frame they are laid out for
    int32_t step_x = kSampleStep, step_y = kSampleStep;
    int32_t first_x = 0, first_y = 0; // the first sampled column and row
    int32_t columns = 0, rows = 0;
    // Row by row, columns a row: 0.2126 R + 0.7152 G + 0.0722 B, truncated.
    std::unique_ptr<uint8_t[]> luma; // kMostSampleSide squared, made once
};

// Makes the grid, once; false when memory runs out.
bool luma_samples_allocate(LumaSamples& samples);

// Lays the grid out for frames of width x height, when that is new.
void luma_samples_lay_out(LumaSamples& samples, int32_t width, int32_t height);

// Takes the samples of rows first_row .. end_row - 1 of frame (rows of width
// pixels, as laid out); other rows' samples are left as they are.
void luma_samples_take(LumaSamples& samples, const Pixel32* frame, int32_t width, int32_t first_row,
                       int32_t end_row);

// The luma of a pixel, in whole steps: 0.2126 R + 0.7152 G + 0.0722 B in
// 1/10000, truncated.
inline uint32_t pixel_luma(Pixel32 pixel) {
    return (2126u * ((pixel >> 16) & 0xFFu) + 7152u * ((pixel >> 8) & 0xFFu) + 722u * (pixel & 0xFFu)) /
           10000u;
}

} // namespace zarn
