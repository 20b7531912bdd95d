// The settings the frame update hands to the zoom filter.
#pragma once

#include <cstdint>

namespace zarn {

enum class ZoomMode : int8_t {
    Plain = 0,
    Ripple = 1,
    Sphere = 2,
    Pinch = 3,
    Bulge = 4,
    FlatA = 5,
    FlatB = 6,
    FlatC = 7,
    FlatD = 8,
    Road = 9,
};

struct ZoomSettings {
    int32_t zoom_speed; // 128 is the middle: the field uses (zoom_speed - 128) / 128
    int32_t centre_x;
    int32_t centre_y;
    int8_t reversed;
    int8_t zoom_mode; // a ZoomMode code; other values behave like Plain
    int32_t h_plane;
    int32_t v_plane;
    int32_t wave;
    uint8_t noise;
};

} // namespace zarn
