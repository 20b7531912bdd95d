// What a look costs a frame: its own work (hearing the frame, planning the
// exposure, measuring the shown frame), and the whole frame with the look
// against the same frame without it, at each size on one thread.
#include "bench_support.hpp"

#include "engine/update.hpp"
#include "looks/look.hpp"

#include <vector>

namespace zarn::bench {
namespace {

// The look's own work around one frame, on a shown frame of the size.
void BM_LookOwnWork(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    EngineState* engine = warm_engine("frame, 1 thread", width, height);
    if (engine == nullptr) {
        state.SkipWithError("engine_create failed");
        return;
    }
    Look look;
    look_set(look, engine, kDefaultLook);
    uint32_t index = 0;
    for (auto _ : state) {
        SampleFrame frame = music_frame(index++);
        look_before_frame(look, frame);
        look_after_frame(look);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_LookOwnWork)->Apply(for_each_size)->UseRealTime();

// A whole frame drawn with the look (range 2: 1) or without (0), by one engine
// per case warmed alike, on the same music.
void BM_FrameWithLook(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const bool with_look = state.range(2) != 0;
    EngineState* engine =
        warm_engine(with_look ? "frame with the default look" : "frame, no look", width, height);
    if (engine == nullptr) {
        state.SkipWithError("engine_create failed");
        return;
    }
    Look look;
    look_set(look, engine, with_look ? kDefaultLook : "exact");
    std::vector<Pixel32> output(static_cast<std::size_t>(width) * height);
    engine_set_output(engine, output.data());
    uint32_t index = kWarmFrames;
    for (auto _ : state) {
        SampleFrame frame = music_frame(index++);
        look_before_frame(look, frame);
        engine_update(engine, frame, 0);
        look_after_frame(look);
    }
    report_frame(state, width, height, kFrameFloor);
}
BENCHMARK(BM_FrameWithLook)
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->ArgNames({"w", "h", "look"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(64)
    ->UseRealTime();

} // namespace
} // namespace zarn::bench
