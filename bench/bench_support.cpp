#include "bench_support.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

namespace zarn::bench {

void for_each_size(benchmark::internal::Benchmark* b) {
    for (const FrameSize& size : kSizes) {
        b->Args({size.width, size.height});
    }
    b->Unit(benchmark::kMillisecond);
}

SampleFrame music_frame(uint32_t index) {
    SampleFrame frame{};
    uint32_t noise = index * 2654435761u + 12345u;
    const uint32_t beat = index % 16;
    const double kick = beat < 3 ? 1.0 - beat / 3.0 : 0.0;
    const double snare = (beat >= 8 && beat < 10) ? 0.6 : 0.0;
    for (int32_t i = 0; i < kSampleWindow; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(static_cast<int32_t>(noise >> 16) - 32768) / 32768.0;
        const double value = kick * std::sin(i * 0.05) + snare * white + 0.1 * white +
                             0.3 * std::sin((index * kSampleWindow + i) * 0.02);
        const auto sample = static_cast<int16_t>(std::clamp(value, -1.0, 1.0) * 32767.0);
        frame.samples[0][i] = sample;
        frame.samples[1][i] = static_cast<int16_t>(sample / 2);
    }
    return frame;
}

double floor_seconds(int32_t width, int32_t height, int32_t bytes_per_pixel) {
    static std::map<std::tuple<int32_t, int32_t, int32_t>, double> measured;
    const auto key = std::make_tuple(width, height, bytes_per_pixel);
    if (auto found = measured.find(key); found != measured.end()) {
        return found->second;
    }
    // A copy reads and writes every byte, so it moves twice its length.
    const std::size_t bytes = static_cast<std::size_t>(width) * height * bytes_per_pixel / 2;
    auto source = std::make_unique<uint8_t[]>(bytes);
    auto destination = std::make_unique<uint8_t[]>(bytes);
    std::memset(source.get(), 1, bytes);
    std::memset(destination.get(), 2, bytes);
    double best = 1e9;
    for (int repeat = 0; repeat < 20; ++repeat) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(destination.get(), source.get(), bytes);
        benchmark::ClobberMemory();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    measured[key] = best;
    return best;
}

void report_frame(benchmark::State& state, int32_t width, int32_t height, int32_t floor_bytes_per_pixel) {
    const double pixels = static_cast<double>(width) * height;
    state.counters["ns_per_pixel"] = benchmark::Counter(
        pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["floor_ms"] = floor_seconds(width, height, floor_bytes_per_pixel) * 1e3;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
}

} // namespace zarn::bench
