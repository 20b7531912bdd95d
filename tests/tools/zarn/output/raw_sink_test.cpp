// End to end: raw frames, the engine's own bytes, in a .bgra file or on
// standard output.
#include "support/command_harness.hpp"

#include <gtest/gtest.h>

namespace zarn::cli::testing {
namespace {

class RawFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        make_audio(folder / "in.wav", AudioRecipe{44100, 2, 1.0, {"-c:a", "pcm_s16le"}});
    }

    std::vector<uint8_t> render(const std::string& output, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"render", "in.wav", "-o", output, "--size",
                                      "40x30",  "--fps",  "20", "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        const CommandResult run = run_zarn(args, folder.path());
        EXPECT_EQ(run.status, 0) << run.err;
        return output == "-" ? std::vector<uint8_t>(run.out.begin(), run.out.end())
                             : read_bytes(folder / output);
    }

    ScratchFolder folder;
};

TEST_F(RawFrames, AreReproducibleForASeedAndChangeWithIt) {
    const std::vector<uint8_t> first = render("a.bgra", {"--seed", "7"});
    const std::vector<uint8_t> again = render("b.bgra", {"--seed", "7"});
    const std::vector<uint8_t> other = render("c.bgra", {"--seed", "8"});
    // 1 s at 20 fps: 20 frames of 40 x 30 pixels of 4 bytes.
    ASSERT_EQ(first.size(), 20u * 40 * 30 * 4);
    EXPECT_TRUE(first == again);
    ASSERT_EQ(other.size(), first.size());
    EXPECT_FALSE(first == other);
}

TEST_F(RawFrames, OnStandardOutputAreTheFilesBytes) {
    const std::vector<uint8_t> file = render("a.bgra");
    const std::vector<uint8_t> piped = render("-");
    EXPECT_TRUE(file == piped);
    // The default seed is the documented 1.
    EXPECT_TRUE(render("b.bgra", {"--seed", "1"}) == file);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.bgra", "b.bgra", "in.wav"}));
}

} // namespace
} // namespace zarn::cli::testing
