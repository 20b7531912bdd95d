// Basic value types shared by the whole engine.
#pragma once

#include <cstdint>

namespace zarn {

// One pixel: bytes in memory order blue, green, red, alpha; as a value red sits
// in bits 16..23, green in 8..15, blue in 0..7.
using Pixel32 = uint32_t;

// A colour as three 16-bit channels, of which only the low byte is used.
struct RgbTriple {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

inline constexpr int32_t kSampleWindow = 512;

// One frame of audio: 512 signed 16-bit samples of channel 0, then of channel 1.
struct SampleFrame {
    int16_t samples[2][kSampleWindow];
};

// A point in frame pixels: column, then row.
struct FramePoint {
    int32_t x;
    int32_t y;
};

} // namespace zarn
