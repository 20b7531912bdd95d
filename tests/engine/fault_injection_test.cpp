// Out of memory at every allocation of the engine's later life: the first
// frames (which make the zoom fields and the IFS fractal), a resize (new
// frames, the IFS layer made afresh), the frames after it, and the start of
// the worker threads that may share a frame. Whichever
// allocation fails, every frame still comes out whole, the engine makes up
// what it lacks once memory is back, and nothing leaks (the sanitizer build
// checks that at exit). Creation itself is covered in engine_test.cpp.
#include "base/worker_pool.hpp"
#include "effects/ifs/ifs_fractal.hpp"
#include "effects/zoom/zoom_filter.hpp"
#include "engine/engine.hpp"
#include "engine/update.hpp"
#include "support/fail_alloc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zarn {
namespace {

constexpr Pixel32 kUntouched = 0xDEADBEEFu;
constexpr uint32_t kSeed = 20240611u;

struct Size {
    int32_t width;
    int32_t height;
};

// Ordinary frames, and strips one pixel wide or high where the zoom filter
// and the fractal meet their edge cases.
constexpr Size kSizes[] = {{32, 24}, {1, 19}, {23, 1}};

// A loud square wave: beats, scene changes and particle bursts.
SampleFrame beat_frame(int32_t index) {
    SampleFrame frame{};
    for (int32_t i = 0; i < kSampleWindow; ++i) {
        const int16_t level = ((i + index * 7) / 16) % 2 == 0 ? int16_t{32000} : int16_t{-32000};
        frame.samples[0][i] = level;
        frame.samples[1][i] = static_cast<int16_t>(-level);
    }
    return frame;
}

// A host buffer for the engine's present size, refilled with a marker before
// each frame so a frame that leaves any pixel unwritten shows.
class Screen {
  public:
    explicit Screen(std::initializer_list<Size> sizes) {
        int64_t largest = 0;
        for (const Size s : sizes) {
            largest = std::max<int64_t>(largest, int64_t{s.width} * s.height);
        }
        pixels_.resize(static_cast<std::size_t>(largest));
    }

    // One frame; true when it came out whole. Allocates nothing itself, so it
    // may run under a failing allocation.
    bool draw(EngineState* engine, const SampleFrame& samples) {
        const auto count = static_cast<std::size_t>(engine->pixel_count);
        std::fill_n(pixels_.begin(), count, kUntouched);
        engine_set_output(engine, pixels_.data());
        const Pixel32* out = engine_update(engine, samples, 0, nullptr);
        return out == pixels_.data() && std::find(pixels_.begin(), pixels_.begin() + count, kUntouched) ==
                                            pixels_.begin() + static_cast<std::ptrdiff_t>(count);
    }

    int32_t draw_many(EngineState* engine, int32_t frames, bool loud) {
        int32_t whole = 0;
        for (int32_t f = 0; f < frames; ++f) {
            whole += draw(engine, loud ? beat_frame(f) : SampleFrame{}) ? 1 : 0;
        }
        return whole;
    }

