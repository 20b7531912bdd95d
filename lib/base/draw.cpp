#include "base/draw.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace zarn {

namespace {

// Positions are pixel coordinates with 16 fraction bits. They are held in 64
// bits: a frame may be more than 32767 pixels wide or high, and a coordinate
// that large times 65536 no longer fits 32 bits. Wherever the 32-bit value fits,
// the 64-bit one is the same number, so the pixels are the same.
constexpr int32_t kFractionBits = 16;

int64_t to_fixed(int32_t pixel) {
    return static_cast<int64_t>(pixel) * 65536;
}

// One pixel per row from row, moving row_stride pixels per row, starting at
// column xf and moving xf_step per row.
void add_steep(Pixel32* row, std::ptrdiff_t row_stride, int64_t xf, int64_t xf_step, int32_t rows,
               Pixel32 colour) {
    for (int32_t i = 0; i < rows; ++i) {
        Pixel32* pixel = row + (xf >> kFractionBits);
        *pixel = add_saturated(*pixel, colour);
        xf += xf_step;
        row += row_stride;
    }
}

// One pixel per column from x1 to x2, starting at row y1 and moving
// dy / dx rows per column (dy of either sign, |dy| <= dx).
void add_shallow(Pixel32* frame, std::ptrdiff_t width, int32_t x1, int32_t y1, int32_t dx, int32_t dy,
                 Pixel32 colour) {
    const int64_t step = to_fixed(dy) / dx;
    int64_t yf = to_fixed(y1);
    Pixel32* column = frame + x1;
    for (int32_t i = 0; i <= dx; ++i) {
        Pixel32* pixel = column + (yf >> kFractionBits) * width;
        *pixel = add_saturated(*pixel, colour);
        yf += step;
        ++column;
    }
}

bool inside(int32_t x, int32_t y, int32_t width, int32_t height) {
    return x >= 0 && y >= 0 && x < width && y < height;
}

// trunc(value) when it is small enough to be a position in any frame; the
// caller rejects anything else (including NaN) as off the frame.
bool small_whole_part(double value, int32_t& whole) {
    const double truncated = std::trunc(value);
    if (!(truncated > -1073741824.0 && truncated < 1073741824.0)) {
        return false;
    }
    whole = static_cast<int32_t>(truncated);
    return true;
}

} // namespace

void add_line(Pixel32* frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Pixel32 colour, int32_t width,
              int32_t height) {
    // No clipping: a line is drawn whole or not at all, which is what lets the
    // loops below go without per-pixel bounds checks.
    if (!inside(x1, y1, width, height) || !inside(x2, y2, width, height)) {
        return;
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int32_t dx = x2 - x1;
    const int32_t dy = y2 - y1;
    const std::ptrdiff_t stride = width;

    if (dx == 0) {
        const int32_t top = std::min(y1, y2);
        add_steep(frame + top * stride + x1, stride, 0, 0, std::max(y1, y2) - top + 1, colour);
    } else if (dy == 0) {
        Pixel32* row = frame + y1 * stride;
        for (int32_t x = x1; x <= x2; ++x) {
            row[x] = add_saturated(row[x], colour);
        }
    } else if (dy > 0 && dy > dx) {
        const int64_t step = to_fixed(dx) / dy;
        add_steep(frame + y1 * stride, stride, to_fixed(x1), step, dy + 1, colour);
    } else if (dy < 0 && -dy > dx) {
        // Upward steep lines start one column to the right of x1 and walk up
        // from there; step is 0 or negative (truncated toward zero), so
        // subtracting it moves right. Ending in the last column, the final
        // pixel can land on the first pixel of the row below the top end,
        // which still lies inside the frame.
        const int64_t step = to_fixed(dx) / dy;
        add_steep(frame + y1 * stride, -stride, to_fixed(x1 + 1), -step, -dy + 1, colour);
    } else {
        // Shallow, downward or upward; 45 degrees lands here too.
        add_shallow(frame, stride, x1, y1, dx, dy, colour);
    }
}

void put_pixel(Pixel32* frame, int32_t width, int32_t x, int32_t y, RgbTriple colour) {
    const Pixel32 value = (static_cast<Pixel32>(colour.red & 0xffu) << 16) |
                          (static_cast<Pixel32>(colour.green & 0xffu) << 8) | (colour.blue & 0xffu);
    frame[static_cast<std::ptrdiff_t>(y) * width + x] = value;
}

void draw_point_figure(Pixel32* frame, int32_t width, int32_t height, RgbTriple colour, float t1, float t2,
                       float t3, float t4, int32_t count) {
    const float c = static_cast<float>(static_cast<uint32_t>(count));
    int32_t offset_x = 0;
    int32_t offset_y = 0;
    if (!small_whole_part(std::cos(static_cast<double>(c / t3)) * static_cast<double>(t1), offset_x) ||
        !small_whole_part(std::sin(static_cast<double>(c / t4)) * static_cast<double>(t2), offset_y)) {
        return;
    }
    const int32_t x = width / 2 + offset_x;
    const int32_t y = height / 2 + offset_y;
    // Two pixels of margin on every side keep the whole cross inside the frame.
    if (x < 2 || y < 2 || x >= width - 2 || y >= height - 2) {
        return;
    }
    constexpr RgbTriple kWhite{255, 255, 255};
    put_pixel(frame, width, x + 1, y, colour);
    put_pixel(frame, width, x, y + 1, colour);
    put_pixel(frame, width, x + 1, y + 1, kWhite);
    put_pixel(frame, width, x + 2, y + 1, colour);
    put_pixel(frame, width, x + 1, y + 2, colour);
}

} // namespace zarn
