// The glue between the host's callbacks and the engine, linked in directly so
// the tests can see the glue state and the engine it keeps.
#include "kpl/host_glue.hpp"

#include "frame_hash.hpp"
#include "music_signal.hpp"
#include "support/fail_alloc.hpp"
#include "zarn/zarn.h"

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <vector>

namespace zarn {
namespace {

constexpr uint32_t kSentinel = 0xDEADBEEFu;
constexpr std::size_t kGuard = 64;

// A host buffer with a guard zone behind the frame, filled with a value the
// engine never writes (its alpha byte stays 0), so untouched pixels show.
struct HostBuffer {
    HostBuffer(int32_t width, int32_t height)
        : pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
          memory(pixels + kGuard, kSentinel) {}

    uint32_t* data() { return memory.data(); }
    std::size_t untouched_frame_pixels() const {
        return static_cast<std::size_t>(std::count(memory.begin(), memory.begin() + pixels, kSentinel));
    }
    bool guard_intact() const {
        return std::all_of(memory.begin() + pixels, memory.end(), [](uint32_t v) { return v == kSentinel; });
    }
    bool all_untouched() const { return untouched_frame_pixels() == pixels && guard_intact(); }

    std::size_t pixels;
    std::vector<uint32_t> memory;
};

class HostGlueTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(vis_init(0), 1); }
    void TearDown() override { vis_deinit(); }

    static int32_t render(HostBuffer& buffer, int32_t width, int32_t height,
                          const SampleBlock* block = nullptr) {
        return vis_render(buffer.data(), width, height, block, 0);
    }

    // Renders with allocation number fail refused; failed tells whether the
    // render got that far.
    static int32_t render_failing(int64_t fail, bool& failed, HostBuffer& buffer, int32_t width,
                                  int32_t height) {
        test::FailAllocAfter guard(fail);
        const int32_t result = render(buffer, width, height);
        failed = guard.failed();
        return result;
    }
};

TEST_F(HostGlueTest, BadArgumentsReturnZeroAndChangeNothing) {
    HostBuffer buffer(32, 24);
    struct Case {
        bool null_buffer;
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {{true, 32, 24}, {false, 0, 24}, {false, 32, 0}, {false, -32, 24}, {false, 32, -1}};
    auto check_all = [&](EngineState* expected_instance, int32_t known_width, int32_t known_height) {
        for (const Case& c : cases) {
            vis_force_mode(0, 0);
            const int32_t before = host_glue.forced_mode;
            uint32_t* pixels = c.null_buffer ? nullptr : buffer.data();
            EXPECT_EQ(vis_render(pixels, c.width, c.height, nullptr, 0), 0) << c.width << "x" << c.height;
            EXPECT_EQ(host_glue.instance, expected_instance);
            EXPECT_EQ(host_glue.known_width, known_width);
            EXPECT_EQ(host_glue.known_height, known_height);
            EXPECT_EQ(host_glue.forced_mode, before) << "a refused frame must not consume the request";
            EXPECT_TRUE(buffer.all_untouched());
        }
    };
    check_all(nullptr, 0, 0);

    HostBuffer first(16, 8);
    ASSERT_EQ(render(first, 16, 8), 1);
    check_all(host_glue.instance, 16, 8);
}

TEST_F(HostGlueTest, FirstRenderCreatesAndOnlyASizeChangeResizes) {
    HostBuffer buffer(32, 24);
    ASSERT_EQ(render(buffer, 32, 24), 1);
    EngineState* engine = host_glue.instance;
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->width, 32);
    EXPECT_EQ(engine->height, 24);
    EXPECT_EQ(host_glue.known_width, 32);
    EXPECT_EQ(host_glue.known_height, 24);
    EXPECT_EQ(engine->output_frame, buffer.data()) << "the frame goes straight into the host's buffer";
    EXPECT_EQ(buffer.untouched_frame_pixels(), 0u);
    EXPECT_TRUE(buffer.guard_intact());

    // The same size draws at once: a resize would replace the frame blocks.
    const uint8_t* block = engine->frame_block_a;
    ASSERT_EQ(render(buffer, 32, 24), 1);
    EXPECT_EQ(host_glue.instance, engine);
    EXPECT_EQ(engine->frame_block_a, block);
    EXPECT_EQ(engine->frame_counter, 2u);

    // Only the height changes: same engine, new size, frame fits the new buffer.
    HostBuffer shorter(32, 16);
    ASSERT_EQ(render(shorter, 32, 16), 1);
    EXPECT_EQ(host_glue.instance, engine);
    EXPECT_EQ(engine->height, 16);
    EXPECT_EQ(engine->pixel_count, 32 * 16);
    EXPECT_EQ(host_glue.known_height, 16);
    EXPECT_EQ(engine->frame_counter, 3u) << "a resize keeps the engine's history";
    EXPECT_EQ(shorter.untouched_frame_pixels(), 0u);
    EXPECT_TRUE(shorter.guard_intact());
}

