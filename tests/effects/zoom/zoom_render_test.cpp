#include "effects/zoom/zoom_render.hpp"

#include "effects/zoom/zoom_filter.hpp"
#include "zoom_scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zarn {
namespace {

using test::random_scene;
using test::Scene;

std::vector<const ZoomRenderer*> all_renderers() {
    int32_t count = 0;
    const ZoomRenderer* table = zoom_renderers(&count);
    std::vector<const ZoomRenderer*> found;
    for (int32_t i = 0; i < count; ++i) {
        found.push_back(&table[i]);
    }
    return found;
}

std::vector<Pixel32> render_with(ZoomRoutine routine, const Scene& scene, int32_t transition,
                                 const uint32_t* weights, std::vector<Pixel32>* source_after = nullptr) {
    std::vector<Pixel32> source = scene.source;
    std::vector<Pixel32> destination = scene.destination;
    routine(scene.width, scene.height, source.data(), destination.data(), scene.from.data(), scene.to.data(),
            transition, weights);
    if (source_after != nullptr) {
        *source_after = source;
    }
    return destination;
}

class ZoomRenderersTest : public ::testing::Test {
  protected:
    void SetUp() override { zoom_weights_build(weights_); }

    // Every renderer against the plain one on scene, at the given transitions
    // and a few random ones: the same destination and the same corners.
    template <std::size_t N>
    void check_scene(const Scene& scene, std::mt19937& random, const int32_t (&fixed)[N]) {
        std::vector<int32_t> transitions(std::begin(fixed), std::end(fixed));
        for (int i = 0; i < 6; ++i) {
            transitions.push_back(static_cast<int32_t>(random() % 65536));
        }
        for (const int32_t transition : transitions) {
            std::vector<Pixel32> plain_source;
            const std::vector<Pixel32> plain =
                render_with(zoom_render, scene, transition, weights_, &plain_source);
            for (const ZoomRenderer* renderer : all_renderers()) {
                std::vector<Pixel32> fast_source;
                const std::vector<Pixel32> fast =
                    render_with(renderer->render, scene, transition, weights_, &fast_source);
                ASSERT_EQ(fast, plain) << renderer->name << " at " << scene.width << "x" << scene.height
                                       << " transition " << transition;
                ASSERT_EQ(fast_source, plain_source) << renderer->name << ": the corners of the source";
            }
        }
    }

