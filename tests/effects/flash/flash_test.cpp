#include "effects/flash/flash.hpp"

#include "base/draw.hpp"
#include "engine/engine.hpp"
#include "support/effect_fixture.hpp"
#include "support/fail_alloc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zarn {
namespace {

// A flash made on a hand-made context whose sound holds the two values the
// pass reads.
class FlashRig {
  public:
    explicit FlashRig(int32_t width, int32_t height = 1)
        : source(static_cast<std::size_t>(width * height)), output(source.size()), fixture_(width, height) {
        flash = flash_create(fixture_.context());
    }
    ~FlashRig() { flash_destroy(flash); }
    FlashRig(const FlashRig&) = delete;
    FlashRig& operator=(const FlashRig&) = delete;

    void render() { flash_render(*flash, source.data(), output.data(), fixture_.context(), nullptr); }
    FlashState& state() { return *flash; }
    void set_zarn(float detection, float power) {
        fixture_.sound.zarn_detection_param.value.f = detection;
        fixture_.sound.zarn_power_param.value.f = power;
    }

    std::vector<Pixel32> source;
    std::vector<Pixel32> output;
    FlashState* flash;

  private:
    test::EffectFixture fixture_;
};

Pixel32 rgba(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    return alpha << 24 | red << 16 | green << 8 | blue;
}

// Stands for the copying pass in a table of multipliers.
constexpr uint32_t kCopy = 0xFFFFFFFFu;

// The engine's own flash, as creation left it, passes the engine's frame.
TEST(FlashEffect, TheEnginesFlashPassesTheFirstFrame) {
    EngineState* engine = engine_create(2, 1, 1u);
    ASSERT_NE(engine, nullptr);
    // The first frame from the defaults scales by 345 / 256 (see below).
    std::vector<Pixel32> source = {0x7f64c801u, 0x10000000u};
    std::vector<Pixel32> output(2, 0xabababab);
    flash_render(engine->effects.get<FlashEffect>(), source.data(), output.data(), effect_context(engine),
                 nullptr);
    EXPECT_EQ(output[0], 0x0086ff01u);
    EXPECT_EQ(output[1], 0u);
    engine_destroy(engine);
}

TEST(FlashSetup, MakesTheBrightFlashGroup) {
    test::EffectFixture fixture(0, 0);
    FlashState* state = flash_create(fixture.context());
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(FlashEffect::param_group(*state), &state->param_group);
    EXPECT_STREQ(state->param_group.name, "Bright Flash");
    ASSERT_EQ(state->param_group.count, 5);
    Param** entries = state->param_group.entries;
    EXPECT_EQ(entries[0], &state->brightness);
    EXPECT_EQ(entries[1], &state->intensity);
    EXPECT_EQ(entries[2], nullptr);
    EXPECT_EQ(entries[3], &state->factor);
    EXPECT_EQ(entries[4], nullptr);

    struct Expected {
        const Param* param;
        const char* name;
        float value, minimum, maximum, step;
        uint8_t writable;
    };
    for (const Expected& e : {Expected{&state->brightness, "Screen Brightness", 100, 0, 300, 1, 1},
                              Expected{&state->intensity, "Flash Intensity", 70, 0, 200, 1, 1},
                              Expected{&state->factor, "Factor", 0.5f, 0, 1, 0.01f, 0}}) {
        EXPECT_STREQ(e.param->name, e.name);
        EXPECT_EQ(e.param->kind, ParamKind::Float) << e.name;
        EXPECT_EQ(e.param->value.f, e.value) << e.name;
        EXPECT_EQ(e.param->minimum.f, e.minimum) << e.name;
        EXPECT_EQ(e.param->maximum.f, e.maximum) << e.name;
        EXPECT_EQ(e.param->step.f, e.step) << e.name;
        EXPECT_EQ(e.param->writable, e.writable) << e.name;
    }
    flash_destroy(state);
}

TEST(FlashSetup, RunningOutOfMemoryLeavesNoState) {
    test::EffectFixture fixture(0, 0);
    for (int64_t failing = 0; failing < 2; ++failing) {
        FlashState* state = nullptr;
        EXPECT_EQ(test::with_failing_allocation(failing, [&] { state = flash_create(fixture.context()); }),
                  failing + 1);
        EXPECT_EQ(state, nullptr);
    }
}

// A channel scaled by the multiplier L (the level in 1/256), clamped.
uint32_t scaled(uint32_t channel, uint32_t multiplier) {
    return std::min(255u, channel * multiplier / 256);
}

// From the defaults and no zarn: level (0.5 * 70 + 100) / 100 = 1.35, so
// L = 345; then factor decays by 0.955 a frame: 0.4775 gives 1.33425 and
// L = 341, 0.456 gives L = 337. The level stays 1.02 or more while
// 0.5 * 0.955^n * 70 >= 2, that is for n up to 62: frames 1 to 63 are
// scaled and frame 64 is the first plain copy.
TEST(FlashRender, FadesFromTheInitialFlashToPlainCopiesOnFrame64) {
    FlashRig rig(4);
    rig.source = {rgba(100, 200, 1, 0x7f), rgba(255, 0, 128, 0xff), rgba(0, 0, 0, 0x10), rgba(2, 3, 4, 0x20)};

    rig.render();
    EXPECT_EQ(rig.output[0], rgba(134, 255, 1, 0));
    int frame = 1;
    for (uint32_t multiplier : {345u, 341u, 337u}) {
        if (frame > 1) {
            rig.render();
        }
        for (std::size_t p = 0; p < rig.source.size(); ++p) {
            const Pixel32 in = rig.source[p];
            const Pixel32 expected =
                rgba(scaled(in >> 16 & 0xff, multiplier), scaled(in >> 8 & 0xff, multiplier),
                     scaled(in & 0xff, multiplier), 0);
            EXPECT_EQ(rig.output[p], expected) << "frame " << frame << " pixel " << p;
        }
        ++frame;
    }
    for (; frame <= 63; ++frame) {
        rig.render();
        ASSERT_EQ(rig.output[2], 0u) << "frame " << frame;
    }
    rig.render();
    EXPECT_EQ(rig.output, rig.source);
}

struct LevelCase {
    const char* name;
    float brightness;
    float factor;
    Pixel32 in;
    Pixel32 out;
};

class FlashLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(FlashLevels, ScaleOrCopyTheFrame) {
    const LevelCase& level = GetParam();
    FlashRig rig(1);
    rig.state().brightness.value.f = level.brightness;
    rig.state().factor.value.f = level.factor;
    rig.source[0] = level.in;
    rig.render();
    EXPECT_EQ(rig.output[0], level.out) << level.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashLevels,
    ::testing::Values(
        LevelCase{"level 1 copies, fourth byte too", 100, 0, rgba(10, 20, 30, 0x44), rgba(10, 20, 30, 0x44)},
        LevelCase{"1.019 still copies", 101.9f, 0, rgba(200, 20, 30, 0x44), rgba(200, 20, 30, 0x44)},
        LevelCase{"1.02 scales: L 261", 102, 0, rgba(200, 20, 255, 0x44), rgba(203, 20, 255, 0)},
        LevelCase{"0.98 scales: L 250", 98, 0, rgba(200, 20, 255, 0x44), rgba(195, 19, 249, 0)},
        LevelCase{"brightness 50 halves", 50, 0, rgba(200, 255, 1, 0x44), rgba(100, 127, 0, 0)},
        LevelCase{"brightness 0 is black", 0, 0, rgba(200, 255, 1, 0x44), rgba(0, 0, 0, 0)},
        LevelCase{"factor 1.5: level 2.05, L 524", 100, 1.5f, rgba(200, 120, 1, 0x44), rgba(255, 245, 2, 0)},
        // Values an embedder might set out of range: black, not wrapped bytes,
        // and saturation without overflow.
        LevelCase{"negative brightness is black", -100, 0, rgba(200, 255, 1, 0x44), rgba(0, 0, 0, 0)},
        LevelCase{"huge brightness saturates", 1e12f, 0, rgba(200, 0, 1, 0x44), rgba(255, 0, 255, 0)}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return "case" + std::to_string(info.index); });

int factor_notices = 0;
void count_notice(Param*) {
    ++factor_notices;
}

struct ZarnCase {
    float detection;
    float power;
    float factor_after;
};

class FlashZarns : public ::testing::TestWithParam<ZarnCase> {};

// The factor grows by 1.5 * power while the detection value is 0.8 or more,
// then decays by 0.955; every frame tells the factor's listener.
TEST_P(FlashZarns, FeedTheFactorAndNotify) {
    const ZarnCase& zarn = GetParam();
    FlashRig rig(1);
    rig.state().factor.on_change = count_notice;
    factor_notices = 0;
    rig.set_zarn(zarn.detection, zarn.power);
    rig.render();
    EXPECT_FLOAT_EQ(rig.state().factor.value.f, zarn.factor_after);
    EXPECT_EQ(factor_notices, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashZarns,
                         ::testing::Values(ZarnCase{1.0f, 0.4f, (0.5f + 0.6f) * 0.955f},
                                           ZarnCase{0.8f, 0.4f, (0.5f + 0.6f) * 0.955f},
                                           ZarnCase{0.79f, 0.4f, 0.5f * 0.955f},
                                           ZarnCase{0.0f, 0.0f, 0.5f * 0.955f}));

TEST(FlashRender, TheLevelUsesTheFactorFromBeforeThisFramesZarn) {
    FlashRig rig(1);
    rig.state().factor.value.f = 0.0f;
    rig.set_zarn(1.0f, 1.0f);
    rig.source[0] = rgba(10, 20, 30, 0x44);
    rig.render();
    // Level 1: a copy, although the factor has just become 1.5 * 0.955.
    EXPECT_EQ(rig.output[0], rgba(10, 20, 30, 0x44));
    EXPECT_FLOAT_EQ(rig.state().factor.value.f, 1.5f * 0.955f);
}

// Every channel value in each byte of a pixel, a few past a vector's length,
// and light of every value for them.
struct PassPixels {
    std::vector<Pixel32> source = std::vector<Pixel32>(256 + 7);
    std::vector<Pixel32> light = std::vector<Pixel32>(256 + 7);
    PassPixels() {
        for (std::size_t p = 0; p < source.size(); ++p) {
            const auto c = static_cast<uint32_t>(p % 256);
            source[p] = rgba(c, 255 - c, (c * 7) % 256, c ^ 0x5a);
            light[p] = rgba((c * 13) % 256, c, 255 - c, (c * 5) % 256);
        }
    }
};

// The scaled pass works sixteen channels at a time: every channel value at
// multipliers around each boundary (none, below and at the copy's 256, the
// level's usual 345, where a lane's top bit starts, the largest lane value and
// the 65536 that does not fit a lane) against min(255, c * L / 256), then
// with light added byte by byte (saturating), over pixel runs whose ends fall
// anywhere in a vector; the copy (L = 256, no multiplier) with light alike.
TEST(FlashScale, EveryChannelAtEveryKindOfMultiplier) {
    const PassPixels pixels;
    const std::vector<Pixel32>& source = pixels.source;
    const std::vector<Pixel32>& light = pixels.light;
    const auto add = [](uint32_t a, uint32_t b) { return std::min(255u, a + b); };
    for (const bool lit : {false, true}) {
        for (const uint32_t black : {0u, 40u}) {
            for (const uint32_t multiplier :
                 {0u, 1u, 255u, 256u, 257u, 345u, 32767u, 32768u, 65535u, 65536u, kCopy}) {
                for (const std::size_t first : {std::size_t{0}, std::size_t{3}}) {
                    std::vector<Pixel32> output(source.size(), 0xabababab);
                    const std::size_t end = source.size() - first;
                    const Pixel32* added = lit ? light.data() + first : nullptr;
                    if (multiplier == kCopy) {
                        flash_copy_pixels(source.data(), output.data(), first, end, added, black);
                    } else {
                        flash_scale_pixels(source.data(), output.data(), first, end, multiplier, added,
                                           black);
                    }
                    for (std::size_t p = 0; p < source.size(); ++p) {
                        if (p < first || p >= end) {
                            ASSERT_EQ(output[p], 0xababababu) << "outside the run, pixel " << p;
                            continue;
                        }
                        auto passed = [&](int shift) {
                            const uint64_t c = (source[p] >> shift) & 0xffu;
                            // The fourth byte of a scaled pixel is 0.
                            const auto scaled =
                                multiplier == kCopy ? static_cast<uint32_t>(c)
                                : shift == 24
                                    ? 0u
                                    : static_cast<uint32_t>(std::min<uint64_t>(255, c * multiplier / 256));
                            // The black point lowers the colour bytes only.
                            const uint32_t lowered =
                                shift == 24 || scaled < black ? (shift == 24 ? scaled : 0u) : scaled - black;
                            return lit ? add(lowered, (light[p] >> shift) & 0xffu) : lowered;
                        };
                        ASSERT_EQ(output[p], rgba(passed(16), passed(8), passed(0), passed(24)))
                            << "multiplier " << multiplier << " black " << black << " pixel " << p
                            << (lit ? " with light" : "");
                    }
                }
            }
        }
    }
}

void check_every_channel_through_a_tone_curve();

// Through a tone curve the pass works eight channels at a time without the
// hold at 255: every channel at the same multipliers, black points and
// light, against tone_channel(max(0, c * L / 256 - black) + light) (L held at
// 65535, black at 255), with the fourth byte 0 when scaled and copied with its light.
TEST(FlashScale, ThroughAToneCurveEveryChannelAtEveryKindOfMultiplier) {
    // Where the processor has wider lanes, the narrower loop is checked too.
    for (const bool wide : {true, false}) {
        flash_tone_wide_lanes(wide);
        SCOPED_TRACE(wide ? "widest lanes" : "narrower lanes");
        check_every_channel_through_a_tone_curve();
    }
    flash_tone_wide_lanes(true);
}

void check_every_channel_through_a_tone_curve() {
    const ToneCurve tone = tone_curve(192);
    const PassPixels pixels;
    const std::vector<Pixel32>& source = pixels.source;
    const std::vector<Pixel32>& light = pixels.light;
    for (const bool lit : {false, true}) {
        for (const uint32_t black : {0u, 40u, 300u}) {
            for (const uint32_t multiplier :
                 {0u, 1u, 255u, 256u, 345u, 4096u, 32768u, 65535u, 65536u, kCopy}) {
                const std::size_t first = 3;
                std::vector<Pixel32> output(source.size(), 0xabababab);
                const std::size_t end = source.size() - 2;
                const Pixel32* added = lit ? light.data() + first : nullptr;
                if (multiplier == kCopy) {
                    flash_copy_pixels(source.data(), output.data(), first, end, added, black, &tone);
                } else {
                    flash_scale_pixels(source.data(), output.data(), first, end, multiplier, added, black,
                                       &tone);
                }
                const uint64_t held = multiplier == kCopy ? 256u : std::min(multiplier, 65535u);
                for (std::size_t p = 0; p < source.size(); ++p) {
                    if (p < first || p >= end) {
                        ASSERT_EQ(output[p], 0xababababu) << "outside the run, pixel " << p;
                        continue;
                    }
                    const auto lit_byte = [&](int shift) { return lit ? (light[p] >> shift) & 0xffu : 0u; };
                    auto passed = [&](int shift) {
                        const uint64_t c = (source[p] >> shift) & 0xffu;
                        if (shift == 24) {
                            return multiplier == kCopy
                                       ? std::min<uint32_t>(255, static_cast<uint32_t>(c) + lit_byte(24))
                                       : 0u;
                        }
                        const auto scaled = static_cast<uint32_t>(c * held / 256);
                        const uint32_t taken = std::min(black, 255u);
                        const uint32_t lowered = scaled > taken ? scaled - taken : 0u;
                        return tone_channel(lowered + lit_byte(shift), tone);
                    };
                    ASSERT_EQ(output[p], rgba(passed(16), passed(8), passed(0), passed(24)))
                        << "multiplier " << multiplier << " black " << black << " pixel " << p
                        << (lit ? " with light" : "");
                }
            }
        }
    }
}

// Shared among threads by rows, the pass writes the same frame, in both the
// copy and the scaled case.
// Through a finish's map each output row comes from the source row the map
// names, scaled as ever, on one thread and on several; a finish whose map is
// null this frame passes the pixels where they are.
TEST(FlashRender, ThroughASourceMapEachRowComesFromWhereItSays) {
    struct Mirror {
        static int32_t light(void*, int32_t, int32_t, int32_t, int32_t, int32_t, Pixel32*) { return 0; }
        static const SourceMap* map(void* context) { return static_cast<const SourceMap*>(context); }
    };
    constexpr int32_t kWidth = 13, kHeight = 7;
    std::vector<int32_t> rows(kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        rows[static_cast<std::size_t>(y)] = kHeight - 1 - y;
    }
    SourceMap mirror{rows.data()};
    WorkerPool* pool = worker_pool_create(3);
    ASSERT_NE(pool, nullptr);
    for (const bool mapped : {true, false}) {
        for (WorkerPool* workers : {static_cast<WorkerPool*>(nullptr), pool}) {
            FlashRig rig(kWidth, kHeight);
            flash_use_workers(rig.state(), workers);
            flash_set_finish(
                rig.state(),
                {.light = Mirror::light, .source_map = Mirror::map, .context = mapped ? &mirror : nullptr});
            rig.state().factor.value.f = 0.5f; // scaled by 1.35
            for (std::size_t p = 0; p < rig.source.size(); ++p) {
                rig.source[p] = static_cast<Pixel32>(p * 2654435761u);
            }
            rig.render();
            std::vector<Pixel32> expected(rig.source.size());
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    const std::size_t from =
                        mapped ? static_cast<std::size_t>(rows[static_cast<std::size_t>(y)] * kWidth + x)
                               : static_cast<std::size_t>(y * kWidth + x);
                    flash_scale_pixels(&rig.source[from], &expected[static_cast<std::size_t>(y * kWidth + x)],
                                       0, 1, 345);
                }
            }
            EXPECT_EQ(rig.output, expected)
                << (mapped ? "mapped" : "unmapped") << (workers != nullptr ? ", threads" : "");
        }
    }
    worker_pool_destroy(pool);
}

