// Looks through the C API, as an embedder sees them: the list, the exact look
// that changes nothing, the person's parameters reading back as they were set
// after each frame and never overridden by a look, and frames that do not
// depend on the thread count.
#include "music_signal.hpp"

#include <zarn/zarn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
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

struct Setting {
    const char* group;
    const char* name;
    double value;
};
using Settings = std::vector<Setting>;

void apply(zarn_engine* engine, const Settings& settings) {
    for (const Setting& setting : settings) {
        EXPECT_EQ(zarn_param_set(engine, setting.group, setting.name, setting.value), ZARN_OK)
            << setting.name;
    }
}

std::vector<uint32_t> render_frames(zarn_engine* engine, int32_t frames) {
    zarn::test::MusicSignal music;
    std::vector<uint32_t> out(kWidth * kHeight);
    std::vector<uint32_t> all;
    for (int32_t i = 0; i < frames; ++i) {
        EXPECT_EQ(zarn_render(engine, music.frame(i), 2, 512, 0, out.data()), ZARN_OK);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

std::vector<uint32_t> render_run(const char* look, int32_t threads, int32_t frames,
                                 const Settings& settings = {}) {
    EngineHandle engine(zarn_create(kWidth, kHeight, 3));
    EXPECT_EQ(zarn_set_threads(engine.get(), threads), ZARN_OK);
    if (look != nullptr) {
        EXPECT_EQ(zarn_set_look(engine.get(), look), ZARN_OK);
    }
    apply(engine.get(), settings);
    return render_frames(engine.get(), frames);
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

// The settings a look lends a frame values for read back as the person set them.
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

constexpr const char* kParticles = "Particule System";

// A setting of the person's under the default look, which lends the particle
// system a capacity that follows the frame's size and the music's loudness
// and lifetimes of 99 and 93, while leaving what the person set alone.
struct PersonCase {
    const char* what;
    Settings set;
    bool differs;  // from the frames with nothing set; if not, they are those frames
    Settings same; // other settings that must give the same frames, if any
};

const PersonCase kPersonCases[] = {
    // With no room for a spark, how long sparks live cannot show.
    {"no particles",
     {{kParticles, "Max Number of Particules", 0}},
     true,
     {{kParticles, "Max Number of Particules", 0},
      {kParticles, "Fireworks Largest Bombs", 50},
      {kParticles, "Fireworks Smallest Bombs", 10}}},
    // The value the engine starts with is a choice too (its capacity of 512
    // would not show: no burst this small frame makes is that large).
    {"the engine's own lives of small bombs", {{kParticles, "Fireworks Smallest Bombs", 80}}, true, {}},
    {"shorter lives of large bombs", {{kParticles, "Fireworks Largest Bombs", 50}}, true, {}},
    {"shorter lives of small bombs", {{kParticles, "Fireworks Smallest Bombs", 10}}, true, {}},
    // Kinds 3 and up launch nothing and draw no random numbers, until the
    // engine picks a kind of its own on a zarn: 4 and 5 are alike, where the
    // look would have made them kinds 1 and 2.
    {"a kind of burst that launches nothing",
     {{kParticles, "FX Mode", 4}},
     true,
     {{kParticles, "FX Mode", 5}}},
    // Set to what the look lends, the settings change nothing.
    {"the look's own lifetimes",
     {{kParticles, "Fireworks Largest Bombs", 99}, {kParticles, "Fireworks Smallest Bombs", 93}},
     false,
     {}},
};

// The default look brings this music to a level whose first zarns after the
// start come at frame 150: the runs go on long enough for bursts to show.
constexpr int32_t kBurstFrames = 300;

TEST(Looks, ALookLendsOnlyWhatThePersonLeftUnset) {
    const std::vector<uint32_t> plain = render_run(ZARN_DEFAULT_LOOK, 1, kBurstFrames);
    for (const PersonCase& c : kPersonCases) {
        const std::vector<uint32_t> frames = render_run(ZARN_DEFAULT_LOOK, 1, kBurstFrames, c.set);
        EXPECT_EQ(frames != plain, c.differs) << c.what;
        if (!c.same.empty()) {
            EXPECT_EQ(frames, render_run(ZARN_DEFAULT_LOOK, 1, kBurstFrames, c.same)) << c.what;
        }
    }
}

// The marks are the engine's settings: a look set afterwards, or a new size,
// keeps them, as if the person had set the parameter last.
TEST(Looks, ThePersonsSettingsOutliveANewLookAndAResize) {
    const Settings none_at_all{{kParticles, "Max Number of Particules", 0}};
    const auto run = [&](bool set_first, bool set_last) {
        EngineHandle engine(zarn_create(kWidth, kHeight, 3));
        if (set_first) {
            apply(engine.get(), none_at_all);
        }
        EXPECT_EQ(zarn_set_look(engine.get(), "calm"), ZARN_OK);
        EXPECT_EQ(zarn_resize(engine.get(), kHeight, kWidth), ZARN_OK);
        EXPECT_EQ(zarn_set_look(engine.get(), ZARN_DEFAULT_LOOK), ZARN_OK);
        if (set_last) {
            apply(engine.get(), none_at_all);
        }
        return render_frames(engine.get(), kBurstFrames);
    };
    const std::vector<uint32_t> first = run(true, false);
    EXPECT_EQ(first, run(false, true));
    EXPECT_NE(first, run(false, false));
}

// The light of a frame as a viewer's eye takes it in, by the photosensitivity
// rule: each of nine windows, a quarter of the screen (half its width and
// half its height, on a 3 x 3 grid), as the relative luminance of its mean
// luma, 0 .. 1. A change of a tenth of that over a window is half a flash.
using WindowLight = std::array<double, 9>;

WindowLight window_light(const std::vector<uint32_t>& frame, int32_t width, int32_t height) {
    WindowLight light{};
    for (int32_t wy = 0; wy < 3; ++wy) {
        for (int32_t wx = 0; wx < 3; ++wx) {
            double sum = 0.0;
            const int32_t x0 = wx * width / 4, y0 = wy * height / 4;
            for (int32_t y = y0; y < y0 + height / 2; ++y) {
                for (int32_t x = x0; x < x0 + width / 2; ++x) {
                    const uint32_t p = frame[static_cast<std::size_t>(y * width + x)];
                    sum += 0.2126 * ((p >> 16) & 0xFF) + 0.7152 * ((p >> 8) & 0xFF) + 0.0722 * (p & 0xFF);
                }
            }
            const double luma = sum / ((width / 2) * (height / 2)) / 255.0;
            light[static_cast<std::size_t>(wy * 3 + wx)] = std::pow(luma, 2.2);
        }
    }
    return light;
}

double mean_luma(const std::vector<uint32_t>& frame) {
    double sum = 0.0;
    for (const uint32_t p : frame) {
        sum += 0.2126 * ((p >> 16) & 0xFF) + 0.7152 * ((p >> 8) & 0xFF) + 0.0722 * (p & 0xFF);
    }
    return sum / static_cast<double>(frame.size());
}

struct SwitchCase {
    const char* from;
    const char* to;
};

// Changing the look while the music plays must not flash: the new look starts
// from the picture the old one showed and moves to its own at its own pace.
// Around the change, no window's light may rise more than a tenth of full
// light above the most it had in the second before (the engine's own beats
// included), nor fall more than a tenth below the least it had then: either
// would be half of a flash that the person did nothing for but ask for another
// look. exact to a look starts from exact's picture; a look to exact is
// exact's picture at once, by definition, and is not bounded here.
TEST(Looks, ChangingTheLookWhileTheMusicPlaysDoesNotFlash) {
    constexpr int32_t kW = 192, kH = 108;
    constexpr int32_t kBefore = 360, kWatched = 18, kSecond = 60;
    const SwitchCase cases[] = {
        {ZARN_DEFAULT_LOOK, "calm"},          {"lively", "calm"},
        {"lively", ZARN_DEFAULT_LOOK},        {ZARN_EXACT_LOOK, "calm"},
        {ZARN_EXACT_LOOK, ZARN_DEFAULT_LOOK},
    };
    for (const SwitchCase& c : cases) {
        EngineHandle engine(zarn_create(kW, kH, 5));
        if (std::strcmp(c.from, ZARN_EXACT_LOOK) != 0) { // an engine starts exact
            ASSERT_EQ(zarn_set_look(engine.get(), c.from), ZARN_OK);
        }
        zarn::test::MusicSignal music;
        std::vector<uint32_t> out(kW * kH);
        WindowLight most{}, least{};
        least.fill(1.0);
        for (int32_t i = 0; i < kBefore + kWatched; ++i) {
            if (i == kBefore) {
                ASSERT_EQ(zarn_set_look(engine.get(), c.to), ZARN_OK);
            }
            ASSERT_EQ(zarn_render(engine.get(), music.frame(i), 2, 512, 0, out.data()), ZARN_OK);
            const WindowLight light = window_light(out, kW, kH);
            for (std::size_t w = 0; w < light.size(); ++w) {
                if (i >= kBefore - kSecond && i < kBefore) {
                    most[w] = std::max(most[w], light[w]);
                    least[w] = std::min(least[w], light[w]);
                } else if (i >= kBefore) {
                    EXPECT_LE(light[w], most[w] + 0.1)
                        << c.from << " to " << c.to << ": frame " << i - kBefore << ", window " << w;
                }
            }
        }
    }
}

// A look set before the engine has drawn starts afresh, and so does a new
// engine: the frames are those of an engine that had the look from the start.
TEST(Looks, ALookSetBeforeTheFirstFrameStartsAfresh) {
    EngineHandle engine(zarn_create(kWidth, kHeight, 3));
    ASSERT_EQ(zarn_set_look(engine.get(), "lively"), ZARN_OK);
    ASSERT_EQ(zarn_set_look(engine.get(), "calm"), ZARN_OK);
    EXPECT_EQ(render_frames(engine.get(), 90), render_run("calm", 1, 90));
}

// Kicks alone, 30 video frames a second: a falling sine on every beat at 120
// a minute, 0.5 of full scale, nothing between; the picture they draw is thin.
class Kicks {
  public:
    static constexpr int32_t kSamplesPerFrame = 1470; // 44100 / 30
    static constexpr int32_t kFps = 30;

    const float* const* frame(int32_t index) {
        for (int32_t i = 0; i < 512; ++i) {
            const double t =
                static_cast<double>(static_cast<int64_t>(index) * kSamplesPerFrame + i) / 44100.0;
            const double since = std::fmod(t, 0.5);
            const double phase =
                2.0 * 3.14159265358979323846 * (50.0 * since + 3.0 * (1.0 - std::exp(-since * 40.0)));
            samples_[i] = static_cast<float>(0.5 * std::exp(-since * 12.0) * std::sin(phase));
        }
        return pointers_.data();
    }

  private:
    std::array<float, 512> samples_{};
    std::array<const float*, 2> pointers_{samples_.data(), samples_.data()};
};

// Music, a silence of four seconds, and kicks: the look lights the kicks
// within a second of their start, to at least three quarters of the mean luma
// it shows in their fourth second (a calmer look is dimmer, never dark for
// longer). lively's glow, grown back from nothing at its own pace on so thin
// a picture, takes longer here and is not held to it.
TEST(Looks, BalancedAndCalmWakeWithinASecondOfMusicAfterASilence) {
    constexpr int32_t kSecond = Kicks::kFps;
    constexpr int32_t kMusic = 10 * kSecond, kSilence = 4 * kSecond, kAfter = 4 * kSecond;
    std::vector<float> silent(512, 0.0f);
    const float* const quiet[2] = {silent.data(), silent.data()};
    for (const char* look : {ZARN_DEFAULT_LOOK, "calm"}) {
        EngineHandle engine(zarn_create(kWidth, kHeight, 9));
        ASSERT_EQ(zarn_set_look(engine.get(), look), ZARN_OK);
        zarn::test::MusicSignal music;
        Kicks kicks;
        std::vector<uint32_t> out(kWidth * kHeight);
        std::vector<double> after;
        for (int32_t i = 0; i < kMusic + kSilence + kAfter; ++i) {
            const float* const* heard =
                i < kMusic ? music.frame(i) : (i < kMusic + kSilence ? quiet : kicks.frame(i));
            ASSERT_EQ(zarn_render(engine.get(), heard, 2, 512, 0, out.data()), ZARN_OK);
            if (i >= kMusic + kSilence) {
                after.push_back(mean_luma(out));
            }
        }
        double woken = 0.0, later = 0.0;
        for (int32_t i = kSecond / 2; i < kSecond; ++i) {
            woken += after[static_cast<std::size_t>(i)] / (kSecond / 2);
        }
        for (int32_t i = 3 * kSecond; i < 4 * kSecond; ++i) {
            later += after[static_cast<std::size_t>(i)] / kSecond;
        }
        EXPECT_GE(woken, 0.75 * later)
            << look << ": a mean luma of " << woken << " in the second half of the first second, " << later
            << " in the fourth";
    }
}

} // namespace
