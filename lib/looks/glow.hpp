// A glow around what the picture shows: the light of the frame going out,
// gathered on a coarse grid, blurred wide and added back on top of it, as a
// lens blooms around bright things. A picture of thin lines and sparks on
// black, which the engine draws for long stretches, then reads as light
// rather than as a dark screen; a full picture only gets softer.
//
// The glow is gathered from each frame as it goes out and shown on the next
// one, a frame later, both inside the one pass that writes the frame (an
// OutputFinish): the rows are gathered from the pass's source as the pass
// will write them, before any light, and the light is added by the pass as
// it stores each pixel, so the look adds no read or write of the frame.
// Everything is integer arithmetic, the same on every machine and for every
// number of threads: each thread gathers only cells whose sample row it
// writes, and lights only its own rows.
#pragma once

#include "base/output_finish.hpp"
#include "base/types.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zarn {

// The most cells along a side: the cell is the smallest square, a whole
// number of eight pixels, that keeps both sides within it.
inline constexpr int32_t kGlowCells = 128;
// A cell's samples, along its middle row.
inline constexpr int32_t kGlowSamples = 8;
// The widest blur, in cells each way.
inline constexpr int32_t kGlowMostRadius = 16;

// The light is held in 1/64 of a channel's step, at most kMostLight, so that
// twice the difference of two lights is a 16-bit number: the weighted steps
// between cells are then one 16-bit multiply-high a lane.
inline constexpr int32_t kLightShift = 6;
inline constexpr int32_t kMostLight = (256 << kLightShift) - 1;

struct GlowGrid {
    // Four channels a cell (blue, green, red, and a fourth kept 0), row by row.
    // gathered: the sum of the cell's eight samples in the last frame out
    // (blurred in place when it becomes the next frame's light);
    // light: what the frame going out gets at the cell's centre (1/64);
    // rise: twice the light of the cell below less this one's (0 on the last row).
    std::array<uint16_t, kGlowCells * kGlowCells * 4> gathered{};
    alignas(16) std::array<int16_t, kGlowCells * kGlowCells * 4> light{};
    alignas(16) std::array<int16_t, kGlowCells * kGlowCells * 4> rise{};
};

struct Glow {
    std::unique_ptr<GlowGrid> grid; // allocated when a look with a glow is chosen
    int32_t width = 0, height = 0;  // the frame the grid was laid out for
    int32_t cell = 1;               // pixels along a cell's side
    int32_t columns = 0, rows = 0;
    // Pixels 2 p and 2 p + 1 of a span between two centres take 2 p * 256 /
    // cell of the way: here shifted up by 7, in the four lanes 4 p .. 4 p + 3.
    alignas(16) std::array<int16_t, kGlowCells * 4> span_weights{};
    // Where sample k of column c lies along its row: at the middle of the
    // k-th eighth of the cell, within the frame.
    std::array<int32_t, kGlowCells * kGlowSamples> sample_x{};
    uint32_t black = 0;    // the black point taken off the frame going out, before its light
    bool gathered = false; // a frame has been gathered since the layout
    bool lit = false;      // light holds a glow for the frame going out
};

// Makes the grid, once; false when memory runs out.
bool glow_allocate(Glow& glow);

// Before a frame of width x height: lays the grid out afresh for a new size,
// and turns what the last frame gathered into this frame's light, blurred
// over radius cells and scaled by gain (in 1/256; 0: no glow). Every colour
// byte of the frame going out is lowered by black (down to 0) before the
// light is added, and is gathered so.
void glow_prepare(Glow& glow, int32_t width, int32_t height, int32_t radius, uint32_t gain, uint32_t black);

// The finish that gathers the rows and gives their light as the engine
// writes them; its context is the glow.
OutputFinish glow_finish(Glow& glow);

// A cell's gathering: the sum of its kGlowSamples samples of line (at
// sample_x) into its first three lanes, each colour byte c as the engine's
// last pass writes it before the light, scale_channel(c, multiplier) lowered
// by black (at most 255) down to 0; the fourth lane becomes 0.
// glow_gather_cell is the vector form where the machine has one, equal to
// glow_gather_cell_plain to the bit.
void glow_gather_cell(uint16_t* cell, const Pixel32* line, const int32_t* sample_x, uint32_t multiplier,
                      uint32_t black);
void glow_gather_cell_plain(uint16_t* cell, const Pixel32* line, const int32_t* sample_x, uint32_t multiplier,
                            uint32_t black);

// One step of the blur: a box average over 2 radius + 1 cells (radius up to
// kGlowMostRadius) along count cells stride lanes apart, each cell four
// channels (the fourth 0, at most 8 x 255 each), the edge cells standing in
// for those beyond: truncated, in place. glow_box_line is the vector form
// where the machine has one, and equal to glow_box_line_plain to the bit.
void glow_box_line(uint16_t* first, int32_t count, std::ptrdiff_t stride, int32_t radius);
void glow_box_line_plain(uint16_t* first, int32_t count, std::ptrdiff_t stride, int32_t radius);

// The light of pixels first .. first + count - 1 of a row, as the whole
// channel steps to add to each (the fourth byte 0), into light (16-byte
// aligned; first a multiple of eight). centres holds the light (four channels
// in 1/64, 0 .. kMostLight) at the centres of columns cells of cell pixels,
// the first at cell / 2 (cell a multiple of eight, the row at most columns
// cells long); weights is the glow's span_weights for that cell. The light is
// level before the first centre and after the last, and between two centres
// a and b, k pixels past a, it is
//     a + floor((b - a) * floor(j * 256 / cell) / 256), j = k - k % 2
// (pixels share their light in pairs); the vector paths compute it to the bit
// as a 16-bit multiply-high of 2 (b - a) by the weight shifted up by 7.
void glow_light_row(Pixel32* light, int32_t first, int32_t count, const int16_t* centres, int32_t columns,
                    int32_t cell, const int16_t* weights);

} // namespace zarn
