// A line routine that draws nothing and remembers every call, so tests can see
// which segments an effect sends, into which frame and in which colour.
#pragma once

#include "base/types.hpp"

#include <cstdint>
#include <vector>

namespace zarn::test {

struct LineCall {
    Pixel32* frame;
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    Pixel32 colour;
    int32_t width;
    int32_t height;
};

inline std::vector<LineCall>& recorded_lines() {
    static std::vector<LineCall> lines;
    return lines;
}

inline void record_line(Pixel32* frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Pixel32 colour,
                        int32_t width, int32_t height) {
    recorded_lines().push_back({frame, x1, y1, x2, y2, colour, width, height});
}

} // namespace zarn::test