  private:
    std::vector<Pixel32> pixels_;
};

// What an engine must own again once memory is back and it has drawn a frame
// at a fresh size: both zoom fields, and an IFS layer with a usable fractal
// (the layer is shown from the first frame on, until a scene turns it off).
void expect_complete(EngineState* engine) {
    const ZoomEffectState* zoom = &engine->effects.get<ZoomEffect>();
    EXPECT_EQ(zoom->needs_alloc, 0);
    EXPECT_NE(zoom->from_field.entries, nullptr);
    EXPECT_NE(zoom->to_field.entries, nullptr);
    const IfsLayerState* ifs = &engine->effects.get<IfsEffect>();
    ASSERT_NE(ifs->fractal, nullptr);
    EXPECT_NE(ifs->fractal->points_front, nullptr);
    EXPECT_NE(ifs->fractal->points_back, nullptr);
}

// After a fault: silent frames (the fractal layer stays on), then a resize,
// which sets the fractal up again, then frames with beats.
void expect_recovery(EngineState* engine, Screen& screen, Size after) {
    EXPECT_EQ(screen.draw_many(engine, 4, false), 4);
    ASSERT_TRUE(engine_resize(engine, after.width, after.height));
    EXPECT_EQ(screen.draw_many(engine, 2, false), 2);
    expect_complete(engine);
    EXPECT_EQ(screen.draw_many(engine, 60, true), 60);
}

constexpr Size kAfter{20, 15};

// Runs work on a fresh engine (which shares its zoom and flash with workers,
// when given, and has drawn warm_frames frames) once for each allocation work
// makes, with that allocation refused; check then looks at the engine, which
// must recover. Stops at the first run whose work asks for fewer allocations;
// returns how many runs had one refused. work runs under the refusal, so it
// must not assert: test assertions allocate too.
template <typename Work, typename Check>
int64_t refuse_each_allocation(Size size, int32_t warm_frames, WorkerPool* workers, Screen& screen,
                               Work&& work, Check&& check) {
    for (int64_t n = 0;; ++n) {
        EngineState* engine = engine_create(size.width, size.height, kSeed);
        if (engine != nullptr) {
            effects_use_workers(engine, workers);
        }
        if (engine == nullptr || screen.draw_many(engine, warm_frames, true) != warm_frames) {
            ADD_FAILURE() << "no engine to start from";
            engine_destroy(engine);
            return n;
        }
        bool failed = false;
        {
            test::FailAllocAfter guard(n);
            work(engine);
            failed = guard.failed();
        }
        if (failed) {
            SCOPED_TRACE(testing::Message() << "allocation " << n);
            check(engine);
            expect_recovery(engine, screen, kAfter);
        }
        engine_destroy(engine);
        if (!failed) {
            return n;
        }
    }
}

// On one thread, and with the zoom and the flash shared among three.
TEST(FaultInjection, FirstFramesDrawWholeWhateverAllocationFails) {
    WorkerPool* const pools[] = {nullptr, worker_pool_create(3)};
    ASSERT_NE(pools[1], nullptr);
    for (WorkerPool* workers : pools) {
        for (const Size size : kSizes) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " on "
                                            << worker_pool_threads(workers) << " threads");
            Screen screen{size, kAfter};
            int32_t whole = 0;
            const int64_t refused = refuse_each_allocation(
                size, 0, workers, screen,
                [&](EngineState* engine) { whole = screen.draw_many(engine, 3, false); },
                [&](EngineState*) { EXPECT_EQ(whole, 3); });
            // Three zoom fields, the fractal and its two buffers, and a
            // projection per tentacle grid in each frame.
            EXPECT_GE(refused, 6);
        }
    }
    worker_pool_destroy(pools[1]);
}

TEST(FaultInjection, ResizeAndTheFramesAfterItSurviveAnyFailedAllocation) {
    for (const Size size : kSizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const Size bigger{size.width + 16, size.height + 9};
        Screen screen{size, bigger, kAfter};
        bool resized = false;
        int32_t whole = 0;
        int64_t refused_resizes = 0;
        const int64_t refused = refuse_each_allocation(
            size, 2, nullptr, screen,
            [&](EngineState* engine) {
                resized = engine_resize(engine, bigger.width, bigger.height);
                whole = screen.draw_many(engine, 2, true);
            },
            [&](EngineState* engine) {
                const Size now = resized ? bigger : size;
                EXPECT_EQ(engine->width, now.width);
                EXPECT_EQ(engine->height, now.height);
                EXPECT_EQ(whole, 2);
                if (!resized) {
                    ++refused_resizes;
                    EXPECT_TRUE(engine_resize(engine, bigger.width, bigger.height))
                        << "a retried resize succeeds";
                }
            });
        // The three frame blocks and the IFS layer's fresh state can make the
        // resize itself fail; its fractal and the fields follow in the frames.
        EXPECT_EQ(refused_resizes, 4);
        EXPECT_GE(refused, 9);
    }
}

// Starting threads allocates; a refusal leaves no pool and no thread behind
// (the leak check and the join would show either), and a pool made is whole.
TEST(FaultInjection, AWorkerPoolIsWholeOrNothing) {
    for (int64_t n = 0;; ++n) {
        WorkerPool* pool = nullptr;
        bool failed = false;
        {
            test::FailAllocAfter guard(n);
            pool = worker_pool_create(4);
            failed = guard.failed();
        }
        if (failed) {
            EXPECT_EQ(pool, nullptr) << "allocation " << n;
            worker_pool_destroy(pool);
            continue;
        }
        ASSERT_NE(pool, nullptr);
        std::atomic<int32_t> bands{0};
        worker_pool_run(
            pool, [](void* context, int32_t, int32_t) { ++*static_cast<std::atomic<int32_t>*>(context); },
            &bands);
        EXPECT_EQ(bands.load(), 4);
        worker_pool_destroy(pool);
        EXPECT_GE(n, 4) << "the pool and a start for each of three workers";
        break;
    }
}

} // namespace
} // namespace zarn
