/*
 * Settings written as Group/Name=value go through command_line_settings() and apply_settings()
 * into a small engine, and published_value() reads the result back. Accepted settings are checked
 * on the engine itself. Refused ones go through refusal(), which checks the status and that the
 * engine is unchanged, then returns the message for the test to search.
 */
#include "common/params_command.hpp"

#include "common/command_error.hpp"
#include "common/engine_handle.hpp"
#include "support/published_value.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarn::cli {
namespace {

constexpr const char* fx_mode = "Particule System/FX Mode";

using zarn::testing::published_value;

// Returns the message of the CommandError, or an empty string when the settings are accepted. A
// search in the empty string gives npos, so the callers' EXPECT_NE then fails.
std::string refusal(const std::vector<std::string>& settings) {
    const EnginePtr engine = create_engine(FrameSize{16, 16}, 1, LookChoice());
    try {
        apply_settings(engine.get(), command_line_settings(settings));
    } catch (const CommandError& error) {
        EXPECT_EQ(error.status(), ExitStatus::usage);
        // Checked before anything is set: the earlier, valid settings were not applied either.
        EXPECT_EQ(published_value(engine.get(), "Particule System", "FX Mode"), 0.0);
        return error.what();
    }
    return "";
}

// The range is the library's published one, which holds the value the
// engine starts with (FX Mode's 0) and every value it gives it (up to 8).
TEST(ApplySettings, TakesThePublishedRangeWithItsEnds) {
    const EnginePtr ends = create_engine(FrameSize{16, 16}, 1, LookChoice());
    apply_settings(ends.get(),
                   command_line_settings({std::string(fx_mode) + "=8", "Bright Flash/Screen Brightness=300",
                                          "Bright Flash/Flash Intensity=0", "Zoom Filter/Enabled=off"}));
    EXPECT_EQ(published_value(ends.get(), "Particule System", "FX Mode"), 8.0);
    EXPECT_EQ(published_value(ends.get(), "Bright Flash", "Screen Brightness"), 300.0);
    EXPECT_EQ(published_value(ends.get(), "Bright Flash", "Flash Intensity"), 0.0);
    // The word off is read back as the number 0.
    EXPECT_EQ(published_value(ends.get(), "Zoom Filter", "Enabled"), 0.0);
    // FX Mode starts at 0, so setting 0 alone would show nothing. Going to 1 first shows that 0 is
    // accepted and that the later of two settings wins.
    const EnginePtr back = create_engine(FrameSize{16, 16}, 1, LookChoice());
    apply_settings(back.get(),
                   command_line_settings({std::string(fx_mode) + "=1", std::string(fx_mode) + "=0"}));
    EXPECT_EQ(published_value(back.get(), "Particule System", "FX Mode"), 0.0);
}

TEST(ApplySettings, RefusesAValueOutsideThePublishedRange) {
    // A valid setting goes first in each list: were it applied before the bad one is found, FX
    // Mode would read 2, not 0, in refusal().
    const std::string first = std::string(fx_mode) + "=2";
    EXPECT_NE(refusal({first, std::string(fx_mode) + "=9"}).find("the value is outside the range 0 .. 8"),
              std::string::npos);
    EXPECT_NE(refusal({first, std::string(fx_mode) + "=-1"}).find("outside the range 0 .. 8"),
              std::string::npos);
    const std::string brightness = refusal({first, "Bright Flash/Screen Brightness=-1"});
    EXPECT_NE(brightness.find("outside the range 0 .. 300"), std::string::npos) << brightness;
    EXPECT_NE(refusal({first, "Sound/Sound Volume=0.5"}).find("read-only"), std::string::npos);
}

} // namespace
} // namespace zarn::cli
