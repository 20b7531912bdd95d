// Helpers for tests that look at whole pictures: writing a frame as a PNG file
// for a person to look at, and simple measures of whether a picture lives.
#pragma once

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zarn::test {

inline bool write_png(const std::string& path, const std::vector<uint32_t>& frame, uint32_t width,
                      uint32_t height) {
    std::vector<uint8_t> rgb(frame.size() * 3);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        rgb[i * 3 + 0] = static_cast<uint8_t>(frame[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(frame[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(frame[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// The size stored in a PNG file, or 0 x 0 when it cannot be read.
inline std::pair<uint32_t, uint32_t> png_size(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return {0, 0};
    }
    const std::pair<uint32_t, uint32_t> size{image.width, image.height};
    png_image_free(&image);
    return size;
}

// Pixels with some light in them: any channel above a faint glow.
inline std::size_t lit_pixels(const std::vector<uint32_t>& frame) {
    return static_cast<std::size_t>(std::count_if(frame.begin(), frame.end(), [](uint32_t p) {
        return ((p >> 16) & 0xFF) > 24 || ((p >> 8) & 0xFF) > 24 || (p & 0xFF) > 24;
    }));
}

// Pixels washed out to near white.
inline std::size_t white_pixels(const std::vector<uint32_t>& frame) {
    return static_cast<std::size_t>(std::count_if(frame.begin(), frame.end(), [](uint32_t p) {
        return ((p >> 16) & 0xFF) > 240 && ((p >> 8) & 0xFF) > 240 && (p & 0xFF) > 240;
    }));
}

inline std::size_t changed_pixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        changed += ((a[i] ^ b[i]) & 0x00FFFFFFu) != 0 ? 1 : 0;
    }
    return changed;
}

} // namespace zarn::test
