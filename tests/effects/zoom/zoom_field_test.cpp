#include "effects/zoom/zoom_field.hpp"

#include "base/random.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

namespace zarn {
namespace {

// A state with only a work field, enough to compute fields directly.
class FieldRig {
  public:
    FieldRig(uint32_t width, uint32_t height) {
        state_.field_width = width;
        state_.field_height = height;
        state_.next_row = kFieldIdle;
        allocated_ = zoom_field_alloc(state_.work_field, width, height);
    }
    ~FieldRig() { zoom_field_free(state_.work_field); }
    FieldRig(const FieldRig&) = delete;
    FieldRig& operator=(const FieldRig&) = delete;

    void compute(const ZoomSettings& settings) {
        zoom_field_begin(&state_, &settings);
        zoom_field_rows(&state_, generator, static_cast<int32_t>(state_.field_height));
    }
    // Rows of the field with this rig's generator for the noise draws.
    void rows(int32_t row_count) { zoom_field_rows(&state_, generator, row_count); }
    FieldEntry at(uint32_t x, uint32_t y) const {
        return state_.work_field.entries[y * state_.field_width + x];
    }
    ZoomEffectState& state() { return state_; }
    bool allocated() const { return allocated_; }

    StandardGenerator generator;

  private:
    ZoomEffectState state_{};
    bool allocated_ = false;
};

ZoomSettings plain_settings(int32_t zoom_speed, int32_t centre_x, int32_t centre_y,
                            ZoomMode mode = ZoomMode::Plain) {
    ZoomSettings settings{};
    settings.zoom_speed = zoom_speed;
    settings.centre_x = centre_x;
    settings.centre_y = centre_y;
    settings.zoom_mode = static_cast<int8_t>(mode);
    return settings;
}

TEST(ZoomFieldStorage, EntriesStartOnTheNext128ByteBoundaryInsideTheBlock) {
    ZoomFieldStorage storage{};
    ASSERT_TRUE(zoom_field_alloc(storage, 3, 5));
    const auto block = reinterpret_cast<std::uintptr_t>(storage.block);
    const auto entries = reinterpret_cast<std::uintptr_t>(storage.entries);
    EXPECT_EQ(entries % 128, 0u);
    EXPECT_GE(entries - block, 1u);
    EXPECT_LE(entries - block, 128u);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(storage.entries[i].x, 0);
        EXPECT_EQ(storage.entries[i].y, 0);
    }
    zoom_field_free(storage);
    EXPECT_EQ(storage.block, nullptr);
    EXPECT_EQ(storage.entries, nullptr);
}

TEST(ZoomFieldBegin, LatchesTheSettingsAndTheRate) {
    FieldRig rig(8, 8);
    ZoomSettings settings{127, 3, 4, 1, static_cast<int8_t>(ZoomMode::Road), 5, 6, 1, 1};
    zoom_field_begin(&rig.state(), &settings);
    const ZoomEffectState& state = rig.state();
    // Reversed 127 zooms like 129 unreversed.
    EXPECT_EQ(state.speed_factor, 1.0f / 128.0f);
    EXPECT_EQ(state.centre_x, 3);
    EXPECT_EQ(state.centre_y, 4);
    EXPECT_EQ(state.zoom_mode, static_cast<int8_t>(ZoomMode::Road));
    EXPECT_EQ(state.h_plane, 5);
    EXPECT_EQ(state.v_plane, 6);
    EXPECT_EQ(state.wave, 1);
    EXPECT_EQ(state.noise, 1);
    EXPECT_EQ(state.next_row, 0);
}

// Width 512 makes a pixel exactly 1/256 in normalised units and the minimum
// step 1/4096, so the positions below are exact. Right of and below the
// centre every pixel fetches from 1/16 pixel nearer the origin; left of and
// above it the offset depends on the sign of k * X.
TEST(ZoomFieldRows, DisplacementsBelowTheMinimumStepBecomeTheMinimumStep) {
    struct Case {
        int32_t zoom_speed;
        int32_t offset_before_centre;
    };
    // zoom_speed 0: k is exactly 0 and 0 * negative X a negative zero, which
    // still steps forward (+1/16). zoom_speed 1: k = (1 - 127/128) / 50 keeps
    // k * X below the minimum step even at the edges, so every pixel steps
    // 1/16 toward the centre.
    for (const Case& rate : {Case{0, -1}, Case{1, 1}}) {
        FieldRig rig(512, 64);
        ASSERT_TRUE(rig.allocated());
        rig.compute(plain_settings(rate.zoom_speed, 256, 32));
        for (uint32_t y = 0; y < 64; ++y) {
            for (uint32_t x = 0; x < 512; ++x) {
                const FieldEntry entry = rig.at(x, y);
                const int32_t dx = x >= 256 ? -1 : rate.offset_before_centre;
                const int32_t dy = y >= 32 ? -1 : rate.offset_before_centre;
                ASSERT_EQ(entry.x, static_cast<int32_t>(16 * x) + dx)
                    << rate.zoom_speed << ": " << x << "," << y;
                ASSERT_EQ(entry.y, static_cast<int32_t>(16 * y) + dy)
                    << rate.zoom_speed << ": " << x << "," << y;
            }
        }
    }
}

struct ModeCase {
    int8_t mode;
    int32_t source_x; // for the pixel half-way to the right edge, on the centre row
};

class ZoomFieldModes : public ::testing::TestWithParam<ModeCase> {};

// Pixel (384, 32) with the centre at (256, 32): X = 0.5, Y = 0, d2 = 0.25 and
// k = 0.02 before the mode. Source x = 16 * 256 + trunc((0.5 - k * 0.5) * 4096).
TEST_P(ZoomFieldModes, ShapeTheRateAsTheirFormulaSays) {
    FieldRig rig(512, 64);
    ASSERT_TRUE(rig.allocated());
    ZoomSettings settings = plain_settings(128, 256, 32);
    settings.zoom_mode = GetParam().mode;
    rig.compute(settings);
    const FieldEntry entry = rig.at(384, 32);
    EXPECT_EQ(entry.x, GetParam().source_x);
    // vy = k * 0 on the centre row: the minimum step.
    EXPECT_EQ(entry.y, 16 * 32 - 1);
}

INSTANTIATE_TEST_SUITE_P(
    AllCodes, ZoomFieldModes,
    ::testing::Values(ModeCase{0, 4096 + 2007},   // k 0.02: 0.49 * 4096 = 2007.04
                      ModeCase{1, 4096 + 2026},   // k 0.02 + sin(5)/100 = 0.010411: 2026.68
                      ModeCase{2, 4096 + 2000},   // k 0.02 + 0.05/15 = 0.023333: 2000.21
                      ModeCase{3, 4096 + 1955},   // k 0.02 + 0.025: 1955.84
                      ModeCase{4, 4096 + 215},    // k 0.02 + 0.875: 0.0525 * 4096 = 215.04
                      ModeCase{5, 4096 + 2007},   // FlatA to FlatD and unknown codes are Plain
                      ModeCase{8, 4096 + 2007},   //
                      ModeCase{42, 4096 + 2007},  //
                      ModeCase{9, 4096 + 2047})); // Road on the centre row: k = 0, minimum step

TEST(ZoomFieldRows, BulgeClampsFarFromTheCentreAndMirrorsThePicture) {
    FieldRig rig(512, 64);
    ASSERT_TRUE(rig.allocated());
    rig.compute(plain_settings(128, 256, 32, ZoomMode::Bulge));
    // Column 0: X = -1, k = 0.02 + 3.5 clamped to 2.01, source X = 1.01 (just
    // under in single precision): 4136.96 sixteenths right of the centre.
    EXPECT_EQ(rig.at(0, 32).x, 4096 + 4136);
}

// Positions beyond 32 bits come only from frames tens of millions of pixels
// across; a centre that far outside a small frame gives the same arithmetic.
// Bulge there mirrors about 1.01 times the offset: about 32.16 times the
// centre in sixteenths, far past either end of the range.
TEST(ZoomFieldRows, PositionsBeyondThe32BitRangeAreHeldAtItsEnds) {
    FieldRig rig(4, 4);
    ASSERT_TRUE(rig.allocated());
    rig.compute(plain_settings(128, -200000000, 200000000, ZoomMode::Bulge));
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(rig.at(x, y).x, INT32_MIN);
            EXPECT_EQ(rig.at(x, y).y, INT32_MAX);
        }
    }
}

