/*
 * Checks the zoom effect from its weight table and pixel renderer up to the per-frame step that
 * owns the fields. ZoomRig joins a context, an effect state and two pixel buffers, and its step
 * sends them through zoom_step once, as one frame would. Expected fields come from field_for,
 * which runs the same field functions directly, so the step tests check when a field is computed,
 * frozen and swapped rather than its arithmetic. The state carries over from step to step, which
 * makes the number and order of step calls part of each expectation.
 */
#include "effects/zoom/zoom_filter.hpp"

#include "base/random.hpp"
#include "support/effect_fixture.hpp"
#include "support/fail_alloc.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zarn {
namespace {

// A zoom filter made on a hand-made context, with the routine the engine
// would pass and the frames it would hand over.
class ZoomRig {
  public:
    // The state is created from the fixture's context, so the fixture must exist first. On the way
    // out the destructor body releases the state before the members, the fixture among them, are
    // destroyed.
    ZoomRig(int32_t width, int32_t height) : fixture(width, height) {
        filter = zoom_create(fixture.context());
        resize(width, height);
    }
    ~ZoomRig() { zoom_destroy(filter); }
    // The rig owns filter through a raw pointer, so a copied rig would destroy the same state
    // twice.
    ZoomRig(const ZoomRig&) = delete;
    ZoomRig& operator=(const ZoomRig&) = delete;

    // Changes the frame size and the buffers but leaves the effect state alone; the state meets
    // the new size on the next step. The buffers may move, so data pointers taken earlier must not
    // be used afterwards.
    void resize(int32_t width, int32_t height) {
        fixture.width = width;
        fixture.height = height;
        source.assign(static_cast<std::size_t>(width * height), 0x00808080u);
        destination.assign(source.size(), 0);
    }
    // A null settings pointer offers nothing new for this frame. The defaults, step 0 and keep
    // 1.0, leave the transition where it stands, so a test that passes neither watches the fields
    // alone.
    void step(const ZoomSettings* settings, int32_t transition_step = 0, float transition_keep = 1.0f) {
        zoom_step(*filter, fixture.context(), routine, source.data(), destination.data(), settings,
                  fixture.width, fixture.height, transition_step, transition_keep);
    }
    ZoomEffectState& state() { return *filter; }
    StandardGenerator& generator() { return fixture.generator; }

