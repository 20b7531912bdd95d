// The engine's parameters as VLC options: the names, and the table read from
// the library.
#include "engine_options.hpp"

#include <zarn/zarn.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zarn::vlc {
namespace {

// Letters become lower case and each run of spaces or punctuation becomes one hyphen, with none
// left at the end: "Big Zarn  (x/y)" gives big-zarn-x-y.
TEST(VlcOptionName, LowerCaseWordsJoinedAfterZarn) {
    const struct {
        const char *group, *name, *expected;
    } cases[] = {
        {"Bright Flash", "Flash Intensity", "zarn-bright-flash-flash-intensity"},
        {"3D Tentacles", "Enabled", "zarn-3d-tentacles-enabled"},
        {"Sound", "Big Zarn  (x/y)", "zarn-sound-big-zarn-x-y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(option_name(c.group, c.name), c.expected);
    }
}

TEST(VlcEngineOptions, EveryWritableParameterOnceWithItsPublishedRange) {
    zarn_engine* engine = zarn_create(8, 8, 1);
    ASSERT_NE(engine, nullptr);
    // Counted straight from the C API, so the table is checked against a second walk of the
    // parameters; a row adds 1 only if the call succeeds and the parameter is writable.
    size_t writable = 0;
    for (int32_t g = 0; g < zarn_param_group_count(engine); ++g) {
        for (int32_t i = 0; i < zarn_param_count(engine, g); ++i) {
            zarn_param_info info{};
            writable += zarn_param_get(engine, g, i, &info) == ZARN_OK && info.writable != 0;
        }
    }
    const std::vector<EngineOption>& options = engine_options();
    ASSERT_EQ(options.size(), writable);
    std::set<std::string> names;
    for (const EngineOption& option : options) {
        // insert reports false for a name already in the set, so two parameters whose names reduce
        // to the same option fail here.
        EXPECT_TRUE(names.insert(option.option).second) << option.option;
        EXPECT_LE(option.minimum, option.value);
        EXPECT_LE(option.value, option.maximum);
        // The range is the one zarn_param_set takes.
        EXPECT_EQ(zarn_param_set(engine, option.group.c_str(), option.name.c_str(), option.maximum), ZARN_OK);
        // One past the maximum has to be refused; an engine that quietly clamped the value would
        // fail here.
        EXPECT_NE(zarn_param_set(engine, option.group.c_str(), option.name.c_str(), option.maximum + 1.0),
                  ZARN_OK);
    }
    zarn_destroy(engine);
}

} // namespace
} // namespace zarn::vlc

// VLC's preferences show a look by its text: the name --zarn-look takes comes
// first, so that what a person picks there can be typed, then its summary.
TEST(VlcLookChoices, EachLookShownByTheNameTheOptionTakesAndItsSummary) {
    const zarn::vlc::LookChoices& choices = zarn::vlc::look_choices();
    ASSERT_EQ(choices.names.size(), static_cast<size_t>(zarn_look_count()));
    ASSERT_EQ(choices.shown.size(), choices.names.size());
    for (int32_t i = 0; i < zarn_look_count(); ++i) {
        EXPECT_STREQ(choices.names[static_cast<size_t>(i)], zarn_look_name(i));
        EXPECT_EQ(std::string(choices.shown[static_cast<size_t>(i)]),
                  std::string(zarn_look_name(i)) + ": " + zarn_look_summary(i));
    }
}
