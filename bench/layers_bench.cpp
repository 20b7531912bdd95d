// The layers drawn over the zoomed picture, one frame of each, and the line
// routine they all draw with. Their figures are compared with the floor of a
// whole frame: the share of the frame's budget they take.
#include "bench_support.hpp"

#include "base/draw.hpp"
#include "effects/particles/particles.hpp"
#include "effects/scope/scope_lines.hpp"
#include "effects/tentacles/tentacles.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zarn::bench {
namespace {

// The layers share one warm engine per size; each benchmark sets what it needs.
EngineState* engine_for(benchmark::State& state) {
    EngineState* engine =
        warm_engine("layers", static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    if (engine == nullptr) {
        state.SkipWithError("engine_create failed");
    }
    return engine;
}

void report_layer(benchmark::State& state, const EngineState* engine) {
    report_frame(state, engine->width, engine->height, kFrameFloor);
}

struct Segment {
    int32_t x1, y1, x2, y2;
};

// Segments like the layers draw: most a few pixels long (scope points, spark
// streaks, tentacle steps), some tens of pixels, a few across the frame.
std::vector<Segment> typical_segments(int32_t width, int32_t height, std::size_t count) {
    std::vector<Segment> segments;
    uint32_t seed = 7;
    auto next = [&seed](int32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(below));
    };
    while (segments.size() < count) {
        const int32_t kind = next(100);
        const int32_t reach = kind < 70 ? 8 : kind < 95 ? 64 : std::min(width, height) / 2;
        const Segment s{next(width), next(height), 0, 0};
        const int32_t x2 = s.x1 + next(2 * reach + 1) - reach;
        const int32_t y2 = s.y1 + next(2 * reach + 1) - reach;
        if (x2 >= 0 && x2 < width && y2 >= 0 && y2 < height) {
            segments.push_back({s.x1, s.y1, x2, y2});
        }
    }
    return segments;
}

// 4096 typical segments, about two frames' worth of lines.
void BM_AddLine(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    std::vector<Pixel32> frame(static_cast<std::size_t>(width) * height);
    const std::vector<Segment> segments = typical_segments(width, height, 4096);
    double drawn = 0.0;
    for (const Segment& s : segments) {
        drawn += std::max(std::abs(s.x2 - s.x1), std::abs(s.y2 - s.y1)) + 1;
    }
    for (auto _ : state) {
        for (const Segment& s : segments) {
            add_line(frame.data(), s.x1, s.y1, s.x2, s.y2, 0x00102030u, width, height);
        }
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_segment"] =
        benchmark::Counter(static_cast<double>(segments.size()) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Per pixel here means per pixel drawn.
    report_pass(state, drawn, kFrameFloor, width, height);
}
BENCHMARK(BM_AddLine)->Apply(for_each_size)->UseRealTime();

// One IFS frame: the fractal traced and every point plotted (stride 1).
void BM_IfsFrame(benchmark::State& state) {
    EngineState* e = engine_for(state);
    if (e == nullptr) {
        return;
    }
    for (auto _ : state) {
        e->schedule.ifs_step = 1;
        ifs_layer_render(e->effects.get<IfsEffect>(), e->back_frame, e->front_frame, effect_context(e),
                         e->schedule.ifs_step, e->shared->ifs_colour);
        benchmark::ClobberMemory();
    }
    report_layer(state, e);
}
BENCHMARK(BM_IfsFrame)->Apply(for_each_size)->UseRealTime();

// One tentacle frame in a scene that shows them, at full glow.
void BM_TentacleFrame(benchmark::State& state) {
    EngineState* e = engine_for(state);
    if (e == nullptr) {
        return;
    }
    TentacleState* tentacles = &e->effects.get<TentaclesEffect>();
    tentacles->glow = 5.0f;
    for (auto _ : state) {
        tentacle_layer_render(*tentacles, e->front_frame, e->back_frame, effect_context(e), 1);
        benchmark::ClobberMemory();
    }
    report_layer(state, e);
}
BENCHMARK(BM_TentacleFrame)->Apply(for_each_size)->UseRealTime();

// One particle frame with the array filled by bursts up to the capacity
// (third argument: the default 512, or the largest, 4096).
void BM_ParticleFrame(benchmark::State& state) {
    EngineState* e = engine_for(state);
    if (e == nullptr) {
        return;
    }
    ParticleState* particles = &e->effects.get<ParticlesEffect>();
    const auto capacity = static_cast<int32_t>(state.range(2));
    const ParticleState saved_settings = *particles;
    particles->max_particles_param.value.i = capacity;
    particles->fx_mode_param.value.i = 0;
    particles->capacity = capacity;
    particles->launch_kind = 0;
    particles->live_count = 0;
    for (int32_t burst = 0; burst < 1000 && particles->live_count < capacity; ++burst) {
        particles_launch(*particles, effect_context(e));
    }
    const std::vector<Particle> burst(particles->particles, particles->particles + particles->live_count);
    const auto live = static_cast<int32_t>(burst.size());
    // No zarn during the measured frames: the burst is moved and drawn only.
    e->audio.since_zarn = 10;
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(burst.begin(), burst.end(), particles->particles);
        particles->live_count = live;
        state.ResumeTiming();
        particles_render(*particles, e->front_frame, effect_context(e), nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["particles"] = live;
    report_layer(state, e);
    particles->max_particles_param.value = saved_settings.max_particles_param.value;
    particles->fx_mode_param.value = saved_settings.fx_mode_param.value;
}
BENCHMARK(BM_ParticleFrame)->Apply([](benchmark::internal::Benchmark* b) {
    for (const FrameSize& size : kSizes) {
        for (int64_t capacity : {512, kMaxParticles}) {
            b->Args({size.width, size.height, capacity});
        }
    }
    b->ArgNames({"w", "h", "capacity"})->Unit(benchmark::kMillisecond)->UseRealTime();
});

// The two scope lines, 511 segments each, on music.
void BM_ScopeLines(benchmark::State& state) {
    EngineState* e = engine_for(state);
    if (e == nullptr) {
        return;
    }
    std::vector<SampleFrame> music;
    for (uint32_t index = kWarmFrames; index < kWarmFrames + 64; ++index) {
        music.push_back(music_frame(index));
    }
    std::size_t next = 0;
    const EffectContext context = effect_context(e);
    for (auto _ : state) {
        const SampleFrame& samples = music[next++ % music.size()];
        ScopeLines& lines = e->effects.get<ScopeEffect>();
        lines.a->brightness = 1.0f;
        lines.b->brightness = 1.0f;
        scope_line_draw(context, lines.a, samples.samples[0], e->back_frame);
        scope_line_draw(context, lines.b, samples.samples[1], e->back_frame);
        benchmark::ClobberMemory();
    }
    report_layer(state, e);
}
BENCHMARK(BM_ScopeLines)->Apply(for_each_size)->UseRealTime();

} // namespace
} // namespace zarn::bench