    test::EffectFixture fixture;
    ZoomEffectState* filter;
    ZoomRoutine routine = zoom_render;
    std::vector<Pixel32> source;
    std::vector<Pixel32> destination;
};

// Value initialisation leaves noise, wave, both planes and reversed at zero. A field made from
// these settings therefore draws no random numbers, and a test has to set noise or wave itself
// when it wants them.
ZoomSettings make_settings(int32_t zoom_speed, int32_t centre_x, int32_t centre_y, ZoomMode mode) {
    ZoomSettings settings{};
    settings.zoom_speed = zoom_speed;
    settings.centre_x = centre_x;
    settings.centre_y = centre_y;
    settings.zoom_mode = static_cast<int8_t>(mode);
    return settings;
}

// Fields as comparable (x, y) pairs.
using Field = std::vector<std::pair<int32_t, int32_t>>;

// Copies the entries out, so the result stays valid after the storage is freed, swapped or
// overwritten by a later step. Pairs also bring the equality that comparing whole vectors needs.
Field to_pairs(const FieldEntry* entries, std::size_t count) {
    Field field(count);
    for (std::size_t p = 0; p < count; ++p) {
        field[p] = {entries[p].x, entries[p].y};
    }
    return field;
}

// The field a computation with these settings produces, made directly, with
// generator for the noise draws.
Field field_for(const ZoomSettings& settings, uint32_t width, uint32_t height, StandardGenerator& generator) {
    // Only the size and the work field are filled in here; zoom_field_begin latches the rest from
    // the settings. No worker pool is set.
    ZoomEffectState state{};
    state.field_width = width;
    state.field_height = height;
    // An empty field cannot equal the non-empty ones the tests compare it with, so a failed
    // allocation shows up as a failed expectation.
    if (!zoom_field_alloc(state.work_field, width, height)) {
        return {};
    }
    // Begin must come first: it sets next_row to 0, and the row call continues from there. Asking
    // for the full height finishes the field in one call instead of stripes.
    zoom_field_begin(&state, &settings);
    zoom_field_rows(&state, generator, static_cast<int32_t>(height));
    Field field = to_pairs(state.work_field.entries, static_cast<std::size_t>(width) * height);
    zoom_field_free(state.work_field);
    return field;
}

// The same for settings without noise, which draw nothing.
Field field_for(const ZoomSettings& settings, uint32_t width, uint32_t height) {
    // Needs no seed, because without noise the generator's state has no effect on the field.
    StandardGenerator unused;
    return field_for(settings, width, height, unused);
}

// Takes a snapshot of a field held by the state. The storage must be allocated and hold at least
// count entries.
Field entries_of(const ZoomFieldStorage& storage, std::size_t count) {
    return to_pairs(storage.entries, count);
}

// Index 0 is the lowest byte. In a weight entry the bytes 0 to 3 belong to the top-left,
// top-right, bottom-left and bottom-right neighbour; in a pixel they are blue, green, red and the
// fourth byte.
uint32_t byte_of(uint32_t packed, int index) {
    return (packed >> (8 * index)) & 0xffu;
}

// --- weights and renderer ---------------------------------------------------

TEST(ZoomWeights, EveryNonzeroWeightLosesOneSoEachEntrySumsBelow256) {
    // One packed entry for each pair of sixteenth fractions, with fx as the major index: fx 4 and
    // fy 0 is entry 64.
    uint32_t weights[256];
    zoom_weights_build(weights);
    for (uint32_t fx = 0; fx < 16; ++fx) {
        for (uint32_t fy = 0; fy < 16; ++fy) {
            const uint32_t entry = weights[fx * 16 + fy];
            uint32_t sum = 0;
            uint32_t nonzero = 0;
            for (int b = 0; b < 4; ++b) {
                sum += byte_of(entry, b);
            }
            // The top-left weight (16 - fx) * (16 - fy) is at least 1, top-right needs fx,
            // bottom-left needs fy and bottom-right needs both. For fx = fy = 15 the full weights
            // 1, 15, 15 and 225 add up to 256; each loses one, leaving 0 + 14 + 14 + 224 = 252.
            nonzero = 1 + (fx != 0) + (fy != 0) + (fx != 0 && fy != 0);
            EXPECT_EQ(sum, 256 - nonzero) << fx << "," << fy;
        }
    }
    // A full weight of 256 would not fit in the entry's byte; 255 does.
    EXPECT_EQ(weights[0], 255u);                   // top-left alone: 256 - 1
    EXPECT_EQ(weights[4 * 16 + 0], 0x00003fbfu);   // 12*16-1 top-left, 4*16-1 top-right
    EXPECT_EQ(weights[0 * 16 + 4], 0x003f00bfu);   // 12*16-1 top-left, 4*16-1 bottom-left
    EXPECT_EQ(weights[8 * 16 + 8], 0x3f3f3f3fu);   // four times 64-1
    EXPECT_EQ(weights[15 * 16 + 15], 0xe00e0e00u); // 0, 15-1, 15-1, 225-1
}

struct RenderCase {
    const char* name;
    FieldEntry position;
    uint32_t expected; // each colour byte of the output, from a flat 255 source
};

class ZoomRenderPositions : public ::testing::TestWithParam<RenderCase> {};

// A 4 x 4 frame of flat 255 (the corners become 0); pixel 5 fetches from the
// case's position, every other pixel from (1, 1).
TEST_P(ZoomRenderPositions, WeighTheFourNeighboursOrGiveBlack) {
    const RenderCase& position = GetParam();
    uint32_t weights[256];
    zoom_weights_build(weights);
    std::vector<Pixel32> source(16, 0xffffffffu);
    // The top byte 0xab must survive rendering while the three colour bytes are replaced, so both
    // expectations below carry it.
    std::vector<Pixel32> destination(16, 0xab123456u);
    std::vector<FieldEntry> field(16, FieldEntry{16, 16});
    field[5] = position.position;
    // With the same field on both sides and transition 0, the blend cannot move a position, so
    // only the fetch and the weights are tested.
    zoom_render(4, 4, source.data(), destination.data(), field.data(), field.data(), 0, weights);
    // Repeats the expected value in the three colour bytes, for instance 253 to 0xfdfdfd.
    const uint32_t grey = position.expected * 0x010101u;
    EXPECT_EQ(destination[5], 0xab000000u | grey) << position.name;
    // A neighbour that fetches from (1, 1) gets 0xfd, that is 253, which shows that the case's
    // position affects pixel 5 alone.
    EXPECT_EQ(destination[6], 0xab000000u | 0xfdfdfdu);
}

// A position needs a right and a lower neighbour inside the frame, so in a frame of 4 it may run
// from 0 to 16 * 3 - 1 = 47. Position 48 is black even though its fraction is 0 and the neighbour
// would weigh nothing. The tests are named by index because the case names contain spaces and
// punctuation, which GoogleTest does not accept in test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZoomRenderPositions,
    ::testing::Values(RenderCase{"whole pixel: (255 * 255 - 5) / 256", {16, 16}, 253},
                      RenderCase{"four weights of 63", {24, 24}, 250},
                      RenderCase{"fx 15: weights 15 and 239", {47, 16}, 252},
                      RenderCase{"negative x", {-1, 16}, 0}, RenderCase{"negative y", {16, -1}, 0},
                      RenderCase{"last column", {48, 16}, 0}, RenderCase{"last row", {16, 48}, 0},
                      RenderCase{"far beyond", {1 << 20, 1 << 20}, 0}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return "case" + std::to_string(info.index); });

