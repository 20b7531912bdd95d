// Drawing primitives: saturating lines, single pixels and point figures.
#pragma once

#include "base/types.hpp"

#include <cstdint>

namespace zarn {

// Adds colour byte by byte (saturating at 255) along the line from (x1, y1) to
// (x2, y2). Draws nothing unless both end points lie inside the frame. This is
// the engine's line_routine.
void add_line(Pixel32* frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Pixel32 colour, int32_t width,
              int32_t height);

// The shape of add_line, for the engine's replaceable line_routine.
using LineRoutine = void (*)(Pixel32* frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Pixel32 colour,
                             int32_t width, int32_t height);

// Overwrites the pixel (x, y), which must lie inside the frame, with the low
// bytes of colour; the alpha byte becomes 0.
void put_pixel(Pixel32* frame, int32_t width, int32_t x, int32_t y, RgbTriple colour);

// Draws the five-pixel cross of a point figure at its place on the ellipse
// with half-axes t1, t2 around the frame centre; count / t3 and count / t4 are
// the angles on the two axes.
void draw_point_figure(Pixel32* frame, int32_t width, int32_t height, RgbTriple colour, float t1, float t2,
                       float t3, float t4, int32_t count);

// Each byte of pixel plus the same byte of colour, limited to 255.
inline Pixel32 add_saturated(Pixel32 pixel, Pixel32 colour) {
    // Add the low seven bits of every byte apart, so no carry crosses into the
    // next byte, then put the top bits back and fill every byte that carried out.
    const uint32_t low = (pixel & 0x7f7f7f7fu) + (colour & 0x7f7f7f7fu);
    const uint32_t sum = low ^ ((pixel ^ colour) & 0x80808080u);
    const uint32_t carry = ((pixel & colour) | ((pixel | colour) & low)) & 0x80808080u;
    return sum | ((carry >> 7) * 0xffu);
}

// Every colour byte of pixel lowered by steps, down to 0 and no further; the
// fourth byte kept.
inline Pixel32 lower_saturated(Pixel32 pixel, uint32_t steps) {
    Pixel32 out = pixel & 0xff000000u;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        const uint32_t channel = (pixel >> shift) & 0xffu;
        out |= (channel > steps ? channel - steps : 0u) << shift;
    }
    return out;
}

// A float coordinate truncated toward zero for the line routine. A value no
// int32 can hold (or NaN) would make the conversion undefined; it becomes -1,
// which the line routine rejects like any other point outside the frame.
inline int32_t line_coordinate(float value) {
    if (value > -2147483648.0f && value < 2147483648.0f) {
        return static_cast<int32_t>(value);
    }
    return -1;
}

} // namespace zarn