// Sizes whose pixel count, byte count or frame block (4 x pixels + 128 bytes)
// do not fit 32 bits: nothing may be created and the small buffer is never
// written, whether the engine is new or already running at another size.
TEST_F(HostGlueTest, OverflowingSizesFailWithoutTouchingTheBuffer) {
    const std::pair<int32_t, int32_t> sizes[] = {
        {65536, 65536}, {46341, 46341}, {32768, 16384}, {2147483647, 2}, {1, 536870880}};
    HostBuffer small(8, 8);
    for (const auto& [width, height] : sizes) {
        EXPECT_EQ(render(small, width, height), 0) << width << "x" << height;
        EXPECT_EQ(host_glue.instance, nullptr);
        EXPECT_TRUE(small.all_untouched());
    }

    HostBuffer buffer(32, 24);
    ASSERT_EQ(render(buffer, 32, 24), 1);
    EngineState* engine = host_glue.instance;
    const uint8_t* block = engine->frame_block_a;
    for (const auto& [width, height] : sizes) {
        EXPECT_EQ(render(small, width, height), 0) << width << "x" << height;
        EXPECT_EQ(host_glue.instance, engine);
        EXPECT_EQ(engine->width, 32);
        EXPECT_EQ(engine->height, 24);
        EXPECT_EQ(host_glue.known_width, 32) << "the old size is kept so the next call retries";
        EXPECT_EQ(host_glue.known_height, 24);
        EXPECT_TRUE(small.all_untouched());
    }
    // Back at the old size the engine draws at once, without a resize.
    ASSERT_EQ(render(buffer, 32, 24), 1);
    EXPECT_EQ(engine->frame_block_a, block);
}

// The library's published limits hold for the module too: a frame just past
// a side or the pixel count is refused before anything is allocated (with
// every allocation refused, none may even be tried), new or running engine alike.
TEST_F(HostGlueTest, SizesBeyondTheLibrarysLimitsAllocateNothing) {
    const std::pair<int32_t, int32_t> sizes[] = {
        {ZARN_MAX_SIDE + 1, 1}, {1, ZARN_MAX_SIDE + 1}, {8193, 4320}, {12000, 12000}, {16385, 2160}};
    HostBuffer small(8, 8);
    auto check_all = [&](EngineState* expected_instance) {
        for (const auto& [width, height] : sizes) {
            int32_t result = 1;
            const int64_t attempted =
                test::with_failing_allocation(0, [&] { result = render(small, width, height); });
            EXPECT_EQ(result, 0) << width << "x" << height;
            EXPECT_EQ(attempted, 0) << width << "x" << height;
            EXPECT_EQ(host_glue.instance, expected_instance);
            EXPECT_TRUE(small.all_untouched());
        }
    };
    check_all(nullptr);

    HostBuffer buffer(32, 24);
    ASSERT_EQ(render(buffer, 32, 24), 1);
    check_all(host_glue.instance);
    EXPECT_EQ(host_glue.known_width, 32);
    EXPECT_EQ(host_glue.known_height, 24);

    // The largest side is still drawn.
    HostBuffer strip(ZARN_MAX_SIDE, 2);
    EXPECT_EQ(render(strip, ZARN_MAX_SIDE, 2), 1);
}