TEST(ZoomRender, RoundsEachChannelOnItsOwnAndKeepsTheFourthByte) {
    uint32_t weights[256];
    zoom_weights_build(weights);
    std::vector<Pixel32> source(9, 0);
    // The centre is the one pixel that is not zero, and every output pixel fetches from it. Its
    // own top byte 0x77 must not reach the output, which keeps 0x5a.
    source[4] = 0x77ff0180u; // red 255, green 1, blue 128
    std::vector<Pixel32> destination(9, 0x5affffffu);
    std::vector<FieldEntry> field(9, FieldEntry{16, 16});
    zoom_render(3, 3, source.data(), destination.data(), field.data(), field.data(), 0, weights);
    // 255 -> 253, 1 -> 0 (255 - 5 < 256), 128 -> (32640 - 5) / 256 = 127.
    EXPECT_EQ(destination[0], 0x5afd007fu);
}

TEST(ZoomRender, ClearsTheFourCornersOfTheSource) {
    uint32_t weights[256];
    zoom_weights_build(weights);
    std::vector<Pixel32> source(15, 0xffffffffu);
    std::vector<Pixel32> destination(15, 0);
    std::vector<FieldEntry> field(15, FieldEntry{16, 16});
    // The renderer writes to its source, so a caller that needs the original corners has to copy
    // them first. Width and height differ here, so swapping the two would clear the wrong pixels:
    // the corners are 0, 5 - 1 = 4, 5 * 2 = 10 and 14.
    zoom_render(5, 3, source.data(), destination.data(), field.data(), field.data(), 0, weights);
    for (std::size_t p = 0; p < source.size(); ++p) {
        const bool corner = p == 0 || p == 4 || p == 10 || p == 14;
        EXPECT_EQ(source[p], corner ? 0u : 0xffffffffu) << p;
    }
}

// With one row or one column no position has both a right and a lower neighbour, so even (0, 0)
// counts as outside. The colours become 0 and the fourth byte stays 0xff.
TEST(ZoomRender, FramesOfOneRowOrColumnAreBlack) {
    uint32_t weights[256];
    zoom_weights_build(weights);
    for (const auto& [width, height] : {std::pair{4u, 1u}, std::pair{1u, 4u}, std::pair{1u, 1u}}) {
        std::vector<Pixel32> source(width * height, 0xffffffffu);
        std::vector<Pixel32> destination(width * height, 0xffffffffu);
        std::vector<FieldEntry> field(width * height, FieldEntry{0, 0});
        zoom_render(width, height, source.data(), destination.data(), field.data(), field.data(), 0, weights);
        for (Pixel32 pixel : destination) {
            EXPECT_EQ(pixel, 0xff000000u) << width << "x" << height;
        }
    }
}

// The transition counts in 65536ths of the way from from_x to to_x, both of which are in
// sixteenths of a pixel.
struct BlendCase {
    int32_t from_x;
    int32_t to_x;
    int32_t transition;
    uint32_t expected_blue;
};

class ZoomRenderBlend : public ::testing::TestWithParam<BlendCase> {};

// Row 1 of an 8 x 3 frame holds blue 60 * column. A whole pixel 3 gives
// (180 * 255 - 5) / 256 = 179; position 47 (pixel 2, fx 15) gives
// (15 * 120 + 239 * 180 - 5) / 256 = 175.
TEST_P(ZoomRenderBlend, MixesThePositionsRoundingDown) {
    const BlendCase& blend = GetParam();
    uint32_t weights[256];
    zoom_weights_build(weights);
    std::vector<Pixel32> source(24, 0);
    for (uint32_t x = 0; x < 8; ++x) {
        source[8 + x] = 60 * x;
    }
    std::vector<Pixel32> destination(24, 0);
    std::vector<FieldEntry> from(24, FieldEntry{0, 16});
    std::vector<FieldEntry> to(24, FieldEntry{0, 16});
    // Only the x of pixel 0 differs between cases. Its y stays 16, exactly row 1, so the empty
    // rows above and below add nothing.
    from[0].x = blend.from_x;
    to[0].x = blend.to_x;
    zoom_render(8, 3, source.data(), destination.data(), from.data(), to.data(), blend.transition, weights);
    EXPECT_EQ(destination[0], blend.expected_blue);
}

