// A long run as a host plays music: a few thousand frames at 640x480 through
// the module's callbacks. The picture must live (never black for long, never
// frozen) and the engine must move through its scenes. Frames from a tentacle
// scene, a fractal scene and a spark burst are left as PNG files in the build
// directory for a person to look at.
#include "effects/particles/particles.hpp"
#include "effects/tentacles/tentacles.hpp"
#include "kpl/host_glue.hpp"
#include "music_signal.hpp"
#include "picture.hpp"
#include "zarn/kplvis.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zarn {
namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int32_t kFrames = 3000;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

std::string png_path(const char* name) {
    return std::string(ZARN_PNG_DIR) + "/" + name + ".png";
}

// Remembers the first frame that shows something worth looking at.
struct Snapshot {
    const char* name;
    bool taken = false;
    void take_if(bool worth_it, const std::vector<uint32_t>& frame) {
        if (worth_it && !taken) {
            taken = test::write_png(png_path(name), frame, kWidth, kHeight);
        }
    }
};

TEST(LivingPicture, ThousandsOfFramesOfMusicKeepThePictureAliveAndChangingScenes) {
    const HostInterface* host = KPLVIS_GetInterface(0, 0);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->init(0), 1);
    // The module seeds its engine from an address, so every run would differ;
    // a seeded engine in its place makes this run the same every time.
    host_glue.instance = engine_create(kWidth, kHeight, 2024);
    ASSERT_NE(host_glue.instance, nullptr);
    host_glue.known_width = kWidth;
    host_glue.known_height = kHeight;

    test::MusicSignal music;
    std::vector<uint32_t> frame(kPixels);
    std::vector<uint32_t> previous(kPixels);
    std::set<const SceneEntry*> scenes;
    int32_t dark_frames = 0;
    int32_t frozen_frames = 0;
    int32_t ifs_frames = 0;
    Snapshot tentacles{"zarn_living_tentacles"};
    Snapshot fractal{"zarn_living_fractal"};
    Snapshot sparks{"zarn_living_sparks"};

    for (int32_t f = 0; f < kFrames; ++f) {
        SampleBlock block{static_cast<uint32_t>(test::MusicSignal::kWindow), 2, music.frame(f)};
        if (f % 500 == 250) {
            host->force_mode(0, 0); // a listener pressing the mode button now and then
        }
        ASSERT_EQ(host->render(frame.data(), kWidth, kHeight, &block, 0), 1) << "frame " << f;

        const EngineState* engine = host_glue.instance;
        scenes.insert(engine->current_scene);
        dark_frames += test::lit_pixels(frame) < kPixels / 100 ? 1 : 0;
        frozen_frames += test::changed_pixels(frame, previous) < kPixels / 200 ? 1 : 0;
        ifs_frames = engine->schedule.ifs_step == 1 ? ifs_frames + 1 : 0;

        // Pictures for a person: a scene well under way, not washed out by the feedback.
        const bool clear = test::white_pixels(frame) < kPixels / 20 && test::lit_pixels(frame) > kPixels / 10;
        const TentacleState* tentacle = &engine->effects.get<TentaclesEffect>();
        const ParticleState* particles = &engine->effects.get<ParticlesEffect>();
        tentacles.take_if(engine->current_scene->tentacles_on != 0 && tentacle->glow > 6.0f && clear, frame);
        fractal.take_if(ifs_frames > 60 && clear, frame);
        sparks.take_if(particles->live_count > 300 && clear, frame);
        previous.swap(frame);
    }
    host->deinit();

    EXPECT_GE(scenes.size(), 3u) << "the engine should move through several scenes";
    EXPECT_LT(dark_frames, kFrames / 20) << "the picture is black too often";
    EXPECT_LT(frozen_frames, kFrames / 20) << "the picture stands still too often";
    EXPECT_TRUE(tentacles.taken) << "no tentacle scene came up";
    EXPECT_TRUE(fractal.taken) << "no fractal scene came up";
    EXPECT_TRUE(sparks.taken) << "no burst of sparks came up";
}

} // namespace
} // namespace zarn