TEST(FlashRender, ThreadsGiveTheSameFrame) {
    WorkerPool* pool = worker_pool_create(3);
    ASSERT_NE(pool, nullptr);
    for (const float factor : {0.0f, 0.5f}) {
        std::vector<Pixel32> outputs[2];
        for (int threaded = 0; threaded < 2; ++threaded) {
            FlashRig rig(13, 7);
            flash_use_workers(rig.state(), threaded != 0 ? pool : nullptr);
            rig.state().factor.value.f = factor;
            for (std::size_t p = 0; p < rig.source.size(); ++p) {
                rig.source[p] = static_cast<Pixel32>(p * 2654435761u);
            }
            rig.render();
            outputs[threaded] = rig.output;
        }
        EXPECT_EQ(outputs[1], outputs[0]) << "factor " << factor;
    }
    worker_pool_destroy(pool);
}

// A finish that lights rows in threes (from a multiple of three) alike, each
// pixel by its row group and column, rows from kDarkFrom on not at all, takes
// its black point off every row, notes the multiplier each row was shown
// ahead with, and copies the rows it is shown done.
struct StripeFinish {
    static constexpr int32_t kDarkFrom = 30;
    static Pixel32 light_of(int32_t y, int32_t x) {
        const int32_t group = y - y % 3;
        return rgba(static_cast<uint32_t>(group * 8), static_cast<uint32_t>(x % 256), 100, 0);
    }
    static void rows_ahead(void* context, const Pixel32* source, int32_t width, int32_t first_row,
                           int32_t end_row, uint32_t multiplier) {
        auto* finish = static_cast<StripeFinish*>(context);
        EXPECT_EQ(source, finish->source);
        EXPECT_EQ(width, finish->width);
        for (int32_t y = first_row; y < end_row; ++y) {
            finish->seen[static_cast<std::size_t>(y)] = multiplier;
        }
    }
    static int32_t light(void* context, int32_t width, int32_t y, int32_t end_row, int32_t x, int32_t count,
                         Pixel32* light) {
        const auto* finish = static_cast<const StripeFinish*>(context);
        EXPECT_EQ(width, finish->width);
        EXPECT_NE(finish->seen[static_cast<std::size_t>(y)], 0u) << "row " << y << " lit before it was seen";
        EXPECT_LE(count, kFinishSegment);
        if (y >= kDarkFrom) {
            return 0;
        }
        for (int32_t k = 0; k < count; ++k) {
            light[k] = light_of(y, x + k);
        }
        return std::min(3 - y % 3, end_row - y);
    }
    static uint32_t black_point(void* context) { return static_cast<const StripeFinish*>(context)->black; }
    static void rows_done(void* context, const Pixel32* frame, int32_t width, int32_t first_row,
                          int32_t end_row) {
        auto* finish = static_cast<StripeFinish*>(context);
        EXPECT_EQ(width, finish->width);
        const auto first = static_cast<std::size_t>(first_row) * static_cast<std::size_t>(width);
        const auto end = static_cast<std::size_t>(end_row) * static_cast<std::size_t>(width);
        std::copy(frame + first, frame + end, finish->done.begin() + static_cast<std::ptrdiff_t>(first));
    }
    const Pixel32* source;
    int32_t width;
    std::vector<uint32_t> seen;
    uint32_t black;
    std::vector<Pixel32> done;
};

