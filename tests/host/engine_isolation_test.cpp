// Engines made through the C API share nothing: two engines with the same
// seed give the same frames whether they run one after the other,
// interleaved, or on two threads at once, in one process.
#include "music_signal.hpp"
#include "zarn/zarn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;
constexpr int32_t kFrames = 400;
constexpr uint32_t kSeed = 5;

// Frames a run gives, hashed one by one so a difference shows where it starts.
using FrameHashes = std::vector<uint64_t>;

uint64_t hash_frame(const std::vector<uint32_t>& pixels) {
    uint64_t hash = 14695981039346656037ull;
    for (const uint32_t pixel : pixels) {
        hash = (hash ^ (pixel & 0xffffffu)) * 1099511628211ull;
    }
    return hash;
}

// One engine rendering kFrames frames of music, a frame per step() call.
class Renderer {
  public:
    Renderer() : engine_(zarn_create(kWidth, kHeight, kSeed)), out_(kWidth * kHeight) {}
    ~Renderer() { zarn_destroy(engine_); }
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    bool step() {
        const int32_t frame = static_cast<int32_t>(run.size());
        // A forced mode now and then exercises the paths that draw directly
        // from the standard generator.
        const int32_t forced = frame % 97 == 96 ? frame % 10 + 1 : 0;
        if (engine_ == nullptr ||
            zarn_render(engine_, music_.frame(frame), 2, 512, forced, out_.data()) != 0) {
            return false;
        }
        run.push_back(hash_frame(out_));
        return true;
    }

    FrameHashes run;

  private:
    zarn_engine* engine_;
    zarn::test::MusicSignal music_;
    std::vector<uint32_t> out_;
};

FrameHashes render_alone() {
    Renderer renderer;
    while (static_cast<int32_t>(renderer.run.size()) < kFrames && renderer.step()) {
    }
    return renderer.run;
}

TEST(EngineIsolation, OneAfterAnotherGiveTheSameFrames) {
    const FrameHashes first = render_alone();
    const FrameHashes second = render_alone();
    ASSERT_EQ(first.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(first, second);
}

TEST(EngineIsolation, InterleavedGiveTheSameFrames) {
    const FrameHashes alone = render_alone();
    Renderer a;
    Renderer b;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        ASSERT_TRUE(a.step());
        // b lags a little and sometimes catches up, so their draws mix.
        if (frame % 3 != 1) {
            ASSERT_TRUE(b.step());
        }
    }
    while (static_cast<int32_t>(b.run.size()) < kFrames) {
        ASSERT_TRUE(b.step());
    }
    EXPECT_EQ(a.run, alone);
    EXPECT_EQ(b.run, alone);
}

TEST(EngineIsolation, OnTwoThreadsGiveTheSameFrames) {
    const FrameHashes alone = render_alone();
    FrameHashes on_thread[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        threads[i] = std::thread([&on_thread, i] { on_thread[i] = render_alone(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(on_thread[0], alone);
    EXPECT_EQ(on_thread[1], alone);
}

} // namespace
