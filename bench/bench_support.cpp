/*
 * Supplies the benchmarks with synthetic audio, engines already run in, worker pools and the timed
 * memory copies their results are divided by. Engines, pools and copy times sit in function-local
 * static maps, so the first call with a key does the work and later calls look it up. A benchmark
 * finishes with report_frame or report_pass, which asks floor_seconds for the copy time; on a
 * miss, measure_copy times copy_band on a shared pool. The maps have no lock, so calls must come
 * from one thread at a time.
 */
#include "bench_support.hpp"

#include "base/worker_pool.hpp"
#include "engine/update.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace zarn::bench {

void for_each_size(benchmark::internal::Benchmark* b) {
    for (const FrameSize& size : kSizes) {
        b->Args({size.width, size.height});
    }
    b->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond);
}

void for_each_size_and_threads(benchmark::internal::Benchmark* b) {
    for (const FrameSize& size : kSizes) {
        // The thread count varies fastest, so the two runs of one size are listed next to each
        // other.
        for (int64_t threads : {1, 2}) {
            b->Args({size.width, size.height, threads});
        }
    }
    b->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond);
}

SampleFrame music_frame(uint32_t index) {
    SampleFrame frame{};
    // Seeding from index alone makes a frame repeatable: engines fed the same indices hear
    // identical samples.
    uint32_t noise = index * 2654435761u + 12345u;
    const uint32_t beat = index % 16;
    // Beats 0, 1 and 2 give 1, 2/3 and 1/3, then silence until the next multiple of 16.
    const double kick = beat < 3 ? 1.0 - beat / 3.0 : 0.0;
    const double snare = (beat >= 8 && beat < 10) ? 0.6 : 0.0;
    for (int32_t i = 0; i < kSampleWindow; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(static_cast<int32_t>(noise >> 16) - 32768) / 32768.0;
        const double value = kick * std::sin(i * 0.05) + snare * white + 0.1 * white +
                             0.3 * std::sin((index * kSampleWindow + i) * 0.02);
        // On beat 0 the terms can add up to about 1.4, so the clamp must come before the cast,
        // which is undefined outside the int16_t range.
        const auto sample = static_cast<int16_t>(std::clamp(value, -1.0, 1.0) * 32767.0);
        frame.samples[0][i] = sample;
        frame.samples[1][i] = static_cast<int16_t>(sample / 2);
    }
    return frame;
}

namespace {

struct EngineDeleter {
    void operator()(EngineState* engine) const { engine_destroy(engine); }
};

} // namespace

EngineState* warm_engine(const char* purpose, int32_t width, int32_t height) {
    static std::map<std::tuple<std::string, int32_t, int32_t>, std::unique_ptr<EngineState, EngineDeleter>>
        kept;
    // A failed creation leaves a null entry, so the next call with this key tries again.
    auto& engine = kept[std::make_tuple(std::string(purpose), width, height)];
    if (!engine) {
        engine.reset(engine_create(width, height, 1));
        if (!engine) {
            return nullptr;
        }
        // Threads change nothing in the frames, so the warm-up takes two.
        effects_use_workers(engine.get(), shared_pool(2));
        for (uint32_t index = 0; index < kWarmFrames; ++index) {
            engine_update(engine.get(), music_frame(index), 0, nullptr);
        }
        // Callers attach the pool they want to time. Detaching also matters at exit, when the
        // static pools can be destroyed before the engines.
        effects_use_workers(engine.get(), nullptr);
    }
    return engine.get();
}

namespace {

// Borrows measure_copy's buffers and lives on its stack, so worker_pool_run must not return before
// the bands are done.
struct CopyJob {
    const uint8_t* source;
    uint8_t* destination;
    std::size_t bytes;
};

void copy_band(void* context, int32_t band, int32_t band_count) {
    const auto* job = static_cast<const CopyJob*>(context);
    // Bands start on cache lines so no two threads write the same line.
    const std::size_t lines = job->bytes / 64;
    const std::size_t start =
        static_cast<std::size_t>(band_start(static_cast<int64_t>(lines), band, band_count)) * 64;
    // The last band also takes the bytes after the last whole line: of 200 bytes, lines covers 192
    // and the final 8 go here.
    const std::size_t end =
        band + 1 == band_count
            ? job->bytes
            : static_cast<std::size_t>(band_start(static_cast<int64_t>(lines), band + 1, band_count)) * 64;
    std::memcpy(job->destination + start, job->source + start, end - start);
}

struct PoolDeleter {
    void operator()(WorkerPool* pool) const { worker_pool_destroy(pool); }
};

} // namespace

WorkerPool* shared_pool(int32_t threads) {
    static std::map<int32_t, std::unique_ptr<WorkerPool, PoolDeleter>> pools;
    if (threads < 2) {
        return nullptr;
    }
    auto& pool = pools[threads];
    if (!pool) {
        pool.reset(worker_pool_create(threads));
    }
    return pool.get();
}

namespace {

double measure_copy(std::size_t bytes, int32_t threads) {
    auto source = std::make_unique<uint8_t[]>(bytes);
    auto destination = std::make_unique<uint8_t[]>(bytes);
    // Touch every page first, so the copies measure bandwidth, not page faults.
    std::memset(source.get(), 1, bytes);
    std::memset(destination.get(), 2, bytes);
    CopyJob job{source.get(), destination.get(), bytes};
    WorkerPool* pool = shared_pool(threads);
    double best = 1e9;
    double spent = 0.0;
    // The best of at least 10 copies and about 0.2 s: the floor is what the
    // machine can do, not what it did while another process ran.
    for (int repeat = 0; repeat < 10 || (spent < 0.2 && repeat < 200); ++repeat) {
        const auto start = std::chrono::steady_clock::now();
        worker_pool_run(pool, copy_band, &job);
        // Nothing reads the destination, so this keeps the compiler from dropping the copy.
        benchmark::ClobberMemory();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        // At 5 ms a copy the loop ends after about 40 rounds, at 50 ms after 10.
        spent += took.count();
    }
    return best;
}

} // namespace

double floor_seconds(double bytes, int32_t threads) {
    static std::map<std::pair<int64_t, int32_t>, double> measured;
    // A copy reads and writes every byte, so it moves twice its length.
    const auto length = static_cast<int64_t>(bytes / 2.0);
    const auto key = std::make_pair(length, threads);
    if (auto found = measured.find(key); found != measured.end()) {
        return found->second;
    }
    // Lengths under 64 are timed as one cache line but stored under their own key.
    const double seconds = measure_copy(static_cast<std::size_t>(std::max<int64_t>(length, 64)), threads);
    measured[key] = seconds;
    return seconds;
}

void report_pass(benchmark::State& state, double pixels, const Floor& floor, int32_t width, int32_t height,
                 int32_t threads) {
    const double floor_bytes = static_cast<double>(width) * height * floor.bytes_per_pixel;
    // Inverting the rate gives time per pixel: 307200 pixels in 3.072 ms come out as 10 ns.
    state.counters["ns_per_pixel"] = benchmark::Counter(
        pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    // The first call for a size runs the copies, so report after the timed loop. RatioReporter
    // finds this counter by name and reads a missing one as 0.
    state.counters["floor_ms"] = floor_seconds(floor_bytes, threads) * 1e3;
    state.SetLabel(floor.name);
}

void report_frame(benchmark::State& state, int32_t width, int32_t height, const Floor& floor,
                  int32_t threads) {
    report_pass(state, static_cast<double>(width) * height, floor, width, height, threads);
}

} // namespace zarn::bench
