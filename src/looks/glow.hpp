// A glow around what the picture shows: the light of the frame going out,
// gathered on a coarse grid, blurred wide and added back on top of it, as a
// lens blooms around bright things. A picture of thin lines and sparks on
// black, which the engine draws for long stretches, then reads as light
// rather than as a dark screen; a full picture only gets softer.
//
// The glow is gathered from each frame as it goes out and shown on the next
// one, a frame later: the rows are gathered and lit in the one pass that
// writes them (an OutputFinish), so the look reads and writes every pixel
// only once. Everything is integer arithmetic, the same on every machine and
// for every number of threads: each thread gathers only cells whose sample
// row it writes, and lights only its own rows.
#pragma once

#include "base/output_finish.hpp"
#include "base/types.hpp"

#include <array>
#include <cstdint>
#include <memory>

namespace zarn {

// The most cells along a side: the cell is the smallest square, a whole
// number of eight pixels, that keeps both sides within it.
inline constexpr int32_t kGlowCells = 128;

struct GlowGrid {
    // Four channels a cell (blue, green, red, and a fourth kept 0), row by row.
    // gathered: the sum of the cell's eight samples in the last frame out;
    // light: what the frame going out gets at the cell's centre, in 1/256.
    std::array<uint16_t, kGlowCells * kGlowCells * 4> gathered{};
    std::array<uint16_t, kGlowCells * kGlowCells * 4> light{};
};

struct Glow {
    std::unique_ptr<GlowGrid> grid; // allocated when a look with a glow is chosen
    int32_t width = 0, height = 0;  // the frame the grid was laid out for
    int32_t cell = 1;               // pixels along a cell's side
    int32_t columns = 0, rows = 0;
    bool gathered = false; // a frame has been gathered since the layout
    bool lit = false;      // light holds a glow for the frame going out
};

// Makes the grid, once; false when memory runs out.
bool glow_allocate(Glow& glow);

// Before a frame of width x height: lays the grid out afresh for a new size,
// and turns what the last frame gathered into this frame's light, blurred
// over radius cells and scaled by gain (in 1/256; 0: no glow).
void glow_prepare(Glow& glow, int32_t width, int32_t height, int32_t radius, uint32_t gain);

// The finish that gathers and lights the rows as the engine writes them; its
// context is the glow.
OutputFinish glow_finish(Glow& glow);

// Adds a glow that moves evenly from value to value + (count - 1) * step
// (four 16-bit channels in 1/256, wrapping as 16-bit numbers) onto count
// pixels, each channel saturating at 255. The vector and plain paths agree
// to the bit: both take pixel k's glow as value + k * step modulo 2^16.
void glow_add_span(Pixel32* pixels, int32_t count, const std::array<uint16_t, 4>& value,
                   const std::array<uint16_t, 4>& step);

} // namespace zarn
