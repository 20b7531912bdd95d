/*
 * Tests how the look argument is resolved and how the looks are listed. Most cases write a small
 * look file in a scratch folder, pass its path to choose_look, and compare the look and settings
 * it returns, or the location and message of the CommandError it throws. The listing is printed to
 * a temporary file and read back line by line.
 */
#include "common/look_choice.hpp"

#include "common/command_error.hpp"
#include "support/command_harness.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace zarn::cli {
namespace {

using testing::ScratchFolder;

// The unnamed stream is destroyed at the end of its statement, so the text is flushed and the file
// closed before the path is returned. An existing file of that name is replaced.
std::string write_file(const ScratchFolder& folder, const std::string& name, const std::string& text) {
    const std::string path = (folder / name).string();
    std::ofstream(path) << text;
    return path;
}

// The error choose_look throws: its location ("" for none) and message.
std::pair<std::string, std::string> refusal(const std::string& word) {
    // Every refusal must carry the usage status. If nothing is thrown, the failure is recorded and
    // an empty pair returned, so the caller's own checks still run.
    try {
        choose_look(word);
    } catch (const CommandError& error) {
        EXPECT_EQ(error.status(), ExitStatus::usage) << word;
        return {error.location(), error.what()};
    }
    ADD_FAILURE() << word << " was taken";
    return {};
}

TEST(ChooseLook, ANameIsALookBeforeItIsAFile) {
    ScratchFolder folder;
    // A file that happens to bear a look's name does not hide the look.
    const std::string file = write_file(folder, "calm", "look = lively\n");
    const std::filesystem::path before = std::filesystem::current_path();
    // The bare word "calm" can only clash with the file when the working folder holds it. That
    // folder belongs to the whole process, so it is put back before the checks.
    std::filesystem::current_path(folder.path());
    const LookChoice named = choose_look("calm");
    std::filesystem::current_path(before);
    EXPECT_EQ(named.look, "calm");
    EXPECT_TRUE(named.settings.empty());
    // The same file given by its full path is read, and yields the look written inside it.
    EXPECT_EQ(choose_look(file).look, "lively");
}

TEST(ChooseLook, AFileGivesItsLookAndItsParametersInOrder) {
    ScratchFolder folder;
    const std::string file = write_file(folder, "mine.look",
                                        "# for the party\n"
                                        "\n"
                                        "  look = calm   # softer\n"
                                        "Bright Flash/Flash Intensity=120\r\n"
                                        "Particule System/FX Mode = 0\n");
    const LookChoice choice = choose_look(file);
    EXPECT_EQ(choice.look, "calm");
    // Stops the test here on a wrong count, since the lines below index the settings.
    ASSERT_EQ(choice.settings.size(), 2u);
    // The carriage return of a Windows line ending must not become part of the value.
    EXPECT_EQ(choice.settings[0].text, "Bright Flash/Flash Intensity=120");
    EXPECT_EQ(choice.settings[0].location, file + ":4");
    EXPECT_EQ(choice.settings[1].text, "Particule System/FX Mode=0");
    EXPECT_EQ(choice.settings[1].location, file + ":5");
    // --set comes after the file, so it overrides it.
    const std::vector<ParamSetting> all = choice.settings_then({"Bright Flash/Flash Intensity=80"});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].text, "Bright Flash/Flash Intensity=80");
    // A setting from the command line has no file and line to point to, so its location is empty.
    EXPECT_EQ(all[2].location, "");
    // Without a look line the file starts from the default look.
    EXPECT_EQ(choose_look(write_file(folder, "plain.look", "Bright Flash/Flash Intensity = 1\n")).look,
              ZARN_DEFAULT_LOOK);
}

// One faulty look file, the line the error must point to, counted from 1, and the words it must
// contain.
struct FileError {
    const char* text;
    int line;
    const char* message; // part of it
};

TEST(ChooseLook, EveryProblemOfAFileIsRefusedAtItsLine) {
    const FileError cases[] = {
        {"look = calm\nbrighter\n", 2, "'brighter' has no '=': expected look = NAME or GROUP/NAME = VALUE"},
        {"colour = red\n", 1, "unknown key 'colour': expected look or a parameter as GROUP/NAME"},
        {"# mine\nlook = vivid\n", 2, "unknown look 'vivid': the looks are exact, balanced"},
        {"look = mine.look\n", 1, "unknown look 'mine.look'"}, // a file does not name another
        {"look =\n", 1, "unknown look ''"},
        {"\n\nBright Flash/Glow = 3\n", 3, "unknown parameter 'Bright Flash/Glow' (zarn params lists them)"},
        {"Sound/Sound Volume = 0.5\n", 1, "the parameter 'Sound/Sound Volume' is read-only"},
        {"Bright Flash/Screen Brightness = bright\n", 1, "'bright' is not a float value"},
        {"Bright Flash/Screen Brightness = 301\n", 1, "the value is outside the range 0 .. 300"},
        {"Particule System/FX Mode = 9\n", 1, "the value is outside the range 0 .. 8"},
    };
    ScratchFolder folder;
    for (const FileError& c : cases) {
        // The same name is reused, and each write truncates the file, so a case sees only its own
        // text.
        const std::string file = write_file(folder, "mine.look", c.text);
        const auto [location, message] = refusal(file);
        EXPECT_EQ(location, file + ":" + std::to_string(c.line)) << c.text;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.text << " gave " << message;
    }
}

TEST(ChooseLook, ANameThatIsNeitherALookNorAFileNamesTheLooks) {
    const auto [location, message] = refusal("vivid");
    EXPECT_EQ(location, "");
    // Walks the looks the library reports, so a look added there must appear in the message too.
    for (int32_t index = 0; index < zarn_look_count(); ++index) {
        EXPECT_NE(message.find(zarn_look_name(index)), std::string::npos) << message;
    }
    EXPECT_TRUE(message.starts_with("--look 'vivid': no look or look file by that name")) << message;
    EXPECT_NE(message.find("(zarn looks describes them)"), std::string::npos) << message;

    ScratchFolder folder;
    // A folder exists as a path but cannot be read as a look file, so it gets a message of its
    // own.
    EXPECT_NE(refusal(folder.path().string()).second.find("is a folder, not a look file"), std::string::npos);
    if (geteuid() != 0) { // permissions do not hold back the superuser
        const std::string locked = write_file(folder, "locked.look", "look = calm\n");
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        EXPECT_NE(
            refusal(locked).second.find("cannot read the look file '" + locked + "': Permission denied"),
            std::string::npos);
    }
}

TEST(PrintLooks, GivesEachLooksNameAndSummaryAndMarksTheDefault) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    print_looks(out);
    // A stream that was written to must be repositioned before it is read.
    std::rewind(out);
    char line[512];
    for (int32_t index = 0; index < zarn_look_count(); ++index) {
        ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
        const std::string text = line;
        const std::string name = zarn_look_name(index);
        EXPECT_TRUE(text.starts_with(name + " ")) << text;
        EXPECT_NE(text.find(zarn_look_summary(index)), std::string::npos) << text;
        // Compares two truths, so the test fails both when the default look lacks the mark and
        // when another look bears it.
        EXPECT_EQ(text.ends_with(" (default)\n"), name == ZARN_DEFAULT_LOOK) << text;
    }
    // Nothing may follow the last look: one line each, in index order.
    EXPECT_EQ(std::fgets(line, sizeof line, out), nullptr);
    std::fclose(out);
}

} // namespace
} // namespace zarn::cli
