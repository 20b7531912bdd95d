// A run of the embedding library on synthetic music, as an embedder would do
// it, with a few frames written as PNG files into the build directory so a
// person can look at the picture.
#include "music_signal.hpp"
#include "zarn/zarn.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

bool write_png(const std::string& path, const std::vector<uint32_t>& frame) {
    std::vector<uint8_t> rgb(kPixels * 3);
    for (std::size_t i = 0; i < kPixels; ++i) {
        rgb[i * 3 + 0] = static_cast<uint8_t>(frame[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(frame[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(frame[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// The size stored in a PNG file, or 0 x 0 when it cannot be read.
std::pair<uint32_t, uint32_t> png_size(const std::string& path) {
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
std::size_t lit_pixels(const std::vector<uint32_t>& frame) {
    return static_cast<std::size_t>(std::count_if(frame.begin(), frame.end(), [](uint32_t p) {
        return ((p >> 16) & 0xFF) > 24 || ((p >> 8) & 0xFF) > 24 || (p & 0xFF) > 24;
    }));
}

std::size_t changed_pixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i < kPixels; ++i) {
        changed += ((a[i] ^ b[i]) & 0x00FFFFFFu) != 0 ? 1 : 0;
    }
    return changed;
}

// After a few hundred frames of beats the picture has light in it and keeps
// moving; the frames are left behind as zarn_frame_NNN.png.
TEST(PngFrames, MusicGivesALivelyPicture) {
    zarn_engine* engine = zarn_create(kWidth, kHeight, 2024);
    ASSERT_NE(engine, nullptr);
    zarn::test::MusicSignal music;
    std::vector<uint32_t> frame(kPixels);
    std::vector<uint32_t> earlier(kPixels);
    const int32_t snapshots[] = {60, 150, 250, 300, 400};
    for (int32_t f = 1; f <= 400; ++f) {
        ASSERT_EQ(zarn_render(engine, music.frame(f), 2, 512, 0, frame.data()), 0) << "frame " << f;
        if (f == 390) {
            earlier = frame;
        }
        if (std::find(std::begin(snapshots), std::end(snapshots), f) != std::end(snapshots)) {
            char name[32];
            std::snprintf(name, sizeof name, "/zarn_frame_%03d.png", f);
            const std::string path = std::string(ZARN_PNG_DIR) + name;
            ASSERT_TRUE(write_png(path, frame)) << path;
            EXPECT_EQ(png_size(path), (std::pair<uint32_t, uint32_t>{kWidth, kHeight})) << path;
        }
    }
    zarn_destroy(engine);

    EXPECT_GE(lit_pixels(frame), kPixels / 50) << "the picture is (nearly) black";
    EXPECT_GE(changed_pixels(frame, earlier), kPixels / 50) << "the picture stands still";
}

} // namespace
