// A build without a window (ZARN_COMMAND_WINDOW=OFF): the window commands are
// refused in one line, --help does not offer them, and the command does not
// load SDL at all.
#include "support/command_harness.hpp"

#include <gtest/gtest.h>

namespace zarn::cli::testing {
namespace {

// A bare "play" lacks its file and still gets the window message, so the refusal must come before
// the arguments are checked. No command may leave a file behind.
TEST(NoWindow, WindowCommandsSayInOneLineThatTheBuildHasNone) {
    const ScratchFolder folder;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"play", "song.wav"},
                                               {"play"},
                                               {"live", "--device", "Monitor", "--size", "64x48"},
                                               {"devices"}}) {
        const CommandResult run = run_zarn(args, folder.path());
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_TRUE(run.err.starts_with("zarn: error: zarn " + args[0] + " needs a window")) << run.err;
        // The first line break must be the last character, which means exactly one line. An empty
        // text would satisfy this comparison, but it fails the check above.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_TRUE(folder.entries().empty());
    }
}

TEST(NoWindow, HelpOffersOnlyWhatTheBuildCanDo) {
    const ScratchFolder folder;
    const CommandResult help = run_zarn({"--help"}, folder.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("render"), std::string::npos) << help.out;
    for (const char* command : {"play", "live", "devices"}) {
        // The line break, the two spaces and the space after the name match a command's entry in
        // the list, so the same word inside a sentence of the help does not count.
        EXPECT_EQ(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << help.out;
    }
}

TEST(NoWindow, TheCommandLoadsNoSdl) {
    const ScratchFolder folder;
    const CommandResult libraries = run_program(LDD_PROGRAM, {ZARN_COMMAND}, folder.path());
    ASSERT_EQ(libraries.status, 0) << libraries.err;
    // Finding libzarn shows that the output really lists the command's libraries; only then does
    // the absence of libSDL mean anything.
    EXPECT_NE(libraries.out.find("libzarn"), std::string::npos) << libraries.out;
    EXPECT_EQ(libraries.out.find("libSDL"), std::string::npos) << libraries.out;
}

} // namespace
} // namespace zarn::cli::testing