TEST(ZoomFieldRows, RoadZoomsOutAboveTheCentreAndInBelowIt) {
    FieldRig rig(512, 256);
    ASSERT_TRUE(rig.allocated());
    rig.compute(plain_settings(128, 256, 128, ZoomMode::Road));
    // Both pixels are 100 pixels right of the centre; the first 100 rows above
    // it, the second 100 rows below.
    const FieldEntry above = rig.at(356, 28);
    const FieldEntry below = rig.at(356, 228);
    EXPECT_GT(above.x - 16 * 256, 1600);
    EXPECT_GT(16 * 128 - above.y, 1600);
    EXPECT_LT(below.x - 16 * 256, 1600);
    EXPECT_LT(below.y - 16 * 128, 1600);
}

struct OverlayCase {
    int32_t wave;
    int32_t h_plane;
    int32_t v_plane;
    uint32_t x;
    uint32_t y;
    FieldEntry expected;
};

class ZoomFieldOverlays : public ::testing::TestWithParam<OverlayCase> {};

// k = 0 (zoom_speed 0), centre (256, 128): what moves is only the overlay.
TEST_P(ZoomFieldOverlays, DisplaceAlongTheirAxes) {
    const OverlayCase& overlay = GetParam();
    FieldRig rig(512, 256);
    ASSERT_TRUE(rig.allocated());
    ZoomSettings settings = plain_settings(0, 256, 128);
    settings.wave = overlay.wave;
    settings.h_plane = overlay.h_plane;
    settings.v_plane = overlay.v_plane;
    rig.compute(settings);
    const FieldEntry entry = rig.at(overlay.x, overlay.y);
    EXPECT_EQ(entry.x, overlay.expected.x);
    EXPECT_EQ(entry.y, overlay.expected.y);
}

