// The zoom filter: the renderer over a whole frame, and one stripe of the
// field computation in every mode.
#include "bench_support.hpp"

#include "effects/zoom/zoom_field.hpp"
#include "effects/zoom/zoom_filter.hpp"
#include "effects/zoom/zoom_render.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace zarn::bench {
namespace {

// A field computed whole for the given size and settings, as the filter
// computes it (noise draws included, from the rig's own generator).
struct FieldRig {
    ZoomEffectState state{};
    StandardGenerator generator;

    FieldRig(int32_t width, int32_t height, const ZoomSettings& settings) {
        state.field_width = static_cast<uint32_t>(width);
        state.field_height = static_cast<uint32_t>(height);
        zoom_field_alloc(state.work_field, state.field_width, state.field_height);
        zoom_field_begin(&state, &settings);
    }
    ~FieldRig() { zoom_field_free(state.work_field); }
    FieldRig(const FieldRig&) = delete;
    FieldRig& operator=(const FieldRig&) = delete;

    bool ok() const { return state.work_field.entries != nullptr; }
    const FieldEntry* compute_whole() {
        state.next_row = 0;
        zoom_field_rows(&state, generator, static_cast<int32_t>(state.field_height));
        return state.work_field.entries;
    }
};

ZoomSettings settings_for(int32_t width, int32_t height, ZoomMode mode, uint8_t noise, int32_t wave) {
    ZoomSettings settings{};
    settings.zoom_speed = 127;
    settings.centre_x = width / 2;
    settings.centre_y = height / 2;
    settings.zoom_mode = static_cast<int8_t>(mode);
    settings.noise = noise;
    settings.wave = wave;
    return settings;
}

// The renderer in the middle of a transition from a noisy bulge to a ripple:
// what the filter does most of the time. One benchmark per renderer the
// processor runs, and the fastest one on two threads.
void BM_ZoomRender(benchmark::State& state, const ZoomRenderer* renderer, int32_t threads) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    FieldRig from_rig(width, height, settings_for(width, height, ZoomMode::Bulge, 2, 0));
    FieldRig to_rig(width, height, settings_for(width, height, ZoomMode::Ripple, 0, 0));
    if (!from_rig.ok() || !to_rig.ok()) {
        state.SkipWithError("out of memory");
        return;
    }
    const FieldEntry* from = from_rig.compute_whole();
    const FieldEntry* to = to_rig.compute_whole();
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<Pixel32> source(pixels);
    std::vector<Pixel32> destination(pixels);
    for (std::size_t p = 0; p < pixels; ++p) {
        source[p] = static_cast<Pixel32>(p * 2654435761u);
    }
    uint32_t weights[256];
    zoom_weights_build(weights);
    WorkerPool* pool = shared_pool(threads);
    for (auto _ : state) {
        if (pool == nullptr) {
            renderer->render(static_cast<uint32_t>(width), static_cast<uint32_t>(height), source.data(),
                             destination.data(), from, to, 30000, weights);
        } else {
            zoom_render_shared(pool, renderer->span, static_cast<uint32_t>(width),
                               static_cast<uint32_t>(height), source.data(), destination.data(), from, to,
                               30000, weights);
        }
        benchmark::ClobberMemory();
    }
    report_frame(state, width, height, kZoomFloor, threads);
}

const bool zoom_render_registered = [] {
    int32_t count = 0;
    const ZoomRenderer* renderers = zoom_renderers(&count);
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = std::string("BM_ZoomRender/") + renderers[i].name;
        benchmark::RegisterBenchmark(name.c_str(), BM_ZoomRender, &renderers[i], 1)
            ->Apply(for_each_size)
            ->UseRealTime();
    }
    const ZoomRenderer& fastest = zoom_renderer_fastest();
    const std::string name = std::string("BM_ZoomRender/") + fastest.name + "/threads:2";
    benchmark::RegisterBenchmark(name.c_str(), BM_ZoomRender, &fastest, 2)
        ->Apply(for_each_size)
        ->UseRealTime();
    return true;
}();

// One stripe (a sixteenth of the rows) in the middle of the frame.
void run_stripe(benchmark::State& state, int32_t width, int32_t height, ZoomMode mode, uint8_t noise,
                int32_t wave, int32_t threads = 1) {
    FieldRig rig(width, height, settings_for(width, height, mode, noise, wave));
    if (!rig.ok()) {
        state.SkipWithError("out of memory");
        return;
    }
    rig.state.workers = shared_pool(threads);
    const int32_t rows = height / 16;
    for (auto _ : state) {
        rig.state.next_row = 7 * rows;
        zoom_field_rows(&rig.state, rig.generator, rows);
        benchmark::ClobberMemory();
    }
    // A stripe is part of every frame's work: its time is set against the
    // floor of the whole frame. Nanoseconds are per pixel of the stripe.
    const double pixels = static_cast<double>(width) * rows;
    report_pass(state, pixels, kFrameFloor, width, height, threads);
}

// The default field (a bulge with noise) at every size.
void BM_ZoomFieldStripe(benchmark::State& state) {
    run_stripe(state, static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
               ZoomMode::Bulge, 2, 0, static_cast<int32_t>(state.range(2)));
}
BENCHMARK(BM_ZoomFieldStripe)->Apply(for_each_size_and_threads)->UseRealTime();

// Every distinct mode, with and without noise and wave, at 1920x1080. The
// four flat modes compute exactly as Plain does.
void BM_ZoomFieldStripeMode(benchmark::State& state) {
    const auto mode = static_cast<ZoomMode>(state.range(0));
    run_stripe(state, 1920, 1080, mode, static_cast<uint8_t>(state.range(1)),
               static_cast<int32_t>(state.range(2)));
}
BENCHMARK(BM_ZoomFieldStripeMode)
    ->ArgsProduct({{static_cast<int64_t>(ZoomMode::Plain), static_cast<int64_t>(ZoomMode::Ripple),
                    static_cast<int64_t>(ZoomMode::Sphere), static_cast<int64_t>(ZoomMode::Pinch),
                    static_cast<int64_t>(ZoomMode::Bulge), static_cast<int64_t>(ZoomMode::Road)},
                   {0, 1},
                   {0, 1}})
    ->ArgNames({"mode", "noise", "wave"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace zarn::bench
