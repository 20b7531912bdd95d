#include "common/look_choice.hpp"

#include "common/command_error.hpp"
#include "common/engine_handle.hpp"
#include "common/params_command.hpp"
#include "support/command_harness.hpp"
#include "support/published_value.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace zarn::cli {
namespace {

using testing::ScratchFolder;
using zarn::testing::published_value;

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
    std::filesystem::current_path(folder.path());
    const LookChoice named = choose_look("calm");
    std::filesystem::current_path(before);
    EXPECT_EQ(named.look, "calm");
    EXPECT_TRUE(named.file_name.empty());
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
    // The engine takes the file's look and parameters, and --set after them overrides them.
    const EnginePtr engine(zarn_create(16, 16, ZARN_DEFAULT_SEED));
    ASSERT_TRUE(engine);
    set_look(engine.get(), choice);
    apply_settings(engine.get(), command_line_settings({"Bright Flash/Flash Intensity=80"}));
    EXPECT_STREQ(zarn_get_look(engine.get()), "calm");
    EXPECT_EQ(published_value(engine.get(), "Bright Flash", "Flash Intensity"), 80.0);
    EXPECT_EQ(published_value(engine.get(), "Particule System", "FX Mode"), 0.0);
    // Without a look line the file starts from the default look.
    EXPECT_EQ(choose_look(write_file(folder, "plain.look", "Bright Flash/Flash Intensity = 1\n")).look,
              ZARN_DEFAULT_LOOK);
}

// A text as a look file, and what comes of it: refused at a line (its
// message, in part), or taken (line 0) with the look it gives.
struct FileCase {
    std::string text;
    int line;
    std::string message; // for a refusal, part of it; else the look taken
};

TEST(ChooseLook, ReadsAFileOrRefusesItAtTheLineOfItsProblem) {
    const std::string long_line(100'000, 'a');
    // Built in steps: GCC 12 warns wrongly of an overlap in a chain of + here.
    std::string long_line_shown = "'";
    long_line_shown.append(60, 'a').append("...' (100000 bytes) has no '='");
    const FileCase cases[] = {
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
        // Only plain decimal numbers that a float holds: not hexadecimal, not
        // what would become 0 or infinity, not the C library's words.
        {"Bright Flash/Screen Brightness = 0x10\n", 1,
         "'0x10' is not a float value: write a plain decimal number, such as 2.5 or -1e-3, that a float "
         "holds"},
        {"Bright Flash/Screen Brightness = 1e-400\n", 1, "'1e-400' is not a float value: write"},
        {"Bright Flash/Screen Brightness = 1e-50\n", 1, "'1e-50' is not a float value: write"},
        {"Bright Flash/Screen Brightness = 1e39\n", 1, "'1e39' is not a float value: write"},
        {"Bright Flash/Screen Brightness = inf\n", 1, "'inf' is not a float value: write"},
        {"Bright Flash/Screen Brightness = 1e\n", 1, "'1e' is not a float value: write"},
        {"Bright Flash/Screen Brightness = .\n", 1, "'.' is not a float value: write"},
        // What a line holds reaches the terminal escaped and cut.
        {"\x1b]0;owned\x07\x1b[2J\n", 1, "'\\x1B]0;owned\\x07\\x1B[2J' has no '='"},
        {"look = \xc2\x9b"
         "31m\xff\\\n",
         1, "unknown look '\\xC2\\x9B31m\\xFF\\\\'"},
        {"look = caf\xc3\xa9\n", 1, "unknown look 'caf\xc3\xa9'"},
        {long_line + "\n", 1, long_line_shown},
        // A byte-order mark starts the file, not its first key; one later is a key's.
        {"\xEF\xBB\xBFlook = calm\n", 0, "calm"},
        {"\n\xEF\xBB\xBFlook = calm\n", 2, "unknown key '\xEF\xBB\xBFlook'"},
        {"look = lively\nBright Flash/Screen Brightness = +2.5e1\nBright Flash/Flash Intensity = .5\n", 0,
         "lively"},
    };
    ScratchFolder folder;
    for (const FileCase& c : cases) {
        const std::string file = write_file(folder, "mine.look", c.text);
        const std::string shown = c.text.substr(0, 80);
        if (c.line == 0) {
            EXPECT_EQ(choose_look(file).look, c.message) << shown;
            continue;
        }
        const auto [location, message] = refusal(file);
        EXPECT_EQ(location, file + ":" + std::to_string(c.line)) << shown;
        EXPECT_NE(message.find(c.message), std::string::npos) << shown << " gave " << message;
        EXPECT_LT(message.size(), 300u) << shown;
        EXPECT_TRUE(std::none_of(message.begin(), message.end(), [](char byte) {
            return static_cast<unsigned char>(byte) < 0x20;
        })) << message;
    }
}

// A file as large as a look file may be is read; one byte more, and it is refused before it fills memory.
TEST(ChooseLook, AFileLargerThanTheLimitIsRefused) {
    ScratchFolder folder;
    const std::string line = "# " + std::string(1021, '-') + "\n"; // 1 KiB
    std::string text;
    while (text.size() < ZARN_LOOK_FILE_LIMIT) {
        text += line;
    }
    ASSERT_EQ(text.size(), ZARN_LOOK_FILE_LIMIT);
    EXPECT_EQ(choose_look(write_file(folder, "full.look", text)).look, ZARN_DEFAULT_LOOK);
    const std::string over = write_file(folder, "over.look", text + "\n");
    const auto [location, message] = refusal(over);
    EXPECT_EQ(location, "");
    EXPECT_EQ(message, "the look file '" + over + "' is larger than 1 MiB, the most a look file holds");
    EXPECT_NE(look_help().find("a look file of at most 1 MiB"), std::string::npos) << look_help();
}

TEST(ChooseLook, ANameThatIsNeitherALookNorAFileNamesTheLooks) {
    const auto [location, message] = refusal("vivid");
    EXPECT_EQ(location, "");
    for (int32_t index = 0; index < zarn_look_count(); ++index) {
        EXPECT_NE(message.find(zarn_look_name(index)), std::string::npos) << message;
    }
    EXPECT_TRUE(message.starts_with("--look 'vivid': no look or look file by that name")) << message;
    EXPECT_NE(message.find("(zarn looks describes them)"), std::string::npos) << message;

    ScratchFolder folder;
    EXPECT_NE(refusal(folder.path().string()).second.find("is a folder, not a look file"), std::string::npos);
    if (geteuid() != 0) { // permissions do not hold back the superuser
        const std::string locked = write_file(folder, "locked.look", "look = calm\n");
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        EXPECT_NE(
            refusal(locked).second.find("cannot read the look file '" + locked + "': Permission denied"),
            std::string::npos);
    }
    // A name that cannot be followed is not a missing name: the system says why.
    std::filesystem::create_symlink("loop-b.look", folder / "loop-a.look");
    std::filesystem::create_symlink("loop-a.look", folder / "loop-b.look");
    const std::string loop = (folder / "loop-a.look").string();
    EXPECT_EQ(refusal(loop).second,
              "cannot read the look file '" + loop + "': Too many levels of symbolic links");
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
