// End to end: PNG stills and numbered PNG pictures, compared with the raw
// frames of the same render.
#include "support/command_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace zarn::cli::testing {
namespace {

constexpr size_t width = 33; // odd sizes are fine for pictures
constexpr size_t height = 21;

// Each test first renders the whole sound to raw frames, which then serve as the reference for the
// pictures made from the same file with the same size and rate.
class PngPictures : public ::testing::Test {
  protected:
    void SetUp() override {
        make_audio(folder / "in.flac", AudioRecipe{48000, 2, 1.5, {"-c:a", "flac"}});
        raw = render("all.bgra");
        // 15 frames of 33 x 21 pixels of 4 bytes are 41,580 bytes. The size must be right before
        // single frames are picked out of the buffer.
        ASSERT_EQ(raw.size(), frames * width * height * 4);
    }

    // Returns the bytes only for a .bgra output. For pictures the result is empty, and the caller
    // reads the files through expect_frame.
    std::vector<uint8_t> render(const std::string& output, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"render", "in.flac", "-o", output, "--size",
                                      "33x21",  "--fps",   "10", "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        const CommandResult run = run_zarn(args, folder.path());
        EXPECT_EQ(run.status, 0) << run.err;
        return output.ends_with(".bgra") ? read_bytes(folder / output) : std::vector<uint8_t>();
    }

    void expect_frame(const std::string& file, int64_t frame) {
        const Picture picture = read_png(folder / file);
        EXPECT_EQ(picture.width, width);
        EXPECT_EQ(picture.height, height);
        // PNG loses nothing, so the colours must match exactly; the raw frame is first brought to
        // the picture's RGB form.
        EXPECT_TRUE(picture.rgb == rgb_of_raw_frame(raw, width * height, frame))
            << file << " is not frame " << frame;
    }

    static constexpr size_t frames = 15; // 1.5 s at 10 fps
    ScratchFolder folder;
    std::vector<uint8_t> raw;
};

TEST_F(PngPictures, StillIsTheLastFrameOrTheOneShownAtTheAskedTime) {
    // Without --at the still is the last of the 15 frames, number 14.
    render("last.png");
    expect_frame("last.png", 14);
    // Frame k is on screen from k / fps to (k + 1) / fps: 0.79 s shows frame 7, 0.8 s frame 8.
    render("early.png", {"--at", "0.79"});
    expect_frame("early.png", 7);
    render("on_time.png", {"--at", "0.8"});
    expect_frame("on_time.png", 8);
    render("first.png", {"--at", "0"});
    expect_frame("first.png", 0);
}

TEST_F(PngPictures, PatternWritesEveryFrameNumberedFromZeroInFoldersMadeForIt) {
    render("frames/run/f%03d.png");
    std::vector<std::string> expected;
    for (size_t frame = 0; frame < frames; ++frame) {
        // A name such as "f007.png" takes 9 bytes with its closing zero, well within the 16.
        char name[16];
        std::snprintf(name, sizeof name, "f%03zu.png", frame);
        expected.push_back(name);
        expect_frame(std::string("frames/run/") + name, static_cast<int64_t>(frame));
    }
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "frames/run")) {
        written.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order. The expected names are already sorted because
    // their numbers all have three digits, and comparing the full lists also rules out extra
    // files.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
}

} // namespace
} // namespace zarn::cli::testing
