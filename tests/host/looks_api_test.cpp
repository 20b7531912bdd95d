// Looks through the C API, as an embedder sees them: the list, the exact look
// that changes nothing, the person's parameters given back after each frame,
// and frames that do not depend on the thread count.
#include "music_signal.hpp"

#include <zarn/zarn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each frame is 160 x 90 = 14,400 pixels, small enough that render_run can keep whole runs in
// memory and compare them pixel by pixel.
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 90;

struct EngineDeleter {
    void operator()(zarn_engine* engine) const { zarn_destroy(engine); }
};
using EngineHandle = std::unique_ptr<zarn_engine, EngineDeleter>;

// Returns the frames of one run laid end to end, so comparing two results compares every pixel of
// every frame. Size, seed 3 and music are fixed, which leaves the look and the thread count as the
// only differences. A null look skips the call and keeps the engine as it was made.
std::vector<uint32_t> render_run(const char* look, int32_t threads, int32_t frames) {
    EngineHandle engine(zarn_create(kWidth, kHeight, 3));
    EXPECT_EQ(zarn_set_threads(engine.get(), threads), ZARN_OK);
    if (look != nullptr) {
        EXPECT_EQ(zarn_set_look(engine.get(), look), ZARN_OK);
    }
    zarn::test::MusicSignal music;
    std::vector<uint32_t> out(kWidth * kHeight);
    std::vector<uint32_t> all;
    for (int32_t i = 0; i < frames; ++i) {
        // music.frame(i) is valid until the next call to frame, so it is rendered at once and not
        // kept.
        EXPECT_EQ(zarn_render(engine.get(), music.frame(i), 2, 512, 0, out.data()), ZARN_OK);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

TEST(Looks, TheListStartsWithExactAndHoldsTheDefault) {
    ASSERT_GE(zarn_look_count(), 2);
    EXPECT_STREQ(zarn_look_name(0), ZARN_EXACT_LOOK);
    bool default_found = false;
    for (int32_t i = 0; i < zarn_look_count(); ++i) {
        ASSERT_NE(zarn_look_name(i), nullptr);
        ASSERT_NE(zarn_look_summary(i), nullptr);
        EXPECT_GT(std::strlen(zarn_look_summary(i)), 10u);
        default_found = default_found || std::strcmp(zarn_look_name(i), ZARN_DEFAULT_LOOK) == 0;
    }
    EXPECT_TRUE(default_found);
    // An index just outside either end gives null instead of a name, so a caller may probe for the
    // end of the list.
    EXPECT_EQ(zarn_look_name(-1), nullptr);
    EXPECT_EQ(zarn_look_name(zarn_look_count()), nullptr);
    EXPECT_EQ(zarn_look_summary(zarn_look_count()), nullptr);
}

TEST(Looks, AnEngineStartsExactAndRefusesUnknownNames) {
    EngineHandle engine(zarn_create(kWidth, kHeight, 1));
    EXPECT_STREQ(zarn_get_look(engine.get()), ZARN_EXACT_LOOK);
    EXPECT_EQ(zarn_set_look(engine.get(), ZARN_DEFAULT_LOOK), ZARN_OK);
    EXPECT_EQ(zarn_set_look(engine.get(), "Balanced"), ZARN_UNKNOWN_LOOK);
    // The refused name left the look that was set before it in force.
    EXPECT_STREQ(zarn_get_look(engine.get()), ZARN_DEFAULT_LOOK);
    EXPECT_EQ(zarn_set_look(engine.get(), nullptr), ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_set_look(nullptr, "exact"), ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_get_look(nullptr), nullptr);
    EXPECT_STRNE(zarn_result_text(ZARN_UNKNOWN_LOOK), zarn_result_text(9999));
}

// exact set by name is the engine as made: the same bytes.
TEST(Looks, ExactChangesNothing) {
    EXPECT_EQ(render_run(nullptr, 1, 90), render_run(ZARN_EXACT_LOOK, 1, 90));
}

// Every look is a function of the audio and the calls alone.
TEST(Looks, EveryLookGivesTheSameFramesOnAnyNumberOfThreads) {
    // Starts at 1 because look 0 is the exact one, which could not pass the check below that a
    // look changes the frames.
    for (int32_t i = 1; i < zarn_look_count(); ++i) {
        const char* look = zarn_look_name(i);
        const std::vector<uint32_t> one = render_run(look, 1, 120);
        EXPECT_EQ(one, render_run(look, 2, 120)) << look;
        EXPECT_NE(one, render_run(ZARN_EXACT_LOOK, 1, 120)) << look << " changes nothing";
    }
}

// Searches by name, so the tests do not depend on the order of groups or entries. A parameter that
// is not found is recorded as a failure, and the 0.0 returned then only lets the caller go on.
double param_value(zarn_engine* engine, const char* group, const char* name) {
    for (int32_t g = 0; g < zarn_param_group_count(engine); ++g) {
        if (std::strcmp(zarn_param_group_name(engine, g), group) != 0) {
            continue;
        }
        for (int32_t i = 0; i < zarn_param_count(engine, g); ++i) {
            zarn_param_info info;
            // The result is tested first, since info starts uninitialised and its name may be read
            // only after a successful get.
            if (zarn_param_get(engine, g, i, &info) == ZARN_OK && std::strcmp(info.name, name) == 0) {
                return info.value;
            }
        }
    }
    ADD_FAILURE() << group << "/" << name << " not found";
    return 0.0;
}

// The settings a look borrows for a frame read back as the person set them.
TEST(Looks, ThePersonsSettingsReadBackBetweenFrames) {
    EngineHandle engine(zarn_create(kWidth, kHeight, 1));
    ASSERT_EQ(zarn_set_look(engine.get(), ZARN_DEFAULT_LOOK), ZARN_OK);
    ASSERT_EQ(zarn_param_set(engine.get(), "Bright Flash", "Screen Brightness", 80.0), ZARN_OK);
    ASSERT_EQ(zarn_param_set(engine.get(), "Particule System", "Max Number of Particules", 1024.0), ZARN_OK);
    zarn::test::MusicSignal music;
    std::vector<uint32_t> out(kWidth * kHeight);
    for (int32_t i = 0; i < 200; ++i) {
        ASSERT_EQ(zarn_render(engine.get(), music.frame(i), 2, 512, 0, out.data()), ZARN_OK);
        ASSERT_EQ(param_value(engine.get(), "Bright Flash", "Screen Brightness"), 80.0) << i;
        // Flash Intensity was never set here, so it must read back as the engine's starting value
        // of 70. The values compared are whole numbers that a float holds exactly, so plain
        // equality works.
        ASSERT_EQ(param_value(engine.get(), "Bright Flash", "Flash Intensity"), 70.0) << i;
        ASSERT_EQ(param_value(engine.get(), "Particule System", "Max Number of Particules"), 1024.0) << i;
    }
}

} // namespace
