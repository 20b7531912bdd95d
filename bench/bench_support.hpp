// Shared pieces of the benchmarks: frame sizes, music-like audio, engines in
// a realistic state, and the memory-bandwidth floor every figure is compared
// with.
#pragma once

#include "base/types.hpp"
#include "base/worker_pool.hpp"
#include "engine/engine.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace zarn::bench {

struct FrameSize {
    int32_t width;
    int32_t height;
};

inline constexpr FrameSize kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}};

// Registers the benchmark once per frame size (arguments: width, height),
// in milliseconds. Every benchmark is timed on the wall clock (UseRealTime),
// which is what a viewer sees and the only fair clock once several threads
// share a pass.
void for_each_size(benchmark::internal::Benchmark* b);

// The same with a third argument, the thread count, 1 and 2.
void for_each_size_and_threads(benchmark::internal::Benchmark* b);

// A pool of threads threads kept for the whole run; null for one thread.
WorkerPool* shared_pool(int32_t threads);

// Audio with a kick every 16 frames, a snare between and noise on top, so
// zarns, scene changes and particle bursts all happen.
SampleFrame music_frame(uint32_t index);

// The number of music frames a warm engine has been fed: past the first
// windows of the sound analysis, so zarns, scenes and transitions are under way.
inline constexpr uint32_t kWarmFrames = 200;

// An engine of the given size with a fixed seed, fed kWarmFrames frames of
// music_frame. One is made per purpose and size and kept for the whole run,
// because the benchmark library calls a benchmark several times and warming
// a large engine takes seconds. Null when it cannot be made.
EngineState* warm_engine(const char* purpose, int32_t width, int32_t height);

// Seconds a streaming copy takes to move bytes (half read, half written) on
// threads threads at once, each copying its share: the floor a pass that
// moves that many bytes cannot beat. The best of several copies, measured
// once per (bytes, threads) in the run and kept.
double floor_seconds(double bytes, int32_t threads);

// What a figure is compared with: a streaming copy of bytes_per_pixel bytes
// for every pixel of the frame. The whole frame moves about 32 (the zoom reads
// two fields, the source and the destination, the flash reads and writes the
// frame again), the zoom pass alone 24 and the flash pass alone 8. Layers and
// field stripes, which touch a small part of the frame, are set against the
// whole frame's floor: the share of the frame's budget they take.
struct Floor {
    const char* name;
    int32_t bytes_per_pixel;
};
inline constexpr Floor kFrameFloor{"frame floor", 32};
inline constexpr Floor kZoomFloor{"zoom floor", 24};
inline constexpr Floor kFlashFloor{"flash floor", 8};

// Sets the counters of a per-frame benchmark that handles pixels pixels (the
// nanoseconds are per one of them) in a frame of width x height: frames per
// second and floor_ms, the floor on the same number of threads, which the
// final table turns into a ratio. The floor's name becomes the label.
void report_pass(benchmark::State& state, double pixels, const Floor& floor, int32_t width, int32_t height,
                 int32_t threads = 1);

// report_pass for a pass over every pixel of the frame.
void report_frame(benchmark::State& state, int32_t width, int32_t height, const Floor& floor,
                  int32_t threads = 1);

} // namespace zarn::bench