INSTANTIATE_TEST_SUITE_P(
    WaveAndPlanes, ZoomFieldOverlays,
    ::testing::Values(
        // Y = 0.25: the horizontal wave sin(2.5) / 120 = 0.0049873 follows the row (20.43 sixteenths).
        OverlayCase{1, 0, 0, 256, 192, {4096 - 20, 16 * 192 - 1}},
        // X = 0.25: the vertical wave follows the column.
        OverlayCase{1, 0, 0, 320, 128, {16 * 320 - 1, 2048 - 20}},
        // 0.25 * 0.0025 * 4 = 0.0025: 10.24 sixteenths, against the plane's sign.
        OverlayCase{0, 4, 0, 256, 192, {4096 - 10, 16 * 192 - 1}},
        OverlayCase{0, -4, 0, 256, 192, {4096 + 10, 16 * 192 - 1}},
        OverlayCase{0, 0, 4, 320, 128, {16 * 320 - 1, 2048 - 10}}));

TEST(ZoomFieldRows, NoiseDrawsTwoStandardValuesPerPixelHorizontalFirst) {
    constexpr uint32_t kWidth = 512;
    FieldRig rig(kWidth, 1);
    ASSERT_TRUE(rig.allocated());
    ZoomSettings settings = plain_settings(0, 256, 0);
    settings.noise = 1;

    standard_seed(rig.generator, 12345);
    rig.compute(settings);

    StandardGenerator expected;
    standard_seed(expected, 12345);
    int32_t draws[2 * kWidth];
    for (int32_t& draw : draws) {
        draw = standard_next(expected);
    }
    EXPECT_EQ(rig.generator.state, expected.state);

    // The centre pixel (X = Y = 0, k = 0) moves by the jitter alone: source
    // offset = -jitter * 4096, jitter = (r / 32767 - 0.5) / 50.
    auto offset = [](int32_t draw) { return -(draw / 32767.0 - 0.5) / 50.0 * 4096.0; };
    const FieldEntry centre = rig.at(256, 0);
    EXPECT_NEAR(centre.x - 4096, offset(draws[512]), 1.0);
    EXPECT_NEAR(centre.y, offset(draws[513]), 1.0);
}