// With a finish, the pass shows it every row ahead with the source and the
// multiplier (256 when it copies), and takes its black point off and adds its
// light as it writes, rows that share it alike, on one thread or several.
TEST(FlashRender, AddsTheFinishsLightAsItWrites) {
    constexpr int32_t kWidth = kFinishSegment + 600; // a whole segment and part of another
    constexpr int32_t kHeight = 37;
    WorkerPool* pool = worker_pool_create(3);
    ASSERT_NE(pool, nullptr);
    for (const bool threaded : {false, true}) {
        for (const uint32_t black : {0u, 30u}) {
            for (const float factor : {0.0f, 0.5f}) {
                FlashRig rig(kWidth, kHeight);
                flash_use_workers(rig.state(), threaded ? pool : nullptr);
                rig.state().factor.value.f = factor;
                for (std::size_t p = 0; p < rig.source.size(); ++p) {
                    rig.source[p] = static_cast<Pixel32>(p * 2654435761u);
                }
                StripeFinish stripes{rig.source.data(), kWidth, std::vector<uint32_t>(kHeight, 0), black,
                                     std::vector<Pixel32>(rig.output.size(), 0xDEADBEEFu)};
                flash_set_finish(rig.state(), {.rows_ahead = StripeFinish::rows_ahead,
                                               .light = StripeFinish::light,
                                               .black = StripeFinish::black_point,
                                               .rows_done = StripeFinish::rows_done,
                                               .context = &stripes});
                rig.render();
                EXPECT_EQ(stripes.done, rig.output) << "the rows shown done are not the rows written";
                // Level 1 copies; 0.5 x 70 + 100 gives 345.
                const uint32_t multiplier = factor == 0.0f ? 256u : 345u;
                EXPECT_EQ(stripes.seen, std::vector<uint32_t>(kHeight, multiplier));
                for (int32_t y = 0; y < kHeight; ++y) {
                    for (int32_t x = 0; x < kWidth; ++x) {
                        const auto p = static_cast<std::size_t>(y * kWidth + x);
                        const Pixel32 in = rig.source[p];
                        Pixel32 passed = in;
                        if (multiplier != 256) {
                            passed =
                                rgba(scaled(in >> 16 & 0xff, multiplier), scaled(in >> 8 & 0xff, multiplier),
                                     scaled(in & 0xff, multiplier), 0);
                        }
                        passed = lower_saturated(passed, black);
                        const Pixel32 expected = y < StripeFinish::kDarkFrom
                                                     ? add_saturated(passed, StripeFinish::light_of(y, x))
                                                     : passed;
                        ASSERT_EQ(rig.output[p], expected)
                            << "pixel " << x << ", " << y << (threaded ? ", threads" : "") << ", factor "
                            << factor << ", black " << black;
                    }
                }
            }
        }
    }
    worker_pool_destroy(pool);
}

} // namespace
} // namespace zarn
