/*
 * Checks on a real disk that CreatedFolders makes the missing part of a path and that its
 * destructor takes the same folders back, unless keep was called or a folder has gained a file.
 * The first two tests hold the object in an inner scope, so its destructor has run before the disk
 * is looked at. The last test makes the constructor fail, which must throw and leave the disk as
 * it was.
 */
#include "output/created_folders.hpp"

#include "common/command_error.hpp"
#include "support/command_harness.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace zarn::cli {
namespace {

using testing::ScratchFolder;

TEST(CreatedFolders, MakesTheMissingFoldersAndTakesBackOnlyThose) {
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "kept");
    {
        const CreatedFolders folders(scratch / "kept/a/b");
        EXPECT_TRUE(std::filesystem::is_directory(scratch / "kept/a/b"));
        // The outer folder comes first, and "kept" is not listed because it was there already.
        EXPECT_EQ(folders.created(),
                  (std::vector<std::filesystem::path>{scratch / "kept/a", scratch / "kept/a/b"}));
    }
    // The folder that was there before stays, empty as it is.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"kept"});
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "kept"));
}

TEST(CreatedFolders, KeepLeavesThemAndAFolderWithFilesIsNeverRemoved) {
    ScratchFolder scratch;
    {
        CreatedFolders folders(scratch / "made");
        folders.keep();
    }
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "made"));
    {
        const CreatedFolders folders(scratch / "x/y");
        // The file goes into x after both folders were made, so the destructor can remove y but
        // then finds x not empty.
        std::FILE* file = std::fopen((scratch / "x/note.txt").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    // y is gone; x, which holds a file put there meanwhile, stays.
    EXPECT_TRUE(std::filesystem::exists(scratch / "x/note.txt"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "x/y"));
}

TEST(CreatedFolders, AFolderThatCannotBeMadeIsAFailureThatLeavesNothing) {
    ScratchFolder scratch;
    std::FILE* file = std::fopen((scratch / "plain").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    struct Case {
        std::filesystem::path folder;
        std::string message;
    };
    // The second fails only after its first folder was made.
    const std::string too_long(300, 'n');
    // "plain" is a file, so nothing can be made inside it. A name of 300 characters is over the
    // usual limit of 255 bytes, but its parent "new" can be made first.
    for (const Case& c :
         {Case{scratch / "plain/x",
               "cannot create the folder '" + (scratch / "plain/x").string() + "': Not a directory"},
          Case{scratch / "new" / too_long, "File name too long"}}) {
        try {
            const CreatedFolders folders(c.folder);
            ADD_FAILURE() << c.folder << " was made";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.status(), ExitStatus::failure);
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        // The object was never fully built, so "new" has to be gone by the time the constructor's
        // exception arrives here.
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{"plain"});
    }
}

} // namespace
} // namespace zarn::cli