struct StripeCase {
    uint32_t height;
    int32_t calls;
};

class ZoomFieldStripes : public ::testing::TestWithParam<StripeCase> {};

TEST_P(ZoomFieldStripes, CompleteOnlyAfterTheLastRow) {
    const StripeCase& stripes = GetParam();
    FieldRig rig(16, stripes.height);
    ASSERT_TRUE(rig.allocated());
    ZoomSettings settings = plain_settings(128, 8, 0);
    zoom_field_begin(&rig.state(), &settings);
    const int32_t stripe = static_cast<int32_t>(stripes.height / 16);
    for (int32_t call = 1; call < stripes.calls; ++call) {
        rig.rows(stripe);
        ASSERT_EQ(rig.state().next_row, call * stripe);
    }
    rig.rows(stripe);
    EXPECT_EQ(rig.state().next_row, kFieldComplete);
}

INSTANTIATE_TEST_SUITE_P(Heights, ZoomFieldStripes,
                         ::testing::Values(StripeCase{17, 17}, StripeCase{480, 16}, StripeCase{32, 16},
                                           StripeCase{16, 16}));

TEST(ZoomFieldRows, StopsAtTheLastRowWhenAskedForMore) {
    FieldRig rig(4, 3);
    ASSERT_TRUE(rig.allocated());
    ZoomSettings settings = plain_settings(0, 2, 1);
    zoom_field_begin(&rig.state(), &settings);
    rig.rows(2);
    EXPECT_EQ(rig.state().next_row, 2);
    // Only row 2 is left; the storage holds 2 * 4 * 3 + 128 values and the
    // spare ones after the field must stay untouched.
    rig.rows(100);
    EXPECT_EQ(rig.state().next_row, kFieldComplete);
    EXPECT_EQ(rig.at(3, 2).y, 16 * 2 - 1);
    const FieldEntry* past = rig.state().work_field.entries + 12;
    EXPECT_EQ(past->x, 0);
    EXPECT_EQ(past->y, 0);
}

