// The whole frame: sound analysis, layers, zoom, flash.
#include "bench_support.hpp"

#include "engine/update.hpp"

#include <vector>

namespace zarn::bench {
namespace {

void BM_EngineUpdate(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    EngineState* engine = engine_create(width, height, 1);
    if (engine == nullptr) {
        state.SkipWithError("engine_create failed");
        return;
    }
    std::vector<Pixel32> output(static_cast<std::size_t>(width) * height);
    engine_set_output(engine, output.data());
    uint32_t index = 0;
    // Past the first windows of the sound analysis, so zarns come.
    for (; index < 200; ++index) {
        engine_update(engine, music_frame(index), 0);
    }
    for (auto _ : state) {
        engine_update(engine, music_frame(index++), 0);
    }
    report_frame(state, width, height, 32);
    engine_destroy(engine);
}
BENCHMARK(BM_EngineUpdate)->Apply(for_each_size);

void BM_Floor(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const double seconds = floor_seconds(width, height, 32);
    for (auto _ : state) {
        state.SetIterationTime(seconds);
    }
    report_frame(state, width, height, 32);
}
BENCHMARK(BM_Floor)->Apply(for_each_size)->UseManualTime();

} // namespace
} // namespace zarn::bench

BENCHMARK_MAIN();
