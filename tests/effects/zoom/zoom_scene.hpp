// Random frames and fields for checking the zoom renderers against each other:
// shared by the native tests and the browser build's check of its own vector
// path (faces/web/tests/vector_paths_check.cpp).
#pragma once

#include "effects/zoom/zoom_types.hpp"

#include <climits>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace zarn::test {

// Positions of every kind the renderer must tell apart: well inside, on the
// last column or row (black), just below zero or just beyond the limit, far
// out, and now and then beyond +-2^30 (which the vector code hands to the
// plain one, so only a few, or no block would take the vector path).
inline int32_t random_position(std::mt19937& random, uint32_t size) {
    const auto limit = static_cast<int32_t>((size - 1) * 16);
    const uint32_t kind = random() % 100;
    if (kind < 10) {
        return limit + static_cast<int32_t>(random() % 16); // last column or row
    }
    if (kind < 20) {
        return limit - 1 - static_cast<int32_t>(random() % 16); // the last ones inside
    }
    if (kind < 30) {
        return -1 - static_cast<int32_t>(random() % 32);
    }
    if (kind < 38) {
        return static_cast<int32_t>(random() % 4000000) - 2000000;
    }
    if (kind < 39) {
        return random() % 2 == 0 ? INT32_MIN + static_cast<int32_t>(random() % 8)
                                 : INT32_MAX - static_cast<int32_t>(random() % 8);
    }
    if (kind < 40) {
        return static_cast<int32_t>(random()); // anything at all
    }
    return static_cast<int32_t>(random() % (size * 16));
}

// The difference of a close pair: mostly a few pixels, now and then just
// either side of +-2^15, where the vector code's 32-bit blend stops being
// exact at the largest transitions.
inline int32_t close_offset(std::mt19937& random) {
    if (random() % 16 == 0) {
        const int32_t size = 32768 + static_cast<int32_t>(random() % 5) - 2;
        return random() % 2 == 0 ? size : -size;
    }
    return static_cast<int32_t>(random() % 257) - 128;
}

struct Scene {
    uint32_t width;
    uint32_t height;
    std::vector<FieldEntry> from;
    std::vector<FieldEntry> to;
    std::vector<Pixel32> source;
    std::vector<Pixel32> destination;
};

// Random frames and fields. One pair in far_one_in goes anywhere (0: none);
// the others stay close to each other, as fields in a transition do, which
// lets whole vector blocks take the 32-bit blend.
inline Scene random_scene(std::mt19937& random, uint32_t width, uint32_t height, uint32_t far_one_in = 4) {
    Scene scene{width, height, {}, {}, {}, {}};
    const std::size_t count = static_cast<std::size_t>(width) * height;
    for (std::size_t p = 0; p < count; ++p) {
        FieldEntry from{random_position(random, width), random_position(random, height)};
        FieldEntry to = from;
        if (far_one_in != 0 && random() % far_one_in == 0) {
            to = {random_position(random, width), random_position(random, height)};
        } else {
            to.x = static_cast<int32_t>(static_cast<int64_t>(from.x) + close_offset(random));
            to.y = static_cast<int32_t>(static_cast<int64_t>(from.y) + close_offset(random));
            // Either end may be the one in the frame: a wrong blend near
            // transition 0 or near 65536 then lands inside where the right
            // one does not, or the other way round.
            if (random() % 2 == 0) {
                std::swap(from, to);
            }
        }
        scene.from.push_back(from);
        scene.to.push_back(to);
        scene.source.push_back(static_cast<Pixel32>(random()));
        scene.destination.push_back(static_cast<Pixel32>(random()));
    }
    return scene;
}

} // namespace zarn::test