// The last case pins the rounding direction. Rounding -16 / 65536 toward zero would leave the
// position at 48 and give 179; rounding down gives 47 and thus 175.
INSTANTIATE_TEST_SUITE_P(Cases, ZoomRenderBlend,
                         ::testing::Values(BlendCase{48, 0, 0, 179},      // transition 0: from alone
                                           BlendCase{16, 80, 32768, 179}, // half-way: 48
                                           BlendCase{80, 16, 32768, 179}, // half-way backwards: 48
                                           BlendCase{0, 48, 65535, 175},  // 47.999 rounds down to 47
                                           BlendCase{48, 32, 1, 175}));   // -16 / 65536 rounds down to -1

// --- the state ----------------------------------------------------------------

TEST(ZoomSetup, MakesTheEnabledSwitchAndTheInitialState) {
    // Creation works with a 0 x 0 frame, since the fields are not allocated until a step knows the
    // size.
    test::EffectFixture fixture(0, 0);
    ZoomEffectState* state = zoom_create(fixture.context());
    ASSERT_NE(state, nullptr);
    // The group and its entry point into the state itself, so these pointers are good only until
    // zoom_destroy.
    ASSERT_EQ(ZoomEffect::param_group(*state), &state->param_group);
    EXPECT_STREQ(state->param_group.name, "Zoom Filter");
    ASSERT_EQ(state->param_group.count, 1);
    const Param* enabled = state->param_group.entries[0];
    ASSERT_EQ(enabled, &state->enabled);
    EXPECT_STREQ(enabled->name, "Enabled");
    EXPECT_EQ(enabled->kind, ParamKind::Bool);
    EXPECT_EQ(enabled->value.i, 1);

    EXPECT_EQ(state->zoom_mode, static_cast<int8_t>(ZoomMode::Bulge));
    EXPECT_NE(state->noise, 0);
    // This flag makes the first step allocate the fields and compute one at once. The weight
    // table, in contrast, is already built at creation.
    EXPECT_EQ(state->needs_alloc, 1);
    EXPECT_EQ(state->next_row, kFieldIdle);
    EXPECT_EQ(state->field_width, 0u);
    EXPECT_EQ(state->weights[8 * 16 + 8], 0x3f3f3f3fu);

    zoom_destroy(state);
}

// Makes the first and then the second allocation during creation fail. Both times the caller must
// get null and not a half-built state.
TEST(ZoomSetup, RunningOutOfMemoryLeavesNoState) {
    test::EffectFixture fixture(0, 0);
    for (int64_t failing = 0; failing < 2; ++failing) {
        ZoomEffectState* state = nullptr;
        EXPECT_EQ(test::with_failing_allocation(failing, [&] { state = zoom_create(fixture.context()); }),
                  failing + 1);
        EXPECT_EQ(state, nullptr);
    }
}

// --- the step -----------------------------------------------------------------

TEST(ZoomStep, DisabledDoesNothingAtAll) {
    ZoomRig rig(8, 8);
    rig.state().enabled.value.i = 0;
    rig.source.assign(64, 0xffffffffu);
    rig.destination.assign(64, 0x12345678u);
    const ZoomSettings settings = make_settings(0, 1, 1, ZoomMode::Plain);
    // Keep 0 would bring an enabled effect's transition to its cap in this one step, and the
    // settings would be used for a new field, so each of them would leave a visible trace. The
    // white source corners and the unchanged destination also show that nothing is rendered or
    // copied.
    rig.step(&settings, 127, 0.0f);
    EXPECT_EQ(rig.source, std::vector<Pixel32>(64, 0xffffffffu));
    EXPECT_EQ(rig.destination, std::vector<Pixel32>(64, 0x12345678u));
    EXPECT_EQ(rig.state().needs_alloc, 1);
    EXPECT_EQ(rig.state().next_row, kFieldIdle);
    EXPECT_EQ(rig.state().transition, 0);
    EXPECT_EQ(rig.state().from_field.block, nullptr);
}

