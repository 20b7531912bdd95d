// The looks' kit of zarn.h, through the shared library as a face uses it:
// the answer to a name no look has, look files, parameters' values as text
// and text shown in messages.
#include <zarn/zarn.h>

#include "support/published_value.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using zarn::testing::published_value;

// Calls the library's C functions directly and compares result codes, message texts and the
// engine's state afterwards. Tests that need an engine own a small one through a smart pointer, so
// an ASSERT that leaves a test early still destroys it. Output buffers and values are often filled
// with a marker first, which shows whether a call wrote them or left them alone. After a refused
// look file the engine's look or parameters are read back, because a load must take effect whole
// or not at all.
struct EngineDeleter {
    // unique_ptr calls this only for a pointer that is not null, so a failed zarn_create never
    // reaches zarn_destroy.
    void operator()(zarn_engine* engine) const { zarn_destroy(engine); }
};
using EnginePtr = std::unique_ptr<zarn_engine, EngineDeleter>;

EnginePtr small_engine() {
    // No test here draws a frame, so a tiny size is enough. The pointer is null when creation
    // fails, which is why callers assert it before use.
    return EnginePtr(zarn_create(16, 16, ZARN_DEFAULT_SEED));
}

TEST(LookOrDefault, ALookIsItselfAndAnyOtherNameTheDefaultWithOneLine) {
    char message[256] = "stale";
    for (int32_t index = 0; index < zarn_look_count(); ++index) {
        const char* name = zarn_look_name(index);
        // The name is passed as a temporary copy, so the look has to be found by its text and not
        // by the address of the library's own string.
        EXPECT_STREQ(zarn_look_or_default(std::string(name).c_str(), message, sizeof message), name);
        // The empty string proves that the call cleared the marker, or the line before it, when
        // there was nothing to report.
        EXPECT_STREQ(message, "");
    }
    struct Case {
        const char* name;
        const char* shown;
    };
    // Names match exactly: a capital letter or a trailing space makes another name, and null is
    // shown like an empty one. The last case carries a newline and an escape byte, which must come
    // out as \x0A and \x1B so that the message stays one line and cannot steer a terminal.
    const Case cases[] = {
        {"vivid", "'vivid'"}, {"Balanced", "'Balanced'"}, {"", "''"},
        {nullptr, "''"},      {"exact ", "'exact '"},     {"x\n\x1b[2J", "'x\\x0A\\x1B[2J'"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(zarn_look_or_default(c.name, message, sizeof message), ZARN_DEFAULT_LOOK);
        const std::string line = message;
        // Position 0 means the line starts with this text. The list of looks is checked only up to
        // its second name, so further looks may be added without touching this test.
        EXPECT_EQ(line.find(std::string("no look ") + c.shown + " (the looks: exact, balanced, "), 0u)
            << line;
        EXPECT_TRUE(line.ends_with(std::string("); drawing with ") + ZARN_DEFAULT_LOOK)) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    // A short buffer takes what fits, ended; none at all is asked nothing.
    char short_message[9];
    EXPECT_STREQ(zarn_look_or_default("vivid", short_message, sizeof short_message), ZARN_DEFAULT_LOOK);
    // Nine bytes hold eight characters and the terminator, and "no look " is exactly eight
    // characters long.
    EXPECT_STREQ(short_message, "no look ");
    EXPECT_STREQ(zarn_look_or_default("vivid", nullptr, 0), ZARN_DEFAULT_LOOK);
}

TEST(ShownText, EscapesCutsAndTellsTheWholeLength) {
    const std::string long_text(100, 'a');
    // Only the first 60 bytes are shown, then dots and the full byte count. The result is 1 + 60 +
    // 16 = 77 characters, which fits in the buffer.
    const std::string long_shown = "'" + std::string(60, 'a') + "...' (100 bytes)";
    char out[128];
    EXPECT_EQ(zarn_shown_text(long_text.data(), long_text.size(), out, sizeof out), long_shown.size());
    EXPECT_EQ(out, long_shown);
    // The length is given explicitly because the second byte is a NUL, which would otherwise end
    // the text after "a".
    const std::string odd("a\0\\\xff", 4);
    // The 13 characters are two quotes, one for the letter, four for \x00, two for the doubled
    // backslash and four for \xFF.
    EXPECT_EQ(zarn_shown_text(odd.data(), odd.size(), out, sizeof out), 13u);
    EXPECT_STREQ(out, "'a\\x00\\\\\\xFF'");
    // With room for two characters and the terminator the text is cut, but the return value is
    // still the full 13, so a caller can tell that it was cut and how much room it needs.
    EXPECT_EQ(zarn_shown_text(odd.data(), odd.size(), out, 3), 13u);
    EXPECT_STREQ(out, "'a");
    // A null text counts as empty whatever length comes with it, leaving just the two quotes.
    EXPECT_EQ(zarn_shown_text(nullptr, 5, out, sizeof out), 2u);
    EXPECT_STREQ(out, "''");
}

TEST(ParamParse, ReadsEachKindAsAPersonWritesIt) {
    struct Case {
        int32_t kind;
        const char* text;
        bool taken;
        double value;
    };
    // A float value must fit a float, not merely a double: 1e39 is above the largest float, and
    // 1e-50 would silently become 0. 0e-400 is accepted because its digits really are zero. Kind 7
    // is none of the known kinds.
    const Case cases[] = {
        {ZARN_PARAM_BOOL, "on", true, 1.0},
        {ZARN_PARAM_BOOL, "no", true, 0.0},
        {ZARN_PARAM_BOOL, "True", false, 0.0},
        {ZARN_PARAM_INT, "-12", true, -12.0},
        {ZARN_PARAM_INT, "1.5", false, 0.0},
        {ZARN_PARAM_INT, "", false, 0.0},
        {ZARN_PARAM_FLOAT, "+.5", true, 0.5},
        {ZARN_PARAM_FLOAT, "2e-3", true, 0.002},
        {ZARN_PARAM_FLOAT, "0x10", false, 0.0},
        {ZARN_PARAM_FLOAT, "1e39", false, 0.0},
        {ZARN_PARAM_FLOAT, "1e-50", false, 0.0},
        {ZARN_PARAM_FLOAT, "1e-400", false, 0.0},
        {ZARN_PARAM_FLOAT, "0e-400", true, 0.0},
        {ZARN_PARAM_FLOAT, " 1", false, 0.0},
        {7, "1", false, 0.0},
    };
    for (const Case& c : cases) {
        // No case expects -99, so finding it afterwards proves that a refused text leaves the
        // caller's value alone.
        double value = -99.0;
        const zarn_result result = zarn_param_parse(c.kind, c.text, std::string(c.text).size(), &value);
        EXPECT_EQ(result, c.taken ? ZARN_OK : ZARN_INVALID_ARGUMENT) << c.text;
        EXPECT_EQ(value, c.taken ? c.value : -99.0) << c.text;
    }
    // The length bounds the text: "12" of "123".
    double value = 0.0;
    EXPECT_EQ(zarn_param_parse(ZARN_PARAM_INT, "123", 2, &value), ZARN_OK);
    EXPECT_EQ(value, 12.0);
}

TEST(LoadLook, SetsTheLookAndTheParametersInTheFilesOrder) {
    const EnginePtr engine = small_engine();
    ASSERT_TRUE(engine);
    // One file with everything that is tolerated: a byte-order mark, comments on their own or
    // after a value, a blank line, spaces around names and values, and a CRLF ending. Flash
    // Intensity is given twice, 120 and then 90, and reading back 90 shows that the later line
    // wins.
    const std::string text = "\xEF\xBB\xBF# for the party\n"
                             "\n"
                             "  look = calm   # softer\n"
                             "Bright Flash/Flash Intensity=120\r\n"
                             "Particule System/FX Mode = 0\n"
                             "Bright Flash/Flash Intensity = 90"; // the last line needs no newline
    char error[256] = "stale";
    ASSERT_EQ(zarn_load_look(engine.get(), text.data(), text.size(), "mine.look", error, sizeof error),
              ZARN_OK)
        << error;
    EXPECT_STREQ(error, "");
    EXPECT_STREQ(zarn_get_look(engine.get()), "calm");
    EXPECT_EQ(published_value(engine.get(), "Bright Flash", "Flash Intensity"), 90.0);
    EXPECT_EQ(published_value(engine.get(), "Particule System", "FX Mode"), 0.0);
    // Without a look line the file gives the default look; an empty file too.
    ASSERT_EQ(zarn_load_look(engine.get(), "", 0, nullptr, nullptr, 0), ZARN_OK);
    // The engine was at "calm" from the file before, so an empty file resets the look and does not
    // simply keep the current one.
    EXPECT_STREQ(zarn_get_look(engine.get()), ZARN_DEFAULT_LOOK);
}

TEST(LoadLook, RefusesAFileAtItsFirstBadLineAndLeavesTheEngineAsItWas) {
    struct Case {
        std::string text;
        zarn_result result;
        std::string error;
    };
    const Case cases[] = {
        {"look = calm\nbrighter\n", ZARN_INVALID_ARGUMENT,
         "f.look:2: 'brighter' has no '=': expected look = NAME or GROUP/NAME = VALUE"},
        {"colour = red\n", ZARN_NOT_FOUND,
         "f.look:1: unknown key 'colour': expected look or a parameter as GROUP/NAME"},
        {"# mine\nlook = vivid\n", ZARN_UNKNOWN_LOOK,
         "f.look:2: unknown look 'vivid': the looks are exact, balanced, "},
        {"look =\n", ZARN_UNKNOWN_LOOK, "f.look:1: unknown look ''"},
        {"\n\nBright Flash/Glow = 3\n", ZARN_NOT_FOUND, "f.look:3: unknown parameter 'Bright Flash/Glow'"},
        {"Sound/Sound Volume = 0.5\n", ZARN_READ_ONLY,
         "f.look:1: the parameter 'Sound/Sound Volume' is read-only"},
        {"Bright Flash/Screen Brightness = bright\n", ZARN_INVALID_ARGUMENT,
         "f.look:1: 'bright' is not a float value: write"},
        {"Bright Flash/Screen Brightness = 301\n", ZARN_INVALID_ARGUMENT,
         "f.look:1: the value is outside the range 0 .. 300"},
        // A good line before the bad one is not taken either.
        {"Bright Flash/Flash Intensity = 1\nParticule System/FX Mode = 9\n", ZARN_INVALID_ARGUMENT,
         "f.look:2: the value is outside the range 0 .. 8"},
        {"\x1b]0;owned\x07\n", ZARN_INVALID_ARGUMENT, "f.look:1: '\\x1B]0;owned\\x07' has no '='"},
        // A byte-order mark starts the file only.
        {"\n\xEF\xBB\xBFlook = calm\n", ZARN_NOT_FOUND, "f.look:2: unknown key '\xEF\xBB\xBFlook'"},
    };
    for (const Case& c : cases) {
        // Each case gets its own engine, so a case that wrongly changed something could not affect
        // the next one.
        const EnginePtr engine = small_engine();
        ASSERT_TRUE(engine);
        const double intensity = published_value(engine.get(), "Bright Flash", "Flash Intensity");
        char error[512];
        EXPECT_EQ(zarn_load_look(engine.get(), c.text.data(), c.text.size(), "f.look", error, sizeof error),
                  c.result)
            << c.text;
        EXPECT_EQ(std::string(error).find(c.error), 0u) << error;
        // The first case has a valid "look = calm" before its bad line; still finding the starting
        // look shows that nothing is applied until the whole file has been accepted.
        EXPECT_STREQ(zarn_get_look(engine.get()), ZARN_EXACT_LOOK) << c.text;
        EXPECT_EQ(published_value(engine.get(), "Bright Flash", "Flash Intensity"), intensity) << c.text;
    }
}

TEST(LoadLook, NamesTheLineWithoutAFileAndRefusesTooMuchText) {
    const EnginePtr engine = small_engine();
    ASSERT_TRUE(engine);
    char error[256];
    EXPECT_EQ(zarn_load_look(engine.get(), "look = x", 8, nullptr, error, sizeof error), ZARN_UNKNOWN_LOOK);
    EXPECT_EQ(std::string(error).find("line 1: unknown look 'x'"), 0u) << error;
    // As large as a look file may be is read; one byte more is refused whole.
    std::string text(ZARN_LOOK_FILE_LIMIT, '\n');
    // Replaces twelve newlines with twelve characters, so the text stays exactly at the limit
    // while gaining a look that can be read back.
    text.replace(0, 12, "look = calm\n");
    EXPECT_EQ(zarn_load_look(engine.get(), text.data(), text.size(), "big", error, sizeof error), ZARN_OK);
    // One more blank line would be harmless in itself, so only the size can be the reason for the
    // refusal.
    text += '\n';
    EXPECT_EQ(zarn_load_look(engine.get(), text.data(), text.size(), "big", error, sizeof error),
              ZARN_INVALID_ARGUMENT);
    EXPECT_STREQ(error, "the look file is larger than 1 MiB, the most a look file holds");
    EXPECT_EQ(zarn_load_look(nullptr, "", 0, nullptr, error, sizeof error), ZARN_INVALID_ARGUMENT);
    // A null text is refused even with length 0, whereas an empty string of length 0 is a valid
    // look file.
    EXPECT_EQ(zarn_load_look(engine.get(), nullptr, 0, nullptr, error, sizeof error), ZARN_INVALID_ARGUMENT);
    EXPECT_STREQ(zarn_get_look(engine.get()), "calm");
}

// The faces that name a look file take it through the library: read whole,
// refused when it cannot be read or holds too much.
TEST(LoadLookFile, ReadsAFileOrSaysWhyItCannot) {
    // The process id in the folder name keeps test processes running at the same time out of each
    // other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("look_kit_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto write = [&](const std::string& name, const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out. Binary mode keeps the bytes as given.
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    };
    const EnginePtr engine = small_engine();
    ASSERT_TRUE(engine);
    char error[512];
    const std::string good = write("good.look", "look = lively\nBright Flash/Flash Intensity = 7\n");
    ASSERT_EQ(zarn_load_look_file(engine.get(), good.c_str(), error, sizeof error), ZARN_OK) << error;
    EXPECT_STREQ(zarn_get_look(engine.get()), "lively");
    EXPECT_EQ(published_value(engine.get(), "Bright Flash", "Flash Intensity"), 7.0);
    // The first line is valid on its own; if it were applied before the second is refused, the
    // look would be "calm" at the end of the test.
    const std::string bad = write("bad.look", "look = calm\nlook = dull\n");
    EXPECT_EQ(zarn_load_look_file(engine.get(), bad.c_str(), error, sizeof error), ZARN_UNKNOWN_LOOK);
    EXPECT_EQ(std::string(error).find(bad + ":2: unknown look 'dull'"), 0u) << error;
    const std::string missing = (folder / "missing.look").string();
    EXPECT_EQ(zarn_load_look_file(engine.get(), missing.c_str(), error, sizeof error), ZARN_UNREADABLE);
    EXPECT_EQ(std::string(error), "cannot read the look file '" + missing + "': No such file or directory");
    EXPECT_EQ(zarn_load_look_file(engine.get(), folder.c_str(), error, sizeof error), ZARN_UNREADABLE);
    EXPECT_EQ(std::string(error), "cannot read the look file '" + folder.string() + "': Is a directory");
    // One byte over the limit. Here the answer is ZARN_UNREADABLE with the path in the message,
    // while the same amount of text passed from memory gives ZARN_INVALID_ARGUMENT.
    const std::string big = write("big.look", std::string(ZARN_LOOK_FILE_LIMIT + 1, '\n'));
    EXPECT_EQ(zarn_load_look_file(engine.get(), big.c_str(), error, sizeof error), ZARN_UNREADABLE);
    EXPECT_EQ(std::string(error),
              "the look file '" + big + "' is larger than 1 MiB, the most a look file holds");
    EXPECT_EQ(zarn_load_look_file(engine.get(), nullptr, error, sizeof error), ZARN_INVALID_ARGUMENT);
    // What failed changed nothing.
    EXPECT_STREQ(zarn_get_look(engine.get()), "lively");
    std::filesystem::remove_all(folder);
}

// The host-style names of the writable parameters, and the writable
// parameters one after another.
TEST(FaceNames, JoinTheWordsOfGroupAndNameInTheHostsStyle) {
    struct Case {
        const char* group;
        const char* name;
        char separator;
        int32_t flags;
        const char* joined;
    };
    // Letters become lower case, each run of other characters becomes one separator, and runs at
    // the ends vanish. With the letter-first flag a leading word that starts with a digit changes
    // places with the second: 3d, tentacles, enabled becomes tentacles-3d-enabled.
    const Case cases[] = {
        {"Bright Flash", "Flash Intensity", '_', ZARN_NAME_PLAIN, "bright_flash_flash_intensity"},
        {"3D Tentacles", "Enabled", '-', ZARN_NAME_LETTER_FIRST, "tentacles-3d-enabled"},
        {"3D Tentacles", "Enabled", '-', ZARN_NAME_PLAIN, "3d-tentacles-enabled"},
        {"  Odd--Group ", "x.Y 2", '-', ZARN_NAME_LETTER_FIRST, "odd-group-x-y-2"},
        {"", "9", '_', ZARN_NAME_LETTER_FIRST, "9"}, // a lone word has none to swap with
        {"", "", '_', ZARN_NAME_PLAIN, ""},
    };
    for (const Case& c : cases) {
        char out[64] = "stale";
        EXPECT_EQ(zarn_param_joined_name(c.group, c.name, c.separator, c.flags, out, sizeof out),
                  std::string(c.joined).size());
        EXPECT_STREQ(out, c.joined) << c.group << "/" << c.name;
    }
    char cut[7];
    // The whole name, bright-flash-flash-intensity, has 28 characters and that is what is
    // returned, though only "bright" and the terminator fit in the seven bytes.
    EXPECT_EQ(zarn_param_joined_name("Bright Flash", "Flash Intensity", '-', 0, cut, sizeof cut), 28u);
    EXPECT_STREQ(cut, "bright");
    EXPECT_EQ(zarn_param_joined_name(nullptr, "x", '-', 0, cut, sizeof cut), 0u);
    // The buffer still held "bright" from the call before, so a refused name must also clear it.
    EXPECT_STREQ(cut, "");
}

TEST(FaceNames, WritableParametersComeOneAfterAnotherInTheOrderPublished) {
    const EnginePtr engine = small_engine();
    ASSERT_TRUE(engine);
    // The same list a walk over every group's entries gives.
    std::vector<std::string> walked;
    for (int32_t group = 0; group < zarn_param_group_count(engine.get()); ++group) {
        for (int32_t index = 0; index < zarn_param_count(engine.get(), group); ++index) {
            zarn_param_info info{};
            if (zarn_param_get(engine.get(), group, index, &info) == ZARN_OK && info.writable != 0) {
                walked.push_back(std::string(zarn_param_group_name(engine.get(), group)) + "/" + info.name);
            }
        }
    }
    std::vector<std::string> listed;
    zarn_param_info info{};
    const char* group = nullptr;
    // The index runs over all groups, and the first result other than ZARN_OK ends the loop; one
    // past the last parameter gives ZARN_NOT_FOUND, as checked below.
    for (int32_t i = 0; zarn_writable_param(engine.get(), i, &info, &group) == ZARN_OK; ++i) {
        EXPECT_EQ(info.writable, 1);
        listed.push_back(std::string(group) + "/" + info.name);
    }
    // Without this, two empty lists would compare equal and the test would prove nothing.
    EXPECT_FALSE(listed.empty());
    EXPECT_EQ(listed, walked);
    // No engine: those of an engine as made, with its defaults, whatever another engine was set to.
    ASSERT_EQ(zarn_param_set(engine.get(), "Bright Flash", "Flash Intensity", 7), ZARN_OK);
    std::vector<std::string> fresh;
    for (int32_t i = 0; zarn_writable_param(nullptr, i, &info, &group) == ZARN_OK; ++i) {
        fresh.push_back(std::string(group) + "/" + info.name);
        if (fresh.back() == "Bright Flash/Flash Intensity") {
            // The engine above was just set to 7, so any other value shows that the answer did not
            // come from it.
            EXPECT_NE(info.value, 7.0);
        }
    }
    EXPECT_EQ(fresh, walked);
    EXPECT_EQ(zarn_writable_param(engine.get(), static_cast<int32_t>(listed.size()), &info, &group),
              ZARN_NOT_FOUND);
    // A negative index is a wrong argument, unlike an index past the end, which is how a caller
    // learns that the list is over.
    EXPECT_EQ(zarn_writable_param(engine.get(), -1, &info, &group), ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_writable_param(engine.get(), 0, nullptr, &group), ZARN_INVALID_ARGUMENT);
}

// The force-mode button counts 1 to 10 presses, and the eleventh is none again.
TEST(ForcedModePress, WrapsAfterTheLastModeAndRefusesWhatIsNoMode) {
    EXPECT_EQ(zarn_forced_mode_press(ZARN_FORCED_MODE_NONE, 0), ZARN_FORCED_MODE_NONE);
    EXPECT_EQ(zarn_forced_mode_press(ZARN_FORCED_MODE_NONE, 1), 1);
    EXPECT_EQ(zarn_forced_mode_press(9, 1), ZARN_FORCED_MODE_LIMIT);
    EXPECT_EQ(zarn_forced_mode_press(ZARN_FORCED_MODE_LIMIT, 1), ZARN_FORCED_MODE_NONE);
    // There are eleven states, 0 for none and 1 to 10 for the modes, so the result is the sum
    // modulo 11: 7 + 7 = 14 gives 3.
    EXPECT_EQ(zarn_forced_mode_press(7, 7), 3);
    EXPECT_EQ(zarn_forced_mode_press(0, 1000), 1000 % 11);
    // 10 + INT64_MAX would overflow, so the presses are reduced first: INT64_MAX % 11 is 7, and 17
    // % 11 gives 6.
    EXPECT_EQ(zarn_forced_mode_press(ZARN_FORCED_MODE_LIMIT, INT64_MAX),
              static_cast<int32_t>((10 + INT64_MAX % 11) % 11));
    // -1 lies outside 0 to 10, so a refusal cannot be mistaken for a mode. It answers a mode below
    // or above that range as well as a negative number of presses.
    EXPECT_EQ(zarn_forced_mode_press(-1, 1), -1);
    EXPECT_EQ(zarn_forced_mode_press(ZARN_FORCED_MODE_LIMIT + 1, 0), -1);
    EXPECT_EQ(zarn_forced_mode_press(0, -1), -1);
}

} // namespace