// Any allocation of a creation or a resize may fail. The frame then fails
// with 0 and an untouched buffer, the engine (if any) stays whole at its old
// size, and the next call tries again. (An allocation that fails inside the
// frame's own work is the engine's to absorb; the frame is still drawn.)
TEST_F(HostGlueTest, OutOfMemoryFailsTheFrameAndTheNextCallRetries) {
    bool failed = true;
    for (int64_t fail = 0; failed; ++fail) {
        SCOPED_TRACE(fail);
        HostBuffer buffer(32, 24);
        const int32_t result = render_failing(fail, failed, buffer, 32, 24);
        if (result == 0) {
            ASSERT_TRUE(failed);
            ASSERT_EQ(host_glue.instance, nullptr);
            ASSERT_EQ(host_glue.known_width, 0);
            ASSERT_TRUE(buffer.all_untouched());
            ASSERT_EQ(render(buffer, 32, 24), 1) << "creation is retried";
        }
        ASSERT_EQ(buffer.untouched_frame_pixels(), 0u);
        vis_deinit();
    }

    HostBuffer buffer(32, 24);
    ASSERT_EQ(render(buffer, 32, 24), 1);
    EngineState* engine = host_glue.instance;
    failed = true;
    for (int64_t fail = 0; failed; ++fail) {
        SCOPED_TRACE(fail);
        HostBuffer taller(32, 40);
        const int32_t result = render_failing(fail, failed, taller, 32, 40);
        ASSERT_EQ(host_glue.instance, engine);
        if (result == 0) {
            ASSERT_TRUE(failed);
            ASSERT_EQ(engine->height, 24);
            ASSERT_EQ(engine->pixel_count, 32 * 24);
            ASSERT_EQ(host_glue.known_height, 24) << "the old size is kept so the next call retries";
            ASSERT_TRUE(taller.all_untouched());
            ASSERT_EQ(render(taller, 32, 40), 1) << "the resize is retried";
        }
        ASSERT_EQ(engine->height, 40);
        ASSERT_EQ(host_glue.known_height, 40);
        ASSERT_EQ(render(buffer, 32, 24), 1);
    }
}

TEST_F(HostGlueTest, ForceModeCountsToElevenThenWraps) {
    for (int32_t expected = 1; expected <= 10; ++expected) {
        EXPECT_EQ(vis_force_mode(7, -3), expected);
        EXPECT_EQ(host_glue.forced_mode, expected);
    }
    EXPECT_EQ(vis_force_mode(0, 0), 11);
    EXPECT_EQ(host_glue.forced_mode, 0);
    EXPECT_EQ(vis_force_mode(0, 0), 1);

    vis_deinit();
    EXPECT_EQ(host_glue.forced_mode, 1) << "deinit leaves the request alone";
    vis_init(0);
    EXPECT_EQ(host_glue.forced_mode, 0);
}

// Three calls before a frame ask that frame for zoom mode 2; the request is
// used by that frame only. Eleven calls cancel it.
TEST_F(HostGlueTest, ForcedRequestReachesExactlyOneFrame) {
    HostBuffer buffer(32, 24);
    ASSERT_EQ(render(buffer, 32, 24), 1);
    for (int i = 0; i < 3; ++i) {
        vis_force_mode(0, 0);
    }
    ASSERT_EQ(render(buffer, 32, 24), 1);
    EXPECT_EQ(host_glue.instance->zoom_settings.zoom_mode, static_cast<int8_t>(ZoomMode::Sphere));
    EXPECT_EQ(host_glue.forced_mode, 0);

    for (int i = 0; i < 11; ++i) {
        vis_force_mode(0, 0);
    }
    ASSERT_EQ(render(buffer, 32, 24), 1);
    EXPECT_EQ(host_glue.instance->zoom_settings.zoom_mode, static_cast<int8_t>(ZoomMode::Sphere));
}

