/*
 * Reduces a frame to a small grid of brightness bytes. Allocation comes first, then laying out for
 * the frame's size, then taking, band by band. Bands can be taken in parallel, since each writes
 * only its own grid rows, but not while the grid is being laid out.
 */
#include "looks/luma_samples.hpp"

#include <algorithm>
#include <cstddef>
#include <new>

namespace zarn {

namespace {

int32_t step_for(int32_t side) {
    // Rounded up, so that no side yields more than kMostSampleSide places: 5000 gives a step of 10
    // and 500 places.
    return std::max(kSampleStep, (side + kMostSampleSide - 1) / kMostSampleSide);
}

// The count of sampled places from first on, step apart, below side.
int32_t places(int32_t first, int32_t step, int32_t side) {
    return side > first ? (side - first + step - 1) / step : 0;
}

} // namespace

bool luma_samples_allocate(LumaSamples& samples) {
    if (samples.luma == nullptr) {
        samples.luma.reset(new (std::nothrow) uint8_t[std::size_t{kMostSampleSide} * kMostSampleSide]);
    }
    return samples.luma != nullptr;
}

void luma_samples_lay_out(LumaSamples& samples, int32_t width, int32_t height) {
    if (width == samples.width && height == samples.height) {
        return;
    }
    samples.width = width;
    samples.height = height;
    samples.step_x = step_for(width);
    samples.step_y = step_for(height);
    // Half of what whole steps leave over goes before the first sample: 1920 at step 8 runs from 3
    // to 1915.
    samples.first_x = (width - 1) % samples.step_x / 2;
    samples.first_y = (height - 1) % samples.step_y / 2;
    samples.columns = places(samples.first_x, samples.step_x, width);
    samples.rows = places(samples.first_y, samples.step_y, height);
    if (samples.luma != nullptr) {
        // Otherwise values from the old layout would linger in rows not yet taken.
        std::fill_n(samples.luma.get(), std::size_t{kMostSampleSide} * kMostSampleSide, uint8_t{0});
    }
}

void luma_samples_take(LumaSamples& samples, const Pixel32* frame, int32_t width, int32_t first_row,
                       int32_t end_row) {
    if (samples.luma == nullptr || width != samples.width) {
        return;
    }
    // The first sampled row at or after first_row.
    int32_t row =
        first_row > samples.first_y ? (first_row - samples.first_y + samples.step_y - 1) / samples.step_y : 0;
    for (; row < samples.rows; ++row) {
        const int32_t y = samples.first_y + row * samples.step_y;
        if (y >= end_row) {
            break;
        }
        const Pixel32* line = frame + static_cast<std::ptrdiff_t>(y) * width;
        // Grid rows start kMostSampleSide bytes apart, however few columns are in use.
        uint8_t* luma = samples.luma.get() + static_cast<std::size_t>(row) * kMostSampleSide;
        int32_t x = samples.first_x;
        for (int32_t column = 0; column < samples.columns; ++column, x += samples.step_x) {
            luma[column] = static_cast<uint8_t>(pixel_luma(line[x]));
        }
    }
}

} // namespace zarn
