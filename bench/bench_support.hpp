// Shared pieces of the benchmarks: frame sizes, music-like audio, and the
// memory-bandwidth floor every figure is compared with.
#pragma once

#include "engine/types.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace zarn::bench {

struct FrameSize {
    int32_t width;
    int32_t height;
};

inline constexpr FrameSize kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}};

// Registers the benchmark once per frame size (arguments: width, height).
void for_each_size(benchmark::internal::Benchmark* b);

// Audio with a kick every 16 frames, a snare between and noise on top, so
// zarns, scene changes and particle bursts all happen.
SampleFrame music_frame(uint32_t index);

// Seconds a streaming copy takes to move bytes_per_pixel bytes (read plus
// write) for every pixel of the frame: the floor a pass that touches that many
// bytes cannot beat. Measured once per size and kept.
double floor_seconds(int32_t width, int32_t height, int32_t bytes_per_pixel);

// Sets the counters of a per-frame benchmark: nanoseconds per pixel, frames
// per second and the ratio of the time per frame to the floor.
void report_frame(benchmark::State& state, int32_t width, int32_t height, int32_t floor_bytes_per_pixel);

} // namespace zarn::bench