// The engine keeps a copy of the frame it was handed: the host's floats must
// arrive converted, limited to 512 samples, mono doubled, missing audio silent.
TEST_F(HostGlueTest, HostAudioReachesTheEngineConverted) {
    const std::vector<float> quarter(2000, 0.25f); // 0.25 * 32767 = 8191.75
    const std::vector<float> full(2000, 1.0f);
    const std::vector<float> negative(2000, -0.5f); // -16383.5
    const float* mono[] = {quarter.data()};
    const float* stereo[] = {full.data(), negative.data(), quarter.data()};
    const SampleBlock blocks[] = {
        {100, 1, mono}, {2000, 3, stereo}, {512, 2, stereo},
        {0, 2, stereo}, {512, 0, stereo},  {512, 2, nullptr},
    };
    struct Expected {
        int16_t left;
        int16_t right;
        int32_t count;
    };
    const Expected expected[] = {
        {8191, 8191, 100}, {32767, -16383, 512}, {32767, -16383, 512}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    HostBuffer buffer(16, 16);
    for (std::size_t c = 0; c <= std::size(blocks); ++c) {
        const bool null_block = c == std::size(blocks);
        const Expected e = null_block ? Expected{0, 0, 0} : expected[c];
        ASSERT_EQ(render(buffer, 16, 16, null_block ? nullptr : &blocks[c]), 1) << c;
        const int16_t(&kept)[2][kSampleWindow] = host_glue.instance->audio.last_samples;
        for (int32_t i = 0; i < kSampleWindow; ++i) {
            ASSERT_EQ(kept[0][i], i < e.count ? e.left : 0) << "case " << c << " sample " << i;
            ASSERT_EQ(kept[1][i], i < e.count ? e.right : 0) << "case " << c << " sample " << i;
        }
    }
}

TEST_F(HostGlueTest, DeinitWithoutRenderThenASecondLife) {
    vis_deinit();
    vis_deinit();
    EXPECT_EQ(host_glue.instance, nullptr);

    HostBuffer buffer(24, 16);
    ASSERT_EQ(render(buffer, 24, 16), 1);
    vis_deinit();
    EXPECT_EQ(host_glue.instance, nullptr);
    EXPECT_EQ(host_glue.known_width, 0);
    EXPECT_EQ(host_glue.known_height, 0);

    ASSERT_EQ(vis_init(0), 1);
    HostBuffer again(24, 16);
    ASSERT_EQ(render(again, 24, 16), 1);
    ASSERT_NE(host_glue.instance, nullptr);
    EXPECT_EQ(host_glue.instance->frame_counter, 1u) << "a new engine after deinit";
    EXPECT_EQ(again.untouched_frame_pixels(), 0u);
}

TEST_F(HostGlueTest, InitAgainWithoutDeinitStartsAfreshWithoutLosingTheEngine) {
    HostBuffer buffer(24, 16);
    ASSERT_EQ(render(buffer, 24, 16), 1);
    ASSERT_EQ(render(buffer, 24, 16), 1);
    ASSERT_EQ(vis_init(0), 1); // the old engine is freed (the leak check of the sanitizer run sees it)
    EXPECT_EQ(host_glue.instance, nullptr);
    EXPECT_EQ(host_glue.known_width, 0);
    ASSERT_EQ(render(buffer, 24, 16), 1);
    EXPECT_EQ(host_glue.instance->frame_counter, 1u);
}

// The module's render and the API's render are one path: given engines with
// the same seed, the same audio and the same requests give the same frames.
// (The module itself seeds from an address and continues the process-wide
// generator, so its engine is swapped for a seeded one with its own here.)
TEST(HostGlueAndApi, SameSeedSameAudioSameFrames) {
    constexpr int32_t kWidth = 64;
    constexpr int32_t kHeight = 48;
    constexpr uint32_t kSeed = 20240601u;
    constexpr int32_t kFrames = 150;
    auto forced_at = [](int32_t frame) { return frame == 40 ? 3 : frame == 90 ? 7 : 0; };

    for (const uint32_t channel_count : {2u, 1u}) {
        SCOPED_TRACE(channel_count);
        const auto through_glue = std::optional<uint64_t>([&] {
            vis_init(0);
            host_glue.instance = engine_create(kWidth, kHeight, kSeed);
            host_glue.known_width = kWidth;
            host_glue.known_height = kHeight;
            test::MusicSignal music;
            std::vector<uint32_t> frame(kWidth * kHeight);
            uint64_t hash = test::fnv1a(nullptr, 0);
            for (int32_t f = 0; f < kFrames; ++f) {
                const SampleBlock block{512, channel_count, music.frame(f)};
                for (int32_t i = 0; i < forced_at(f); ++i) {
                    vis_force_mode(0, 0);
                }
                if (vis_render(frame.data(), kWidth, kHeight, &block, 0) != 1) {
                    return uint64_t{0};
                }
                hash = test::fnv1a(frame.data(), frame.size() * sizeof(uint32_t), hash);
            }
            vis_deinit();
            return hash;
        }());
        const auto through_api = std::optional<uint64_t>([&] {
            zarn_engine* engine = zarn_create(kWidth, kHeight, kSeed);
            test::MusicSignal music;
            std::vector<uint32_t> frame(kWidth * kHeight);
            uint64_t hash = test::fnv1a(nullptr, 0);
            for (int32_t f = 0; f < kFrames; ++f) {
                if (zarn_render(engine, music.frame(f), channel_count, 512, forced_at(f), frame.data()) !=
                    0) {
                    return uint64_t{0};
                }
                hash = test::fnv1a(frame.data(), frame.size() * sizeof(uint32_t), hash);
            }
            zarn_destroy(engine);
            return hash;
        }());
        ASSERT_TRUE(through_glue.has_value());
        ASSERT_TRUE(through_api.has_value());
        EXPECT_NE(*through_glue, 0u);
        EXPECT_EQ(*through_glue, *through_api);
    }
}

} // namespace
} // namespace zarn
