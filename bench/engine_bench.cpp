// The whole frame (sound analysis, layers, zoom, flash) and the floors.
#include "bench_support.hpp"

#include "engine/update.hpp"

#include <map>
#include <vector>

namespace zarn::bench {
namespace {

void BM_EngineUpdate(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const auto threads = static_cast<int32_t>(state.range(2));
    // Each thread count has its own engine, warmed alike and fed the same
    // music from the same frame on, so both draw the very same frames: the
    // cost of a frame depends on the zoom mode and the layers the music calls up.
    EngineState* engine = warm_engine(threads == 1 ? "frame, 1 thread" : "frame, 2 threads", width, height);
    if (engine == nullptr) {
        state.SkipWithError("engine_create failed");
        return;
    }
    WorkerPool* pool = shared_pool(threads);
    effects_use_workers(engine, pool);
    std::vector<Pixel32> output(static_cast<std::size_t>(width) * height);
    engine_set_output(engine, output.data());
    // The music goes on where the last repetition left it.
    static std::map<EngineState*, uint32_t> next_frame;
    uint32_t& index = next_frame.try_emplace(engine, kWarmFrames).first->second;
    for (auto _ : state) {
        engine_update(engine, music_frame(index++), 0, nullptr);
    }
    report_frame(state, width, height, kFrameFloor, threads);
    effects_use_workers(engine, nullptr);
}
// A fixed number of frames a repetition, the same for every thread count: a
// few beats, with their zarns, scene changes and field hand-overs.
BENCHMARK(BM_EngineUpdate)->Apply(for_each_size_and_threads)->Iterations(64)->UseRealTime();

// The floor itself, listed beside the figures it divides.
void BM_Floor(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const auto threads = static_cast<int32_t>(state.range(2));
    const double bytes = static_cast<double>(width) * height * kFrameFloor.bytes_per_pixel;
    const double seconds = floor_seconds(bytes, threads);
    for (auto _ : state) {
        state.SetIterationTime(seconds);
    }
    report_frame(state, width, height, kFrameFloor, threads);
}
BENCHMARK(BM_Floor)->Apply(for_each_size_and_threads)->UseManualTime();

} // namespace
} // namespace zarn::bench
