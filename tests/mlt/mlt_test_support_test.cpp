// The harness on a machine where the filter's package is installed: a
// system module folder and data folder that hold a copy of the filter of
// their own. The reader's tests run in a program of their own on such
// folders, made here, and must pass on the build tree's module, leaving
// nothing behind but the folders they use, stale drafts of killed runs
// included.
#include "mlt_test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

using namespace zarn::mlt_test;
namespace fs = std::filesystem;

// A copy of a system folder (links to its entries) with `ours` put in as
// a package would put it.
fs::path installed_copy(const fs::path& folder, const fs::path& system, const std::string& ours) {
    fs::create_directories(folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(system)) {
        fs::create_symlink(entry.path(), folder / entry.path().filename());
    }
    fs::create_directories((folder / ours).parent_path());
    std::ofstream(folder / ours) << "an older zarn filter\n";
    return folder;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(Harness, LeavesOutAnInstalledFilterAndNothingBehind) {
    const fs::path folder = scratch_folder("harness");
    const fs::path work = folder / "work";
    // Named as the system's folder is: the sanitizers leave out the blocks
    // MLT's modules keep by the folder they are loaded from.
    const fs::path modules =
        installed_copy(folder / "system" / "mlt-7", ZARN_MLT_SYSTEM_MODULES, "libmltzarn.so");
    const fs::path data =
        installed_copy(folder / "system_data", ZARN_MLT_SYSTEM_DATA, "zarn/filter_zarn.yml");
    // What a killed run leaves: a draft of a process that is gone (above any pid Linux gives).
    fs::create_directories(work / "modules.draft-4194305" / "x");
    const std::string command = "ZARN_MLT_TEST_WORK=" + work.string() +
                                " ZARN_MLT_TEST_SYSTEM_MODULES=" + modules.string() +
                                " ZARN_MLT_TEST_SYSTEM_DATA=" + data.string() + " " + ZARN_MLT_READER_TEST +
                                " --gtest_filter=Cases/Reads.TheSamplesFFmpegDecodes/mono_22k";
    for (int pass = 0; pass < 2; ++pass) { // made, then found as it should be
        std::string output;
        ASSERT_EQ(run(command, &output), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        EXPECT_EQ(names_in(work), (std::set<std::string>{"data", "modules", "scratch"}));
        EXPECT_EQ(fs::read_symlink(work / "modules" / "libmltzarn.so"), fs::path(ZARN_MLT_MODULE));
        EXPECT_EQ(fs::read_symlink(work / "data" / "zarn"), fs::path(ZARN_MLT_BUILD_DATA) / "zarn");
        EXPECT_EQ(names_in(work / "modules").size(), names_in(modules).size());
    }
#if !defined(__SANITIZE_ADDRESS__) // melt cannot load a module built with AddressSanitizer
    std::string metadata;
    ASSERT_EQ(run("MLT_REPOSITORY=" + (work / "modules").string() + " MLT_DATA=" + (work / "data").string() +
                      " melt -query filter=zarn",
                  &metadata),
              0);
    EXPECT_NE(metadata.find("identifier: opacity"), std::string::npos) << metadata;
#endif
}

} // namespace
