// What a look costs a frame: its own work between frames (hearing the frame,
// planning the exposure, measuring the shown frame) at each size, and the
// whole frame with the look against the same scenes without it at 1920x1080,
// on one thread.
#include "bench_support.hpp"

#include "engine/update.hpp"
#include "looks/look.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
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
        look_before_frame(look, frame, PersonSettings{});
        look_after_frame(look);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_LookOwnWork)->Apply(for_each_size)->UseRealTime();

// What the default look costs at 1920x1080, from three engines warmed alike
// and fed the same music, kBlock frames of each in turn (so that each keeps
// the cache between its frames as one engine alone would, and whatever else
// the machine does falls on all three alike):
//   exact: the engine's own picture;
//   drawn: the engine hearing the music and drawing its particles as the look
//          has it, its frame shown as it is (no exposure, glow or measuring);
//   look:  the whole look.
// drawn and look draw the very same scenes, so look_pct is what the look's
// work on the frame shown costs. The look changes what the engine hears and
// so which scenes it picks, which can cost more or less than exact's:
// scenes_pct, over a long run.
void BM_LookCost(benchmark::State& state) {
    constexpr int32_t kWidth = 1920;
    constexpr int32_t kHeight = 1080;
    constexpr int kExact = 0, kDrawn = 1, kLook = 2, kEngines = 3;
    constexpr uint32_t kBlock = 8;
    EngineState* engines[kEngines] = {warm_engine("look cost, exact", kWidth, kHeight),
                                      warm_engine("look cost, drawn", kWidth, kHeight),
                                      warm_engine("look cost, look", kWidth, kHeight)};
    for (EngineState* engine : engines) {
        if (engine == nullptr) {
            state.SkipWithError("engine_create failed");
            return;
        }
    }
    Look looks[kEngines];
    look_set(looks[kExact], engines[kExact], "exact");
    look_set(looks[kDrawn], engines[kDrawn], kDefaultLook);
    look_set(looks[kLook], engines[kLook], kDefaultLook);
    engine_set_output_finish(engines[kDrawn], OutputFinish{});
    std::vector<Pixel32> outputs[kEngines];
    std::vector<double> times[kEngines];
    for (int i = 0; i < kEngines; ++i) {
        outputs[i].resize(static_cast<std::size_t>(kWidth) * kHeight);
        engine_set_output(engines[i], outputs[i].data());
        times[i].reserve(static_cast<std::size_t>(state.max_iterations) * kBlock);
    }
    uint32_t index = kWarmFrames;
    for (auto _ : state) {
        for (int i = 0; i < kEngines; ++i) {
            for (uint32_t k = 0; k < kBlock; ++k) {
                SampleFrame frame = music_frame(index + k);
                const auto start = std::chrono::steady_clock::now();
                const FrameLook* lent = look_before_frame(looks[i], frame, PersonSettings{});
                FrameLook unexposed{};
                if (i == kDrawn && lent != nullptr) {
                    // Shown at the person's brightness: the exposure is the look's work.
                    unexposed = *lent;
                    unexposed.flash = FlashLook{
                        .brightness =
                            looks[i].params[static_cast<std::size_t>(LentParam::Brightness)]->value.f,
                        .intensity =
                            looks[i].params[static_cast<std::size_t>(LentParam::Intensity)]->value.f};
                    lent = &unexposed;
                }
                engine_update(engines[i], frame, 0, lent);
                look_after_frame(looks[i]);
                const auto took = std::chrono::steady_clock::now() - start;
                times[i].push_back(std::chrono::duration<double, std::milli>(took).count());
            }
        }
        index += kBlock;
    }
    if (std::memcmp(engines[kDrawn]->front_frame, engines[kLook]->front_frame,
                    sizeof(Pixel32) * static_cast<std::size_t>(kWidth) * kHeight) != 0) {
        state.SkipWithError("the drawn and the looked engine drew different scenes");
        return;
    }
    double means[kEngines];
    for (int i = 0; i < kEngines; ++i) {
        means[i] =
            std::accumulate(times[i].begin(), times[i].end(), 0.0) / static_cast<double>(times[i].size());
    }
    state.counters["exact_ms"] = means[kExact];
    state.counters["drawn_ms"] = means[kDrawn];
    state.counters["look_ms"] = means[kLook];
    state.counters["look_pct"] = 100.0 * (means[kLook] / means[kDrawn] - 1.0);
    state.counters["scenes_pct"] = 100.0 * (means[kDrawn] / means[kExact] - 1.0);
}
BENCHMARK(BM_LookCost)->Unit(benchmark::kMillisecond)->Iterations(128);

} // namespace
} // namespace zarn::bench