// The rows on the processor's vector unit (where it has one) give the bits of
// the plain loop and leave the generator where it does: every mode with and
// without noise and wave, widths that leave every tail after blocks of
// eight, centres near and far (far ones take the lane-by-lane truncation)
// and planes steep enough to push positions past the 32-bit range.
TEST(ZoomFieldRows, TheFastLoopGivesThePlainBits) {
    struct Shape {
        uint32_t width;
        uint32_t height;
        int32_t centre_x;
        int32_t centre_y;
        int32_t plane;
    };
    const Shape shapes[] = {{37, 9, 15, 4, 0},          {64, 5, 70, -3, 2},       {9, 3, 100000000, 1, -1},
                            {23, 4, 11, 2, 2000000000}, {5, 2, -200000000, 1, 0}, {40, 6, 20, 3, -7}};
    for (const Shape& shape : shapes) {
        for (int8_t mode = 0; mode <= 10; ++mode) {
            for (const uint8_t noise : {0, 1}) {
                for (const int32_t wave : {0, 1}) {
                    ZoomSettings settings = plain_settings(90 + 7 * mode, shape.centre_x, shape.centre_y,
                                                           static_cast<ZoomMode>(mode));
                    settings.noise = noise;
                    settings.wave = wave;
                    settings.h_plane = shape.plane;
                    settings.v_plane = -shape.plane / 2;
                    settings.reversed = static_cast<int8_t>(mode % 2);
                    FieldRig plain(shape.width, shape.height);
                    FieldRig fast(shape.width, shape.height);
                    ASSERT_TRUE(plain.allocated() && fast.allocated());
                    standard_seed(plain.generator, 31337);
                    zoom_field_begin(&plain.state(), &settings);
                    zoom_field_rows_plain(&plain.state(), plain.generator,
                                          static_cast<int32_t>(shape.height));
                    standard_seed(fast.generator, 31337);
                    zoom_field_begin(&fast.state(), &settings);
                    fast.rows(static_cast<int32_t>(shape.height));
                    ASSERT_EQ(fast.generator.state, plain.generator.state);
                    for (uint32_t y = 0; y < shape.height; ++y) {
                        for (uint32_t x = 0; x < shape.width; ++x) {
                            ASSERT_EQ(fast.at(x, y).x, plain.at(x, y).x)
                                << shape.width << " wide, pixel " << x << "," << y << " mode " << int{mode}
                                << " noise " << int{noise} << " wave " << wave;
                            ASSERT_EQ(fast.at(x, y).y, plain.at(x, y).y)
                                << shape.width << " wide, pixel " << x << "," << y << " mode " << int{mode}
                                << " noise " << int{noise} << " wave " << wave;
                        }
                    }
                }
            }
        }
    }
}

// Rows shared among threads: each band starts from the row offset and the
// generator state the rows before it leave, so fields and the generator come
// out exactly as from one thread, in every mode with and without noise and
// wave, for whole fields and stripes alike.
TEST(ZoomFieldRows, ThreadsComputeTheSameFieldAndDrawsAsOneThread) {
    constexpr uint32_t kWidth = 37;
    constexpr uint32_t kHeight = 45;
    WorkerPool* pool = worker_pool_create(3);
    ASSERT_NE(pool, nullptr);
    for (int8_t mode = 0; mode <= 10; ++mode) {
        for (const uint8_t noise : {0, 1}) {
            for (const int32_t wave : {0, 1}) {
                ZoomSettings settings = plain_settings(100 + 5 * mode, 15, 20, static_cast<ZoomMode>(mode));
                settings.noise = noise;
                settings.wave = wave;
                settings.h_plane = mode % 3 - 1;
                for (const int32_t stripe : {static_cast<int32_t>(kHeight), 2, 7}) {
                    FieldRig alone(kWidth, kHeight);
                    FieldRig shared(kWidth, kHeight);
                    ASSERT_TRUE(alone.allocated() && shared.allocated());
                    shared.state().workers = pool;
                    standard_seed(alone.generator, 4242);
                    zoom_field_begin(&alone.state(), &settings);
                    while (alone.state().next_row >= 0) {
                        alone.rows(stripe);
                    }
                    standard_seed(shared.generator, 4242);
                    zoom_field_begin(&shared.state(), &settings);
                    while (shared.state().next_row >= 0) {
                        shared.rows(stripe);
                    }
                    ASSERT_EQ(shared.generator.state, alone.generator.state)
                        << "mode " << int{mode} << " noise " << int{noise} << " wave " << wave;
                    for (uint32_t y = 0; y < kHeight; ++y) {
                        for (uint32_t x = 0; x < kWidth; ++x) {
                            ASSERT_EQ(shared.at(x, y).x, alone.at(x, y).x)
                                << x << "," << y << " mode " << int{mode};
                            ASSERT_EQ(shared.at(x, y).y, alone.at(x, y).y)
                                << x << "," << y << " mode " << int{mode};
                        }
                    }
                }
            }
        }
    }
    worker_pool_destroy(pool);
}

} // namespace
} // namespace zarn
