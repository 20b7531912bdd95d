#include "output/output_target.hpp"

#include "common/command_error.hpp"

#include <gtest/gtest.h>

namespace zarn::cli {
namespace {

TEST(ClassifyOutput, DecidesByExtensionWhateverItsCase) {
    struct Case {
        const char* path;
        OutputKind kind;
    };
    for (const Case c :
         {Case{"a.mp4", OutputKind::mp4}, Case{"dir.x/A.MP4", OutputKind::mp4},
          Case{"a.mkv", OutputKind::mkv}, Case{"a.webm", OutputKind::webm},
          Case{"a.png", OutputKind::png_still}, Case{"frames/%06d.png", OutputKind::png_pattern},
          Case{"f%d.PNG", OutputKind::png_pattern}, Case{"a.bgra", OutputKind::raw_file},
          Case{"-", OutputKind::raw_stdout}, Case{"100%.mp4", OutputKind::mp4},
          Case{"50%%d.png", OutputKind::png_still}}) {
        EXPECT_EQ(classify_output(c.path).kind, c.kind) << c.path;
    }
    EXPECT_TRUE(is_video(OutputKind::webm));
    EXPECT_FALSE(needs_even_size(OutputKind::png_still));
}

TEST(ClassifyOutput, RefusesWhatItCannotWrite) {
    for (const char* path :
         {"a.avi", "a", "", "folder/", "a.mp4.tmp", "%d.jpg", "a%d%d.png", "run%d/f.png"}) {
        try {
            classify_output(path);
            ADD_FAILURE() << path << " was accepted";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.status(), ExitStatus::usage) << path;
        }
    }
}

TEST(FrameFileName, NumbersTheOneConversionAndKeepsOtherPercentSigns) {
    EXPECT_EQ(frame_file_name("frames/%06d.png", 42), "frames/000042.png");
    EXPECT_EQ(frame_file_name("f%d.png", 1234567), "f1234567.png");
    EXPECT_EQ(frame_file_name("f%3d.png", 7), "f  7.png");
    EXPECT_EQ(frame_file_name("100%%/f%02d.png", 3), "100%/f03.png");
    EXPECT_EQ(frame_file_name("50%/%04d%%.png", 12), "50%/0012%.png");
}

} // namespace
} // namespace zarn::cli
