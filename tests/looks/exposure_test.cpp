#include "looks/exposure.hpp"

#include "looks/hearing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zarn {
namespace {

Pixel32 grey(uint32_t v) {
    return (v << 16) | (v << 8) | v;
}

// The whole frame sampled as the engine's last pass would, and measured.
void measure(Exposure& exposure, const std::vector<Pixel32>& frame, int32_t width, int32_t height,
             float level, uint32_t black) {
    LumaSamples samples;
    ASSERT_TRUE(luma_samples_allocate(samples));
    luma_samples_lay_out(samples, width, height);
    luma_samples_take(samples, frame.data(), width, 0, height);
    exposure_measure(exposure, samples, level, black);
}

// The level as the engine's last pass applies it: a copy within 2 % of 1,
// else the multiplier in 1/256 it truncates to.
TEST(PassLevel, IsTheLevelTheFlashPassApplies) {
    EXPECT_EQ(pass_level(0.0f, 70.0f, 100.0f), 1.0f);
    EXPECT_EQ(pass_level(0.5f, 70.0f, 100.0f), 345.0f / 256.0f); // 1.35 x 256 = 345.6
    EXPECT_EQ(pass_level(0.0f, 70.0f, 50.0f), 0.5f);
    EXPECT_EQ(pass_level(0.0f, 0.0f, -10.0f), 0.0f);
}

// Every pixel measured on a frame whose sides are below the grid's step.
TEST(ExposureMeasure, EstimatesThePictureBeforeThePass) {
    Exposure exposure;
    // 10 x 10: pixels 0 and 8 of rows 0 and 8... with the grid centred, rows
    // and columns 4 only; a frame of one grey measures that grey.
    std::vector<Pixel32> frame(100, grey(120));
    measure(exposure, frame, 10, 10, 2.0f, 0);
    EXPECT_TRUE(exposure.measured);
    EXPECT_FLOAT_EQ(exposure.mean, 60.0f);
    EXPECT_FLOAT_EQ(exposure.high, 60.0f);
    EXPECT_FLOAT_EQ(exposure.low, 60.0f);
    // What a black point took off after the pass is given back: (120 + 10) / 2.
    measure(exposure, frame, 10, 10, 2.0f, 10);
    EXPECT_FLOAT_EQ(exposure.mean, 65.0f);
    EXPECT_FLOAT_EQ(exposure.low, 65.0f);
}

TEST(ExposureMeasure, TheHighLumaIsTheSeventiethPercentile) {
    Exposure exposure;
    // 80 x 80: a grid of 10 x 10 measured pixels; the left 60 % of the
    // columns black, the rest white.
    std::vector<Pixel32> frame(80 * 80, 0);
    for (int y = 0; y < 80; ++y) {
        for (int x = 48; x < 80; ++x) {
            frame[static_cast<size_t>(y * 80 + x)] = grey(255);
        }
    }
    measure(exposure, frame, 80, 80, 1.0f, 0);
    EXPECT_FLOAT_EQ(exposure.high, 255.0f); // 40 % white: the 70th percentile is white
    EXPECT_FLOAT_EQ(exposure.low, 0.0f);
    EXPECT_NEAR(exposure.mean, 0.4f * 255.0f, 0.5f);
}

struct PlanCase {
    const char* what;
    float rms, mean, high, start_level;
    float rise; // the step up it takes in a frame, as a share of the look's; 0: it dims
};

// The exposure moves toward the wanted luma, never faster than the look
// allows; a picture shown dark may brighten by a larger step.
TEST(ExposurePlan, MovesTowardTheWantedLumaByAtMostTheLooksStep) {
    const LookSettings& look = *look_find("balanced");
    const PlanCase cases[] = {
        {"a middling picture in loud music brightens", 0.3f, 60.0f, 80.0f, 1.0f, 1.0f},
        {"a dark picture in loud music brightens quicker", 0.3f, 10.0f, 20.0f, 1.0f, 1.2f},
        {"a bright picture in quiet music dims", 0.02f, 200.0f, 240.0f, 1.0f, 0.0f},
        {"silence dims even a middling picture", 0.0f, 60.0f, 80.0f, 1.0f, 0.0f},
        {"silence dims a dark picture too", 0.0f, 10.0f, 20.0f, 1.0f, 0.0f},
        {"highlights past the look's hold it down", 0.3f, 100.0f, 250.0f, 1.0f, 0.0f},
    };
    for (const PlanCase& c : cases) {
        Exposure exposure;
        exposure.loudness = c.rms;
        exposure.measured = true;
        exposure.mean = c.mean;
        exposure.high = c.high;
        exposure.shown = c.mean * c.start_level;
        exposure.level = c.start_level;
        const FlashSetting setting = exposure_plan(exposure, look, c.rms, 100.0f, 70.0f, 0.0f);
        if (c.rise > 0.0f) {
            EXPECT_FLOAT_EQ(exposure.level, c.start_level * look.rise * c.rise) << c.what;
        } else {
            EXPECT_LT(exposure.level, c.start_level) << c.what;
            EXPECT_GE(exposure.level, c.start_level * look.fall) << c.what;
        }
        EXPECT_FLOAT_EQ(setting.brightness, 100.0f * exposure.level) << c.what;
        EXPECT_FLOAT_EQ(setting.intensity, 70.0f * look.flash) << c.what;
    }
}

// A beat's flash may not push the picture past the highlight: the flash gives
// way, and a picture already past it gets no flash on top; the exposure stays.
TEST(ExposurePlan, TheBeatFlashCannotBlowThePictureOut) {
    const LookSettings& look = *look_find("balanced");
    struct Case {
        const char* what;
        float high, level;
    };
    const Case cases[] = {
        {"room below the highlight", 150.0f, 1.0f},
        {"past the highlight, the exposure still falling", 250.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Exposure exposure;
        exposure.loudness = 0.3f;
        exposure.measured = true;
        exposure.mean = 100.0f;
        exposure.high = c.high;
        exposure.level = c.level;
        const FlashSetting setting = exposure_plan(exposure, look, 0.3f, 100.0f, 70.0f, 3.0f);
        const float ceiling = look.highlight / c.high;
        const float limit = ceiling > exposure.level ? ceiling : exposure.level;
        EXPECT_LE((3.0f * setting.intensity + setting.brightness) / 100.0f, limit * 1.0001f) << c.what;
        EXPECT_FLOAT_EQ(setting.brightness, 100.0f * exposure.level) << c.what;
    }
}

// A flat fill gets a black point that glides in, at most a third of its mean
// deep, and the flash on top of it still stops at the highlight; a picture
// with shadows gets none.
TEST(ExposurePlan, AFlatFillGetsABlackPoint) {
    const LookSettings& look = *look_find("balanced");
    struct Case {
        const char* what;
        float mean, high, low;
        bool flat;
    };
    const Case cases[] = {
        {"a flat grey", 120.0f, 125.0f, 110.0f, true},
        {"a bright pastel", 230.0f, 240.0f, 220.0f, true},
        {"a picture with shadows", 120.0f, 200.0f, 30.0f, false},
    };
    for (const Case& c : cases) {
        Exposure exposure;
        exposure.loudness = 0.3f;
        FlashSetting setting{};
        for (int frame = 0; frame < 150; ++frame) {
            exposure.measured = true;
            exposure.mean = c.mean;
            exposure.high = c.high;
            exposure.low = c.low;
            const float before = exposure.floor;
            setting = exposure_plan(exposure, look, 0.3f, 100.0f, 70.0f, 3.0f);
            ASSERT_GE(exposure.floor, before) << c.what << ": the black point went back";
            ASSERT_LE(exposure.floor, 0.35f * c.mean) << c.what;
            ASSERT_LE(exposure.floor - before, 0.05f * c.mean) << c.what << ": a jump";
            ASSERT_EQ(setting.black, static_cast<uint32_t>(exposure.floor * setting.brightness / 100.0f))
                << c.what;
            // A picture still past the highlight while the exposure falls gets no flash on top.
            const float pass = (3.0f * setting.intensity + setting.brightness) / 100.0f;
            const float unflashed = setting.brightness / 100.0f * c.high - static_cast<float>(setting.black);
            ASSERT_LE(pass * c.high - static_cast<float>(setting.black),
                      std::max(look.highlight, unflashed) + 0.5f)
                << c.what << ": the flash blows out";
        }
        if (c.flat) {
            EXPECT_GT(exposure.floor, 0.3f * c.mean) << c.what;
        } else {
            EXPECT_EQ(exposure.floor, 0.0f) << c.what;
            EXPECT_EQ(setting.black, 0u) << c.what;
        }
    }
}

// The loudness the exposure follows lets go of music that has stopped within
// half a second (15 frames from -15 dBFS), and of music that only grows
// quiet at the ordinary pace.
TEST(ExposurePlan, TheLoudnessLetsGoQuicklyOnlyOfSilence) {
    const LookSettings& look = *look_find("balanced");
    struct Case {
        const char* what;
        float rms;
        bool silent_after;
    };
    const Case cases[] = {{"silence", 0.0f, true}, {"music just above silence", 0.0011f, false}};
    for (const Case& c : cases) {
        Exposure exposure;
        exposure.loudness = 0.18f;
        for (int frame = 0; frame < 15; ++frame) {
            exposure_plan(exposure, look, c.rms, 100.0f, 70.0f, 0.0f);
        }
        EXPECT_EQ(exposure.loudness < kSilenceRms, c.silent_after) << c.what << ": " << exposure.loudness;
    }
}

// While a picture strobes, its brightest window is held under 6 % of full
// light (luma about 62), where no swing makes a flash, and there is no beat
// flash: a bright picture is dimmed as fast as the look allows, one a little
// too bright just enough, and a dark one still rises toward the light it wants.
TEST(ExposurePlan, AStrobingPictureIsHeldBelowTheLightOfAFlash) {
    const LookSettings& look = *look_find("balanced");
    struct Case {
        const char* what;
        uint32_t luma; // of the last two frames shown, after the strobe
        float level;   // the exposure's next level, from 1
    };
    const Case cases[] = {
        {"bright", 220, look.fall},
        {"a little too bright", 70, 62.46f / 70.0f}, // the square root of 0.06 x 65025, over 70
        {"dark", 30, look.rise * 1.2f},              // shown darker than 50: the quicker rise
    };
    for (const Case& c : cases) {
        Exposure exposure;
        std::vector<Pixel32> dark(80 * 80, grey(20));
        std::vector<Pixel32> bright(80 * 80, grey(220));
        for (int frame = 0; frame < 8; ++frame) {
            measure(exposure, (frame % 2 == 0 ? dark : bright), 80, 80, 1.0f, 0);
        }
        std::vector<Pixel32> last(80 * 80, grey(c.luma));
        measure(exposure, last, 80, 80, 1.0f, 0);
        measure(exposure, last, 80, 80, 1.0f, 0);
        ASSERT_TRUE(strobe_guard_holds(exposure.guard)) << c.what;
        const FlashSetting setting = exposure_plan(exposure, look, 0.3f, 100.0f, 70.0f, 1.0f);
        EXPECT_NEAR(exposure.level, c.level, 1e-4f) << c.what;
        EXPECT_EQ(setting.intensity, 0.0f) << c.what;
    }
}

// The glow grows only while the exposure cannot light the picture, settles
// back to the look's own once it can, is gone in silence, and comes back
// from nothing when the music does.
TEST(ExposurePlan, TheGlowGrowsOnlyWhereTheExposureCannotLight) {
    const LookSettings& look = *look_find("balanced");
    struct Case {
        const char* what;
        float rms, mean, start_glow, end_glow;
    };
    const Case cases[] = {
        {"sparse sparks in loud music", 0.3f, 0.5f, 1.0f, kMostGlow},
        {"a picture the exposure lights", 0.3f, 60.0f, 3.0f, 1.0f},
        {"silence", 0.0f, 0.5f, 2.0f, 0.0f},
        {"sparse sparks after a silence", 0.3f, 0.5f, 0.0f, kMostGlow},
        {"a picture the exposure lights after a silence", 0.3f, 60.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Exposure exposure;
        exposure.loudness = c.rms;
        exposure.glow = c.start_glow;
        FlashSetting setting{};
        for (int frame = 0; frame < 120; ++frame) {
            exposure.measured = true;
            exposure.mean = c.mean;
            exposure.high = c.mean;
            const float before = exposure.glow;
            setting = exposure_plan(exposure, look, c.rms, 100.0f, 70.0f, 0.0f);
            ASSERT_LE(exposure.glow, before * look.rise * 1.0001f + 0.05f) << c.what << ": a jump";
            ASSERT_GE(exposure.glow, before * look.fall * 0.9999f - 0.05f) << c.what << ": a drop";
        }
        EXPECT_FLOAT_EQ(exposure.glow, c.end_glow) << c.what;
        EXPECT_EQ(setting.glow, static_cast<uint32_t>(static_cast<float>(look.glow) * c.end_glow)) << c.what;
    }
}

} // namespace
} // namespace zarn