struct RecordedCall {
    int calls = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    Pixel32* source = nullptr;
    Pixel32* destination = nullptr;
    const FieldEntry* from = nullptr;
    const FieldEntry* to = nullptr;
    int32_t transition = 0;
    const uint32_t* weights = nullptr;
};
// A render routine has no parameter for user data, so the recorder has to report through a global.
// It outlives a test, which is why each test resets it before stepping.
RecordedCall recorded;

void recording_routine(uint32_t width, uint32_t height, Pixel32* source, Pixel32* destination,
                       const FieldEntry* from, const FieldEntry* to, int32_t transition,
                       const uint32_t* weights) {
    // The old call count is read before the assignment replaces the record, so calls adds up while
    // the other members describe the latest call.
    recorded =
        RecordedCall{recorded.calls + 1, width, height, source, destination, from, to, transition, weights};
}

TEST(ZoomStep, RendersThroughTheRoutineItIsGiven) {
    ZoomRig rig(6, 5);
    rig.routine = recording_routine;
    recorded = RecordedCall{};
    rig.step(nullptr, 300, 1.0f);
    ASSERT_EQ(recorded.calls, 1);
    EXPECT_EQ(recorded.width, 6u);
    EXPECT_EQ(recorded.height, 5u);
    EXPECT_EQ(recorded.source, rig.source.data());
    EXPECT_EQ(recorded.destination, rig.destination.data());
    EXPECT_EQ(recorded.from, rig.state().from_field.entries);
    EXPECT_EQ(recorded.to, rig.state().to_field.entries);
    // The routine sees the transition after this step's advance: 0 + 300.
    EXPECT_EQ(recorded.transition, 300);
    EXPECT_EQ(recorded.weights, rig.state().weights);
}

TEST(ZoomStep, FirstStepWithoutSettingsBuildsANoisyBulgeFieldAroundTheMiddle) {
    ZoomRig rig(40, 30);
    standard_seed(rig.generator(), 777);
    rig.step(nullptr, 127, 1.0f);

    // These are the settings a new state uses when the first step offers none: speed 128, Bulge,
    // noise on, centred at 40 / 2 and 30 / 2. The same seed must then give the same noise in the
    // reference field.
    ZoomSettings initial = make_settings(128, 20, 15, ZoomMode::Bulge);
    initial.noise = 2;
    StandardGenerator generator;
    standard_seed(generator, 777);
    const Field expected = field_for(initial, 40, 30, generator);
    // The noise came from the context's generator, which is left where the
    // draws end.
    EXPECT_EQ(rig.generator().state, generator.state);

    const ZoomEffectState& state = rig.state();
    EXPECT_EQ(state.centre_x, 20);
    EXPECT_EQ(state.centre_y, 15);
    EXPECT_EQ(state.needs_alloc, 0);
    EXPECT_EQ(state.next_row, kFieldIdle);
    EXPECT_EQ(state.transition, 127);
    // Both ends of the blend start as the same field, so the picture does not depend on the
    // transition until a second field is swapped in.
    EXPECT_EQ(entries_of(state.from_field, 1200), expected);
    EXPECT_EQ(entries_of(state.to_field, 1200), expected);
}

// Settings offered on the very first step replace the initial ones before the field is built, and
// their centre is used as given instead of the middle of the frame.
TEST(ZoomStep, FirstStepUsesTheSettingsItBrings) {
    ZoomRig rig(32, 16);
    const ZoomSettings settings = make_settings(0, 3, 4, ZoomMode::Plain);
    rig.step(&settings);
    EXPECT_EQ(rig.state().centre_x, 3);
    EXPECT_EQ(rig.state().centre_y, 4);
    EXPECT_EQ(entries_of(rig.state().to_field, 512), field_for(settings, 32, 16));
}

TEST(ZoomStep, TransitionReachesTheCapOnThe517thStepAndStays) {
    ZoomRig rig(16, 16);
    for (int step = 1; step <= 516; ++step) {
        rig.step(nullptr, 127, 1.0f);
    }
    // 516 * 127 = 65532 is still below the cap; another 127 would give 65659, so the next step is
    // held at 65535. The blend divides by 65536, so even the cap stops just short of the target
    // field.
    EXPECT_EQ(rig.state().transition, 516 * 127);
    rig.step(nullptr, 127, 1.0f);
    EXPECT_EQ(rig.state().transition, 65535);
    rig.step(nullptr, 127, 1.0f);
    EXPECT_EQ(rig.state().transition, 65535);
}