    uint32_t weights_[256];
};

// Every machine this project builds and tests on has AVX-512, so a table
// without it is a fault of the detection, not a reason to skip.
TEST_F(ZoomRenderersTest, EveryUnitTheProcessorHasGetsItsRenderer) {
    __builtin_cpu_init();
    const struct {
        bool present;
        const char* name;
    } units[] = {
        {__builtin_cpu_supports("sse4.1") != 0, "sse4.1"},
        {__builtin_cpu_supports("avx2") != 0, "avx2"},
        {__builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0, "avx512"}};
    std::vector<std::string> names;
    for (const ZoomRenderer* renderer : all_renderers()) {
        names.emplace_back(renderer->name);
    }
    for (const auto& unit : units) {
        const bool listed = std::find(names.begin(), names.end(), unit.name) != names.end();
        EXPECT_EQ(listed, unit.present) << unit.name;
    }
    if (units[2].present) {
        EXPECT_STREQ(zoom_renderer_fastest().name, "avx512");
    }
}

TEST_F(ZoomRenderersTest, ThePlainOneComesFirstAndTheFastestLast) {
    const std::vector<const ZoomRenderer*> renderers = all_renderers();
    ASSERT_FALSE(renderers.empty());
    EXPECT_EQ(renderers.front()->render, &zoom_render);
    EXPECT_EQ(&zoom_renderer_fastest(), renderers.back());
    for (const ZoomRenderer* renderer : renderers) {
        EXPECT_EQ(zoom_renderer_of(renderer->render), renderer);
    }
    EXPECT_EQ(zoom_renderer_of(nullptr), nullptr);
}

// Every renderer this processor runs against the plain one: frames from
// 1 x 1 to sizes that leave every possible tail after the vector blocks (of
// 4, 8 and 16 pixels), transitions across the whole range and beyond it, and
// fields whose pairs lie far apart in many blocks (the 64-bit blend), in a
// few, or in none (the 32-bit one).
TEST_F(ZoomRenderersTest, EveryRendererGivesThePlainBytes) {
    std::mt19937 random(20240611);
    const uint32_t sizes[][2] = {{1, 1},   {1, 9},  {9, 1},  {2, 2},  {3, 2},  {7, 5},  {8, 8},   {9, 4},
                                 {13, 11}, {16, 3}, {15, 2}, {17, 2}, {31, 7}, {33, 5}, {64, 17}, {101, 33}};
    const int32_t fixed_transitions[] = {0, 1, 127, 32768, 65534, 65535, 65536, -1, INT32_MIN, INT32_MAX};
    for (const auto& size : sizes) {
        for (const uint32_t far_one_in : {4u, 64u, 0u}) {
            const Scene scene = random_scene(random, size[0], size[1], far_one_in);
            ASSERT_NO_FATAL_FAILURE(check_scene(scene, random, fixed_transitions));
        }
    }
}

// Fields the way the filter makes them, a frame of many pixels, and the
// whole range of transitions in steps: the ordinary case, all on the
// vector path.
TEST_F(ZoomRenderersTest, FieldsOfTheFilterGiveThePlainBytesAtEveryTransition) {
    const uint32_t width = 67;
    const uint32_t height = 45;
    ZoomEffectState from_state{};
    ZoomEffectState to_state{};
    for (ZoomEffectState* state : {&from_state, &to_state}) {
        state->field_width = width;
        state->field_height = height;
        ASSERT_TRUE(zoom_field_alloc(state->work_field, width, height));
    }
    ZoomSettings bulge{};
    bulge.zoom_speed = 140;
    bulge.centre_x = 30;
    bulge.centre_y = 20;
    bulge.zoom_mode = static_cast<int8_t>(ZoomMode::Bulge);
    bulge.noise = 1;
    ZoomSettings ripple = bulge;
    ripple.zoom_mode = static_cast<int8_t>(ZoomMode::Ripple);
    ripple.zoom_speed = 100;
    ripple.wave = 1;
    StandardGenerator generator;
    zoom_field_begin(&from_state, &bulge);
    zoom_field_rows(&from_state, generator, static_cast<int32_t>(height));
    zoom_field_begin(&to_state, &ripple);
    zoom_field_rows(&to_state, generator, static_cast<int32_t>(height));

    std::mt19937 random(7);
    Scene scene{width, height, {}, {}, {}, {}};
    const std::size_t count = static_cast<std::size_t>(width) * height;
    scene.from.assign(from_state.work_field.entries, from_state.work_field.entries + count);
    scene.to.assign(to_state.work_field.entries, to_state.work_field.entries + count);
    for (std::size_t p = 0; p < count; ++p) {
        scene.source.push_back(static_cast<Pixel32>(random()));
        scene.destination.push_back(static_cast<Pixel32>(random()));
    }
    for (int32_t transition = 0; transition <= 65535; transition += 257) {
        const std::vector<Pixel32> plain = render_with(zoom_render, scene, transition, weights_);
        for (const ZoomRenderer* renderer : all_renderers()) {
            ASSERT_EQ(render_with(renderer->render, scene, transition, weights_), plain)
                << renderer->name << " transition " << transition;
        }
    }
    zoom_field_free(from_state.work_field);
    zoom_field_free(to_state.work_field);
}

// A span renders exactly its own pixels: the ones before first and from end
// on keep what they had, so threads can share a frame by ranges.
TEST_F(ZoomRenderersTest, ASpanWritesOnlyItsOwnPixels) {
    std::mt19937 random(99);
    const Scene scene = random_scene(random, 29, 9);
    std::vector<Pixel32> cleared;
    const std::vector<Pixel32> whole = render_with(zoom_render, scene, 40000, weights_, &cleared);
    const std::size_t ranges[][2] = {{0, 0},     {0, 5},    {3, 4},   {7, 100},
                                     {100, 261}, {13, 250}, {17, 49}, {1, 261}};
    for (const ZoomRenderer* renderer : all_renderers()) {
        for (const auto& range : ranges) {
            std::vector<Pixel32> destination = scene.destination;
            renderer->span(scene.width, scene.height, cleared.data(), destination.data(), scene.from.data(),
                           scene.to.data(), 40000, weights_, range[0], range[1]);
            for (std::size_t p = 0; p < destination.size(); ++p) {
                const bool inside = p >= range[0] && p < range[1];
                ASSERT_EQ(destination[p], inside ? whole[p] : scene.destination[p])
                    << renderer->name << " pixel " << p << " of span " << range[0] << ".." << range[1];
            }
        }
    }
}

} // namespace
} // namespace zarn
