// The bright flash: the plain copy of a faded flash and the scaled pass.
#include "bench_support.hpp"

#include "effects/flash/flash.hpp"

#include <vector>

namespace zarn::bench {
namespace {

// factor 0.5 gives level 1.35 (scaled); 0 gives level 1 (plain copy). The
// pass decays the factor, so it is set again before every frame.
void run_flash(benchmark::State& state, float factor) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const auto threads = static_cast<int32_t>(state.range(2));
    EngineState* engine = engine_create(width, height, 1);
    if (engine == nullptr) {
        state.SkipWithError("engine_create failed");
        return;
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<Pixel32> source(pixels);
    std::vector<Pixel32> destination(pixels);
    for (std::size_t p = 0; p < pixels; ++p) {
        source[p] = static_cast<Pixel32>(p * 2654435761u);
    }
    FlashState* flash = &engine->effects.get<FlashEffect>();
    flash_use_workers(*flash, shared_pool(threads));
    const EffectContext context = effect_context(engine);
    for (auto _ : state) {
        flash->factor.value.f = factor;
        flash_render(*flash, source.data(), destination.data(), context, nullptr);
        benchmark::ClobberMemory();
    }
    report_frame(state, width, height, kFlashFloor, threads);
    engine_destroy(engine);
}

void BM_FlashCopy(benchmark::State& state) {
    run_flash(state, 0.0f);
}
BENCHMARK(BM_FlashCopy)->Apply(for_each_size_and_threads)->UseRealTime();

void BM_FlashScaled(benchmark::State& state) {
    run_flash(state, 0.5f);
}
BENCHMARK(BM_FlashScaled)->Apply(for_each_size_and_threads)->UseRealTime();

} // namespace
} // namespace zarn::bench