// keep is the share of the distance to 65535 that remains after a step: the new transition is
// 65535 - keep * (65535 - old), truncated to a whole number. With keep 0.9 and old 0, 65535 -
// 58981.5 gives 6553.
struct PullCase {
    float keep;
    int32_t steps;
    int32_t expected;
};

class ZoomStepPull : public ::testing::TestWithParam<PullCase> {};

TEST_P(ZoomStepPull, KeepsThatFractionOfTheRemainingDistance) {
    ZoomRig rig(16, 16);
    for (int32_t step = 0; step < GetParam().steps; ++step) {
        rig.step(nullptr, 0, GetParam().keep);
    }
    EXPECT_EQ(rig.state().transition, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZoomStepPull,
                         ::testing::Values(PullCase{0.0f, 1, 65535}, // all the way at once
                                           PullCase{0.5f, 1, 32767}, // 32767.5 truncated
                                           PullCase{0.9f, 1, 6553},  // 6553.5
                                           PullCase{0.9f, 2, 12451}, // 6553.5 + 0.9 * 6553 = 12451.2
                                           PullCase{1.0f, 3, 0}));   // 1.0 is no pull

// One whole cycle at 64 x 480: stripes of 30 rows, so settings accepted on a
// step take that step and 15 more to compute; the step after freezes the
// current blend into from_field and makes the new field the target.
TEST(ZoomStep, ComputesInSixteenStripesAndSwapsOnTheStepAfter) {
    constexpr uint32_t kWidth = 64;
    constexpr uint32_t kHeight = 480;
    constexpr std::size_t kCount = kWidth * kHeight;
    // Small enough that the 17 steps counted below stay far under the cap of 65535, so each step
    // can be seen in the transition.
    constexpr int32_t kStep = 1000;
    ZoomRig rig(kWidth, kHeight);
    const ZoomSettings first = make_settings(128, 32, 240, ZoomMode::Plain);
    const ZoomSettings second = make_settings(150, 10, 100, ZoomMode::Pinch);
    // Offered while another field is in progress. Its speed, centre and mode all differ from the
    // second settings, so taking over any of them midway would spoil the comparison with
    // second_field.
    const ZoomSettings dropped = make_settings(0, 50, 400, ZoomMode::Sphere);
    const ZoomSettings third = make_settings(100, 40, 300, ZoomMode::Plain);
    const Field first_field = field_for(first, kWidth, kHeight);
    const Field second_field = field_for(second, kWidth, kHeight);
    const Field third_field = field_for(third, kWidth, kHeight);

    rig.step(&first, kStep);
    ASSERT_EQ(entries_of(rig.state().to_field, kCount), first_field);
    // The addresses are kept to show later that the swap exchanges the two storages instead of
    // copying entries.
    const FieldEntry* first_to = rig.state().to_field.entries;
    const FieldEntry* first_work = rig.state().work_field.entries;

    // A step that accepts settings also computes their first stripe, rows 0 to 29.
    rig.step(&second, kStep);
    EXPECT_EQ(rig.state().next_row, 30);
    for (int32_t stripe = 2; stripe <= 16; ++stripe) {
        rig.step(&dropped, kStep);
        EXPECT_EQ(rig.state().next_row, stripe == 16 ? kFieldComplete : 30 * stripe);
        EXPECT_EQ(rig.state().to_field.entries, first_to);
    }
    // One step for the first field and sixteen for the stripes. The transition toward the old
    // target keeps running while the new field is computed.
    EXPECT_EQ(rig.state().transition, 17 * kStep);

    // The step after the last stripe: freeze (both fields were the first),
    // swap, restart the transition; the dropped settings left no trace.
    rig.step(&dropped, kStep);
    // Idle after this step means that the settings offered on the swapping step itself were not
    // accepted either.
    EXPECT_EQ(rig.state().next_row, kFieldIdle);
    EXPECT_EQ(rig.state().to_field.entries, first_work);
    EXPECT_EQ(rig.state().work_field.entries, first_to);
    // The transition restarts at 0 on the swap and then advances within the same step, so it reads
    // 1000 and not 0.
    EXPECT_EQ(rig.state().transition, kStep);
    EXPECT_EQ(entries_of(rig.state().from_field, kCount), first_field);
    EXPECT_EQ(entries_of(rig.state().to_field, kCount), second_field);

    // A second cycle freezes a real blend: 17 steps of 1000 since the swap.
    rig.step(&third, kStep);
    for (int32_t stripe = 2; stripe <= 16; ++stripe) {
        rig.step(nullptr, kStep);
    }
    // The freeze uses the transition left by the previous step, 1000 from the swap step plus 16 *
    // 1000, before this step resets it.
    rig.step(nullptr, kStep);
    Field frozen(kCount);
    for (std::size_t p = 0; p < kCount; ++p) {
        // Has to round like the renderer, so that the frozen field matches the positions last
        // shown. The shift rounds down: a distance of 160 moves 41 and one of -160 moves -42. The
        // product is taken in 64 bits because a distance of 200000 times 17000 already exceeds 32.
        const auto blend = [](int32_t from, int32_t to) {
            return from + static_cast<int32_t>((static_cast<int64_t>(to - from) * 17000) >> 16);
        };
        frozen[p] = {blend(first_field[p].first, second_field[p].first),
                     blend(first_field[p].second, second_field[p].second)};
    }
    EXPECT_EQ(entries_of(rig.state().from_field, kCount), frozen);
    EXPECT_EQ(entries_of(rig.state().to_field, kCount), third_field);
}

// 8 / 16 is 0 in whole numbers, and a stripe of no rows would never finish, so at least one row is
// computed per step. Eight steps fill the field and a ninth swaps it in.
TEST(ZoomStep, FramesLowerThanSixteenRowsComputeARowPerStep) {
    ZoomRig rig(16, 8);
    rig.step(nullptr);
    const ZoomSettings settings = make_settings(0, 8, 4, ZoomMode::Plain);
    rig.step(&settings);
    for (int32_t row = 2; row <= 8; ++row) {
        EXPECT_EQ(rig.state().next_row, row - 1);
        rig.step(nullptr);
    }
    EXPECT_EQ(rig.state().next_row, kFieldComplete);
    rig.step(nullptr);
    EXPECT_EQ(rig.state().next_row, kFieldIdle);
    EXPECT_EQ(entries_of(rig.state().to_field, 128), field_for(settings, 16, 8));
}

TEST(ZoomStep, SizeChangeMidComputationRebuildsAFreshFieldAtTheMiddle) {
    ZoomRig rig(64, 32);
    const ZoomSettings first = make_settings(128, 32, 16, ZoomMode::Plain);
    const ZoomSettings second = make_settings(150, 5, 6, ZoomMode::Pinch);
    const ZoomSettings dropped = make_settings(0, 1, 1, ZoomMode::Sphere);
    rig.step(&first, 5000);
    rig.step(&second, 5000);
    // 32 / 16 = 2 rows per stripe, so the second field has barely begun when the size changes.
    ASSERT_EQ(rig.state().next_row, 2);

    rig.resize(32, 16);
    // The size change takes precedence over the settings offered with it: they are dropped, and
    // the whole field is rebuilt in this one step.
    rig.step(&dropped, 500);
    const ZoomEffectState& state = rig.state();
    EXPECT_EQ(state.field_width, 32u);
    EXPECT_EQ(state.field_height, 16u);
    EXPECT_EQ(state.next_row, kFieldIdle);
    // The transition restarts as well; the 10000 reached before the size change is gone.
    EXPECT_EQ(state.transition, 500);
    // The latched second settings, recentred on the new middle.
    ZoomSettings recentred = second;
    recentred.centre_x = 16;
    recentred.centre_y = 8;
    const Field expected = field_for(recentred, 32, 16);
    EXPECT_EQ(entries_of(state.from_field, 512), expected);
    EXPECT_EQ(entries_of(state.to_field, 512), expected);
}

// The step makes three field allocations; whichever fails, the picture
// passes through unzoomed, nothing is kept, and the next step tries again.
TEST(ZoomStep, FailedFieldAllocationPassesThePictureThroughAndRetries) {
    for (int64_t failing = 0; failing < 3; ++failing) {
        ZoomRig rig(8, 6);
        for (std::size_t p = 0; p < rig.source.size(); ++p) {
            // Gives every pixel its own colour. p ends at 47 and 47 * 3 = 141 fits in a byte, so
            // the three channels do not carry into each other.
            rig.source[p] = 0x11000000u | static_cast<Pixel32>(p * 0x010203u);
        }
        rig.destination.assign(rig.source.size(), 0x22ffffffu);
        const std::vector<Pixel32> source_before = rig.source;
        EXPECT_EQ(test::with_failing_allocation(failing, [&] { rig.step(nullptr, 100); }), failing + 1);
        const ZoomEffectState& state = rig.state();
        EXPECT_EQ(state.needs_alloc, 1);
        EXPECT_EQ(state.from_field.block, nullptr);
        EXPECT_EQ(state.to_field.block, nullptr);
        EXPECT_EQ(state.work_field.block, nullptr);
        for (std::size_t p = 0; p < rig.source.size(); ++p) {
            // The colours are copied from the source, corners included, while the destination
            // keeps its own fourth byte 0x22.
            EXPECT_EQ(rig.destination[p], 0x22000000u | (source_before[p] & 0xffffffu)) << p;
        }

        rig.step(nullptr, 100);
        EXPECT_EQ(state.needs_alloc, 0);
        EXPECT_NE(state.to_field.entries, nullptr);
        EXPECT_EQ(state.next_row, kFieldIdle);
        // The failed step's 100 is not carried over, or this would read 200.
        EXPECT_EQ(state.transition, 100);
    }
}

// With threads the step computes the same fields, freezes the same blend and
// renders the same bytes, through every stage of two field cycles and with
// each renderer this processor runs.
TEST(ZoomStep, ThreadsGiveTheSameFramesAndFieldsAsOneThread) {
    // 41 / 16 gives stripes of 2 rows, so a field takes 21 steps, the last for a single row.
    // Settings accepted on step 3 are complete on step 23 and swapped in on step 24, so the 40
    // steps cover a freeze and the start of another field.
    constexpr int32_t kWidth = 53;
    constexpr int32_t kHeight = 41;
    WorkerPool* pool = worker_pool_create(2);
    ASSERT_NE(pool, nullptr);
    int32_t renderer_count = 0;
    const ZoomRenderer* renderers = zoom_renderers(&renderer_count);
    for (int32_t r = 0; r < renderer_count; ++r) {
        ZoomRig alone(kWidth, kHeight);
        ZoomRig shared(kWidth, kHeight);
        alone.routine = renderers[r].render;
        shared.routine = renderers[r].render;
        zoom_use_workers(shared.state(), pool);
        ZoomSettings settings = make_settings(140, 20, 25, ZoomMode::Ripple);
        settings.noise = 1;
        settings.wave = 1;
        for (int32_t step = 0; step < 40; ++step) {
            for (std::size_t p = 0; p < alone.source.size(); ++p) {
                // The multiplication wraps at 32 bits and scatters values over all four bytes.
                // Adding step changes the picture each frame, so a stale destination would not
                // pass.
                alone.source[p] = static_cast<Pixel32>((p + step) * 2654435761u);
            }
            // Refilled for both rigs before each step because rendering clears the source corners.
            shared.source = alone.source;
            settings.zoom_mode = static_cast<int8_t>(step % 10);
            const ZoomSettings* offered = step % 3 == 0 ? &settings : nullptr;
            // Both generators restart from the same seed, so a difference after the step can only
            // come from the draws made in that step.
            standard_seed(alone.generator(), 99 + step);
            // Every fifth step also pulls the transition by 0.9, so its fractional path is
            // compared along with the plain advance.
            alone.step(offered, 900, step % 5 == 0 ? 0.9f : 1.0f);
            standard_seed(shared.generator(), 99 + step);
            shared.step(offered, 900, step % 5 == 0 ? 0.9f : 1.0f);
            ASSERT_EQ(shared.generator().state, alone.generator().state) << "step " << step;
            ASSERT_EQ(shared.destination, alone.destination) << renderers[r].name << " step " << step;
            ASSERT_EQ(shared.source, alone.source) << "corners, step " << step;
            ASSERT_EQ(shared.state().transition, alone.state().transition);
            const std::size_t count = static_cast<std::size_t>(kWidth) * kHeight;
            ASSERT_EQ(entries_of(shared.state().from_field, count),
                      entries_of(alone.state().from_field, count));
        }
    }
    worker_pool_destroy(pool);
}

// An embedder's own routine is not split: it gets the whole frame once.
TEST(ZoomStep, ThreadsLeaveAnEmbeddersRoutineWhole) {
    WorkerPool* pool = worker_pool_create(2);
    ASSERT_NE(pool, nullptr);
    ZoomRig rig(6, 5);
    zoom_use_workers(rig.state(), pool);
    rig.routine = recording_routine;
    recorded = RecordedCall{};
    rig.step(nullptr, 300, 1.0f);
    // A split frame would show as more than one call, as a height below 5 or as a destination that
    // starts further down the buffer.
    EXPECT_EQ(recorded.calls, 1);
    EXPECT_EQ(recorded.height, 5u);
    EXPECT_EQ(recorded.destination, rig.destination.data());
    worker_pool_destroy(pool);
}

} // namespace
} // namespace zarn
