// A run of the embedding library on synthetic music, as an embedder would do
// it, with a few frames written as PNG files into the build directory so a
// person can look at the picture.
#include "music_signal.hpp"
#include "picture.hpp"
#include "zarn/zarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using zarn::test::changed_pixels;
using zarn::test::lit_pixels;
using zarn::test::png_size;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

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
            ASSERT_TRUE(zarn::test::write_png(path, frame, kWidth, kHeight)) << path;
            EXPECT_EQ(png_size(path), (std::pair<uint32_t, uint32_t>{kWidth, kHeight})) << path;
        }
    }
    zarn_destroy(engine);

    EXPECT_GE(lit_pixels(frame), kPixels / 50) << "the picture is (nearly) black";
    EXPECT_GE(changed_pixels(frame, earlier), kPixels / 50) << "the picture stands still";
}

} // namespace
