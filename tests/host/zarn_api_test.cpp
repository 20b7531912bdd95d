// The embedding C API, linked in directly so a test can reach the engine
// behind a handle where the API alone cannot show an effect.
#include "api/zarn_api.hpp"

#include "frame_hash.hpp"
#include "music_signal.hpp"
#include "support/fail_alloc.hpp"

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zarn {
namespace {

// Frees the engine when a test leaves early through a failed ASSERT. unique_ptr does not call the
// deleter for a null handle, so the result of a refused creation may be held too.
struct EngineDeleter {
    void operator()(zarn_engine* engine) const { zarn_destroy(engine); }
};
using EngineHandle = std::unique_ptr<zarn_engine, EngineDeleter>;

// Fills image buffers before a call. A pixel that still holds this value counts as not written,
// which is how the tests find both missed pixels and writes where there should be none.
constexpr uint32_t kSentinel = 0xDEADBEEFu;

// The packed number keeps the major version from bit 16 up, the minor in bits 8 to 15 and the
// patch in bits 0 to 7. The parts, the packed macro and the text are checked against each other,
// so changing one of them alone in the header fails here.
TEST(ZarnApiVersion, TheLibraryReportsTheVersionOfItsHeader) {
    const uint32_t version = zarn_version();
    EXPECT_EQ(version >> 16, static_cast<uint32_t>(ZARN_VERSION_MAJOR));
    EXPECT_EQ((version >> 8) & 0xFFu, static_cast<uint32_t>(ZARN_VERSION_MINOR));
    EXPECT_EQ(version & 0xFFu, static_cast<uint32_t>(ZARN_VERSION_PATCH));
    EXPECT_EQ(version, ZARN_VERSION_NUMBER);
    const std::string dotted = std::to_string(ZARN_VERSION_MAJOR) + "." + std::to_string(ZARN_VERSION_MINOR) +
                               "." + std::to_string(ZARN_VERSION_PATCH);
    EXPECT_EQ(ZARN_VERSION_STRING, dotted);
    EXPECT_STREQ(zarn_version_string(), ZARN_VERSION_STRING);
    // Packed versions order as versions do, where the text would not.
    EXPECT_LT(ZARN_MAKE_VERSION(0, 2, 0), ZARN_MAKE_VERSION(0, 10, 0));
    // The largest minor and patch pack to 65535, one below the 65536 of version 1.0.0, so neither
    // part may go above 255 without spilling into the next.
    EXPECT_LT(ZARN_MAKE_VERSION(0, 255, 255), ZARN_MAKE_VERSION(1, 0, 0));
}

TEST(ZarnApiResults, EveryCodeHasItsOwnTextAndUnknownCodesOneToo) {
    const int codes[] = {ZARN_OK,         ZARN_INVALID_ARGUMENT, ZARN_BAD_SIZE,  ZARN_OUT_OF_MEMORY,
                         ZARN_NO_THREADS, ZARN_NOT_FOUND,        ZARN_READ_ONLY, ZARN_UNKNOWN_LOOK,
                         ZARN_UNREADABLE};
    std::set<std::string> texts;
    for (const int code : codes) {
        const char* text = zarn_result_text(code);
        ASSERT_NE(text, nullptr) << code;
        EXPECT_NE(text[0], '\0') << code;
        EXPECT_TRUE(texts.insert(text).second) << code << " shares its text: " << text;
    }
    for (const int unknown : {-1, ZARN_UNREADABLE + 1, static_cast<int>(ZARN_RESULT_FORCE_INT32_),
                              std::numeric_limits<int>::min()}) {
        const char* text = zarn_result_text(unknown);
        ASSERT_NE(text, nullptr) << unknown;
        EXPECT_NE(text[0], '\0') << unknown;
        EXPECT_EQ(texts.count(text), 0u) << unknown << " reads as a known result: " << text;
    }
}

TEST(ZarnApi, CreateRefusesBadSizes) {
    // The large sizes aim at 32-bit arithmetic: 65536 * 65536 is 2^32 and wraps to 0, while 46341
    // * 46341 = 2,147,488,281 is just above the largest signed 32-bit value. A pixel count taken
    // in 32 bits before the check could let them through.
    const std::pair<int32_t, int32_t> sizes[] = {{0, 10}, {10, 0}, {-1, 5}, {65536, 65536}, {46341, 46341}};
    for (const auto& [width, height] : sizes) {
        EXPECT_EQ(zarn_create(width, height, 1), nullptr) << width << "x" << height;
    }
    // Destroying null is allowed, and returning from the call is the whole check.
    zarn_destroy(nullptr);
}

// The published limits: up to ZARN_MAX_SIDE pixels a side and ZARN_MAX_PIXELS
// in all are taken; beyond them a size is refused before anything is
// allocated. An engine at the pixel limit holds gigabytes, so whether a size
// is taken shows as an attempt to allocate, which the guard refuses: a
// creation that tries, a resize that runs out of memory instead of refusing
// the size.
struct LimitCase {
    int32_t width, height;
    bool within;
};

// 8192 x 4320 is 35,389,440 pixels and is taken. One more row makes 35,397,632 and one more column
// 35,393,760, and both are refused. 23170 x 23170 = 536,848,900 still fits a signed 32-bit count,
// so its refusal cannot come from overflow. The strips one pixel past the side limit hold few
// pixels and are refused for their side alone.
constexpr LimitCase kLimitCases[] = {
    {ZARN_MAX_SIDE, 1, true},
    {1, ZARN_MAX_SIDE, true},
    {8192, 4320, true},
    {7680, 4320, true},
    {ZARN_MAX_SIDE, 2160, true}, // the side and the pixels both at their limit
    {ZARN_MAX_SIDE + 1, 1, false},
    {1, ZARN_MAX_SIDE + 1, false},
    {8192, 4321, false},
    {8193, 4320, false},
    {ZARN_MAX_SIDE, 2161, false},
    {ZARN_MAX_SIDE, ZARN_MAX_SIDE, false},
    {23170, 23170, false},
    {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), false},
};

// One small engine serves all the cases. Since no resize here may succeed, it must still be 40 x
// 30 after each of them, whether the size was refused or the memory ran out.
TEST(ZarnApiLimits, CreateAndResizeRefuseBeyondTheLimitsBeforeAllocating) {
    EngineHandle engine(zarn_create(40, 30, 7));
    ASSERT_NE(engine, nullptr);
    for (const LimitCase& c : kLimitCases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        zarn_engine* created = nullptr;
        // The helper's result is above 0 when the call tried to allocate. Creation returns null
        // either way, so this count is what separates a size that was accepted and then ran out of
        // memory from one that was refused outright.
        const int64_t tried =
            test::with_failing_allocation(0, [&] { created = zarn_create(c.width, c.height, 1); });
        EXPECT_EQ(created, nullptr) << size;
        EXPECT_EQ(tried > 0, c.within) << size;

        zarn_result resized = ZARN_OK;
        const int64_t resize_tried =
            test::with_failing_allocation(0, [&] { resized = zarn_resize(engine.get(), c.width, c.height); });
        // A resize can say which of the two happened, so its code and its allocation count must
        // agree on each case.
        EXPECT_EQ(resized, c.within ? ZARN_OUT_OF_MEMORY : ZARN_BAD_SIZE) << size;
        EXPECT_EQ(resize_tried > 0, c.within) << size;
        EXPECT_EQ(engine->engine->width, 40) << size;
        EXPECT_EQ(engine->engine->height, 30) << size;
    }
}

// The strips at the side's limit are small enough to make for real.
TEST(ZarnApiLimits, StripsAtTheSideLimitDraw) {
    for (const auto& [width, height] : {std::pair{ZARN_MAX_SIDE, 1}, {1, ZARN_MAX_SIDE}}) {
        EngineHandle engine(zarn_create(width, height, 3));
        ASSERT_NE(engine, nullptr) << width << "x" << height;
        // The sides are widened before multiplying, so the buffer size is worked out in size_t and
        // not in 32 bits.
        std::vector<uint32_t> out(static_cast<size_t>(width) * static_cast<size_t>(height));
        EXPECT_EQ(zarn_render(engine.get(), nullptr, 0, 0, 0, out.data()), ZARN_OK);
        // Swapping the sides turns the row into a column and back, so the longest side moves from
        // one axis to the other within a living engine.
        EXPECT_EQ(zarn_resize(engine.get(), height, width), ZARN_OK);
    }
}

// Whichever allocation of a creation fails, nothing crashes or leaks (the
// leak checker of a sanitizer build sees to that): the result is null, or an
// engine whose parts have absorbed the failure. The handle and the engine
// record themselves, the first two allocations, are never optional.
TEST(ZarnApi, CreateGivesNullWhenMemoryRunsOut) {
    bool failed = true;
    // Each pass lets one more allocation through before the failure. The loop ends with the first
    // creation that finishes without reaching the failing allocation, so it needs no fixed count
    // and follows the engine when it allocates more or less.
    for (int64_t fail = 0; failed; ++fail) {
        zarn_engine* engine = nullptr;
        {
            // The guard lives only in this block. The checks below may allocate for their messages
            // and must run after it is gone.
            test::FailAllocAfter guard(fail);
            engine = zarn_create(32, 24, 9);
            failed = guard.failed();
        }
        // For the first two allocations a failure must give null, and when nothing failed there
        // must be an engine. In between either outcome is allowed, so nothing is checked beyond
        // getting through creation and destruction.
        if (fail < 2 || !failed) {
            EXPECT_EQ(engine == nullptr, failed) << "allocation " << fail;
        }
        zarn_destroy(engine);
    }
}

TEST(ZarnApi, RenderWritesEveryPixelAndRefusesBadArguments) {
    EngineHandle engine(zarn_create(40, 30, 7));
    ASSERT_NE(engine, nullptr);
    const std::size_t pixels = 40 * 30;
    // The 32 pixels past the 1,200 of the frame are a margin that shows writes beyond its end.
    std::vector<uint32_t> out(pixels + 32, kSentinel);
    test::MusicSignal music;

    EXPECT_EQ(zarn_render(nullptr, music.frame(0), 2, 512, 0, out.data()), ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_render(engine.get(), music.frame(0), 2, 512, 0, nullptr), ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_render(engine.get(), music.frame(0), 2, 512, -1, out.data()), ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_render(engine.get(), music.frame(0), 2, 512, ZARN_FORCED_MODE_LIMIT + 1, out.data()),
              ZARN_INVALID_ARGUMENT);
    // Checked once after all the refused calls, over the whole buffer and its margin, so a single
    // pixel written by any of them is found.
    EXPECT_EQ(std::count(out.begin(), out.end(), kSentinel), static_cast<std::ptrdiff_t>(out.size()));
    EXPECT_EQ(engine->engine->frame_counter, 0u) << "a refused call draws nothing";

    EXPECT_EQ(zarn_render(engine.get(), music.frame(1), 2, 512, 0, out.data()), 0);
    EXPECT_EQ(std::count(out.begin(), out.begin() + pixels, kSentinel), 0);
    EXPECT_EQ(std::count(out.begin() + pixels, out.end(), kSentinel), 32) << "nothing written past the frame";

    // Silence in every form it can take, and the whole range of requests.
    EXPECT_EQ(zarn_render(engine.get(), nullptr, 2, 512, 10, out.data()), 0);
    EXPECT_EQ(zarn_render(engine.get(), music.frame(2), 0, 512, 1, out.data()), 0);
    EXPECT_EQ(zarn_render(engine.get(), music.frame(3), 1, 0, 0, out.data()), 0);
    // One frame with music and three with silence make four. The refused calls before them did not
    // move the counter.
    EXPECT_EQ(engine->engine->frame_counter, 4u);
}

// The API hands the engine what the module would: converted, limited to 512
// samples, one channel doubled.
TEST(ZarnApi, RenderConvertsTheAudio) {
    EngineHandle engine(zarn_create(16, 16, 7));
    ASSERT_NE(engine, nullptr);
    std::vector<uint32_t> out(16 * 16);
    // 1,000 samples are more than the 512-sample window, and 0.5 * 32767 = 16383.5 truncates to
    // 16383. Finding that value in both rows shows the conversion, the limit and the doubling of
    // the single channel together.
    const std::vector<float> half(1000, 0.5f);
    const float* mono[] = {half.data()};
    ASSERT_EQ(zarn_render(engine.get(), mono, 1, 1000, 0, out.data()), 0);
    // The API has no call that returns the samples, so the test reads them from the engine behind
    // the handle.
    const auto& kept = engine->engine->audio.last_samples;
    for (int32_t i = 0; i < kSampleWindow; ++i) {
        ASSERT_EQ(kept[0][i], 16383) << i;
        ASSERT_EQ(kept[1][i], 16383) << i;
    }
}

TEST(ZarnApi, ResizeChangesTheSizeOrKeepsTheOldOne) {
    EngineHandle engine(zarn_create(40, 30, 7));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(zarn_resize(nullptr, 10, 10), ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_resize(engine.get(), 40, 20), ZARN_OK);
    EXPECT_EQ(engine->engine->height, 20);

    // The refused sizes cover zero, a negative side and products that do not fit 32 bits. Width
    // and height are read back after each one, because a refusal must not leave one side changed
    // and the other not.
    for (const auto& [width, height] : {std::pair{0, 20}, {40, -1}, {65536, 65536}, {46341, 46341}}) {
        EXPECT_EQ(zarn_resize(engine.get(), width, height), ZARN_BAD_SIZE) << width << "x" << height;
        EXPECT_EQ(engine->engine->width, 40);
        EXPECT_EQ(engine->engine->height, 20);
    }
    // The result is stored inside the guarded block and checked outside it, so allocations made by
    // the checks are not the ones that fail.
    zarn_result result = ZARN_OK;
    {
        test::FailAllocAfter guard(0);
        result = zarn_resize(engine.get(), 64, 64);
    }
    EXPECT_EQ(result, ZARN_OUT_OF_MEMORY) << "the new frames could not be allocated";
    EXPECT_EQ(engine->engine->width, 40);
    // The pixel count belongs with width and height. If it had moved to 64 * 64 = 4096 while the
    // frames stayed at 800 pixels, later drawing would run past their end.
    EXPECT_EQ(engine->engine->pixel_count, 40 * 20);
    std::vector<uint32_t> out(40 * 20, kSentinel);
    // The engine must still draw after the failed resize, filling all 800 pixels of the size it
    // kept.
    EXPECT_EQ(zarn_render(engine.get(), nullptr, 0, 0, 0, out.data()), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), kSentinel), 0);
}

// One engine of seed S and the same audio and requests
// gives the same frames every time; another seed gives other frames.
TEST(ZarnApi, FramesFollowTheSeed) {
    // Hashes 300 frames into one number, with one forced mode on the way. Engine and music are
    // made anew on each call, so nothing carries over from one run to the next and the seed is the
    // only input that differs.
    auto run = [](uint32_t seed) {
        return std::optional<uint64_t>([seed] {
            constexpr int32_t kWidth = 80;
            constexpr int32_t kHeight = 60;
            zarn_engine* engine = zarn_create(kWidth, kHeight, seed);
            test::MusicSignal music;
            std::vector<uint32_t> out(kWidth * kHeight);
            uint64_t hash = test::fnv1a(nullptr, 0);
            for (int32_t f = 0; f < 300; ++f) {
                zarn_render(engine, music.frame(f), 2, 512, f == 100 ? 5 : 0, out.data());
                // The hash so far goes in as the start of the next one, so the result depends on
                // every frame and on their order. The call on an empty range above gives the
                // starting value.
                hash = test::fnv1a(out.data(), out.size() * sizeof(uint32_t), hash);
            }
            zarn_destroy(engine);
            return hash;
        }());
    };
    const auto first = run(12345);
    const auto again = run(12345);
    const auto other = run(54321);
    ASSERT_TRUE(first && again && other);
    EXPECT_EQ(*first, *again);
    EXPECT_NE(*first, *other);
}

// The workers pointer is null while the engine runs on one thread, and going back to one thread
// must make it null again. Both limits, 1 and 64, are accepted, while 0 and 65 just outside them
// are refused.
TEST(ZarnApi, SetThreadsTakesOneToSixtyFour) {
    EngineHandle engine(zarn_create(40, 30, 7));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->workers, nullptr) << "one thread by default";
    EXPECT_EQ(zarn_set_threads(nullptr, 2), ZARN_INVALID_ARGUMENT);
    for (const int32_t refused : {0, -1, 65}) {
        EXPECT_EQ(zarn_set_threads(engine.get(), refused), ZARN_INVALID_ARGUMENT) << refused;
    }
    EXPECT_EQ(zarn_set_threads(engine.get(), 1), 0);
    EXPECT_EQ(engine->workers, nullptr);
    EXPECT_EQ(zarn_set_threads(engine.get(), 64), 0);
    EXPECT_EQ(worker_pool_threads(engine->workers), 64);
    EXPECT_EQ(zarn_set_threads(engine.get(), 2), 0);
    EXPECT_EQ(worker_pool_threads(engine->workers), 2);
    zarn_result result = ZARN_OK;
    {
        test::FailAllocAfter guard(0);
        result = zarn_set_threads(engine.get(), 4);
    }
    EXPECT_EQ(result, ZARN_NO_THREADS);
    // The failed change must not cost the engine its old pool: it asked for 4, got none and still
    // has 2.
    EXPECT_EQ(worker_pool_threads(engine->workers), 2) << "the threads it had";
    EXPECT_EQ(zarn_set_threads(engine.get(), 1), 0);
    EXPECT_EQ(engine->workers, nullptr);
    // The engine is left with three threads on purpose, so the handle's destruction at the end of
    // the test has a pool to stop.
    EXPECT_EQ(zarn_set_threads(engine.get(), 3), 0) << "and zarn_destroy stops them";
}

// Frames do not depend on the threads: a run on one thread and runs that
// change the thread count as they go (through resizes, forced modes and the
// flash) give the same frames.
TEST(ZarnApi, FramesAreTheSameOnAnyNumberOfThreads) {
    // The argument gives the thread count for each stretch of 100 frames. It needs four entries,
    // because f / 100 runs from 0 to 3 over the 400 frames.
    auto run = [](std::vector<int32_t> threads_by_hundred) {
        return std::optional<uint64_t>([threads_by_hundred] {
            zarn_engine* engine = zarn_create(83, 61, 99);
            test::MusicSignal music;
            // Sized for the larger of the two frames, 120 * 90 = 10,800 pixels. Before the resize
            // a frame fills just 83 * 61 = 5,063 of them, and only that part goes into the hash.
            std::vector<uint32_t> out(120 * 90);
            uint64_t hash = test::fnv1a(nullptr, 0);
            for (int32_t f = 0; f < 400; ++f) {
                if (f % 100 == 0) {
                    zarn_set_threads(engine, threads_by_hundred[static_cast<std::size_t>(f / 100)]);
                }
                // The resize falls inside the third stretch, so in the changing run it happens
                // while two threads are set.
                if (f == 250) {
                    zarn_resize(engine, 120, 90);
                }
                const int32_t pixels = f < 250 ? 83 * 61 : 120 * 90;
                // Asks for a mode once every 41 frames: frame 3 asks for mode 1, frame 44 for mode
                // 2, and so on to frame 372 for mode 10. The other frames pass 0.
                zarn_render(engine, music.frame(f), 2, 512, f % 41 == 3 ? 1 + (f / 41) % 10 : 0, out.data());
                hash = test::fnv1a(out.data(), static_cast<std::size_t>(pixels) * sizeof(uint32_t), hash);
            }
            zarn_destroy(engine);
            return hash;
        }());
    };
    const auto alone = run({1, 1, 1, 1});
    const auto two = run({2, 2, 2, 2});
    // Goes from three threads down to one, up to two and on to 64, so the count both falls and
    // rises while the engine keeps its state.
    const auto changing = run({3, 1, 2, 64});
    ASSERT_TRUE(alone && two && changing);
    EXPECT_EQ(*two, *alone);
    EXPECT_EQ(*changing, *alone);
}

// Every refusal draws nothing and touches no byte of the image. Pitches are
// whole pixels: a row must start on a pixel, which also keeps every 32-bit
// write aligned.
TEST(ZarnApiStrided, RefusesBadArgumentsAndDrawsNothing) {
    constexpr int32_t kWidth = 20;
    constexpr int32_t kHeight = 10;
    constexpr int32_t kRow = kWidth * 4;
    EngineHandle engine(zarn_create(kWidth, kHeight, 7));
    ASSERT_NE(engine, nullptr);
    // Room for the widest pitch used, 80 + 64 = 144 bytes over 10 rows, plus one pixel. The extra
    // pixel keeps the pointer that is shifted by one byte inside the buffer even at that pitch.
    std::vector<uint32_t> image((kRow + 64) / 4 * kHeight + 1, kSentinel);
    void* aligned = image.data();
    void* misaligned = reinterpret_cast<uint8_t*>(image.data()) + 1;
    struct Case {
        const char* what;
        zarn_engine* engine;
        void* out;
        int32_t pitch;
        int32_t forced_mode;
    };
    // Each row has one thing wrong and the rest valid, so a refusal can be traced to a single
    // rule. The one-byte shift is tried with a tight and a padded pitch, since a larger pitch does
    // not make the image aligned.
    const Case cases[] = {
        {"null engine", nullptr, aligned, kRow, 0},
        {"null image", engine.get(), nullptr, kRow, 0},
        {"forced mode below 0", engine.get(), aligned, kRow, -1},
        {"forced mode past the limit", engine.get(), aligned, kRow, ZARN_FORCED_MODE_LIMIT + 1},
        {"pitch one pixel short", engine.get(), aligned, kRow - 4, 0},
        {"pitch zero", engine.get(), aligned, 0, 0},
        {"pitch negative (bottom-up)", engine.get(), aligned, -kRow, 0},
        {"pitch not whole pixels", engine.get(), aligned, kRow + 3, 0},
        {"pitch half a pixel over", engine.get(), aligned, kRow + 2, 0},
        {"image not 4-byte aligned", engine.get(), misaligned, kRow, 0},
        {"image not 4-byte aligned, padded pitch", engine.get(), misaligned, kRow + 64, 0},
    };
    test::MusicSignal music;
    for (const Case& c : cases) {
        EXPECT_EQ(zarn_render_strided(c.engine, music.frame(0), 2, 512, c.forced_mode, c.out, c.pitch),
                  ZARN_INVALID_ARGUMENT)
            << c.what;
    }
    EXPECT_EQ(std::count(image.begin(), image.end(), kSentinel), static_cast<std::ptrdiff_t>(image.size()));
    EXPECT_EQ(engine->engine->frame_counter, 0u) << "a refused call draws nothing";

    // The pitch is measured against the size of now, not the size of creation.
    ASSERT_EQ(zarn_resize(engine.get(), kWidth + 1, kHeight), ZARN_OK);
    // The width is now 21 pixels, so a row needs 84 bytes. The 80 that fitted before is one pixel
    // short, and kRow + 4 is exactly enough.
    EXPECT_EQ(zarn_render_strided(engine.get(), nullptr, 0, 0, 0, aligned, kRow), ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_render_strided(engine.get(), nullptr, 0, 0, 0, aligned, kRow + 4), ZARN_OK);
}

// A strided run gives the frames a packed run gives, through resizes, forced
// modes and worker threads, and writes no byte between the rows. Each run is
// a run of its own.
TEST(ZarnApiStrided, GivesTheFramesOfRenderAndLeavesTheGapsAlone) {
    // One setting of the comparison. A negative extra_pitch selects zarn_render, and zero selects
    // the strided call with rows that touch.
    struct Run {
        int32_t extra_pitch; // bytes past width * 4; negative: zarn_render itself
        int32_t threads;
    };
    // Gives one hash for a whole run, or a marker when it stops early: 1 for a refused render and
    // 0 for a write between the rows. The caller checks for the markers first, so such a failure
    // is not reported as a mere difference in frames.
    auto run = [](Run r) {
        return std::optional<uint64_t>([r] {
            zarn_engine* engine = zarn_create(61, 47, 5);
            zarn_set_threads(engine, r.threads);
            test::MusicSignal music;
            uint64_t hash = test::fnv1a(nullptr, 0);
            for (int32_t f = 0; f < 240; ++f) {
                if (f == 150) {
                    zarn_resize(engine, 80, 33);
                }
                const int32_t width = f < 150 ? 61 : 80;
                const int32_t height = f < 150 ? 47 : 33;
                // Frame 5 asks for mode 1 and frame 42 for mode 2, at the same frames in each run,
                // so the requests are no source of difference.
                const int32_t forced = f % 37 == 5 ? 1 + (f / 37) % ZARN_FORCED_MODE_LIMIT : 0;
                // The extra bytes are turned into whole pixels: 64 bytes are 16 pixels, so a row
                // 61 wide takes 77 pixels or 308 bytes. The negative marker counts as no extra at
                // all.
                const int32_t pitch_pixels = width + std::max(r.extra_pitch, 0) / 4;
                // A new image full of the sentinel for each frame, so a write into the gaps shows
                // in the very frame that made it.
                std::vector<uint32_t> image(static_cast<std::size_t>(pitch_pixels) * height, kSentinel);
                const zarn_result result =
                    r.extra_pitch < 0 ? zarn_render(engine, music.frame(f), 2, 512, forced, image.data())
                                      : zarn_render_strided(engine, music.frame(f), 2, 512, forced,
                                                            image.data(), pitch_pixels * 4);
                if (result != ZARN_OK) {
                    return uint64_t{1};
                }
                for (int32_t y = 0; y < height; ++y) {
                    const uint32_t* row = image.data() + static_cast<std::ptrdiff_t>(y) * pitch_pixels;
                    if (std::any_of(row + width, row + pitch_pixels,
                                    [](uint32_t p) { return p != kSentinel; })) {
                        return uint64_t{0};
                    }
                    // Only the visible part of the row is hashed. The padding stays out, which
                    // lets runs with different pitches end in the same number.
                    hash = test::fnv1a(row, static_cast<std::size_t>(width) * sizeof(uint32_t), hash);
                }
            }
            zarn_destroy(engine);
            return hash;
        }());
    };
    const auto packed = run({-1, 1});
    ASSERT_TRUE(packed);
    // Covers touching rows, a gap of one pixel, a gap of 16 pixels, and that same wide gap with
    // three threads drawing.
    for (const Run r : {Run{0, 1}, Run{4, 1}, Run{64, 1}, Run{64, 3}}) {
        SCOPED_TRACE("pitch width*4+" + std::to_string(r.extra_pitch) + ", threads " +
                     std::to_string(r.threads));
        const auto strided = run(r);
        ASSERT_TRUE(strided);
        EXPECT_NE(*strided, 1u) << "a render was refused";
        EXPECT_NE(*strided, 0u) << "a byte between rows was written";
        EXPECT_EQ(*strided, *packed);
    }
}

// One published entry as zarn_param_info should report it. The numbers are doubles, as in the API,
// even for whole-number and on/off parameters.
struct ExpectedParam {
    const char* name; // null for an empty entry
    int32_t kind;
    int32_t writable;
    double value, minimum, maximum, step;
};

struct ExpectedGroup {
    const char* name;
    std::vector<ExpectedParam> entries;
};

// The published list of a new engine: the "Sound" group first, then the
// registered effects' groups from the last registered to the first.
const std::vector<ExpectedGroup>& expected_groups() {
    // The kinds are written out as plain numbers, so the test holds the API to the values
    // themselves.
    constexpr int32_t Int = 0;
    constexpr int32_t Float = 1;
    constexpr int32_t Bool = 2;
    // The step is stored as a float, and 0.01f widened to double is not the double 0.01. The
    // expected value takes the same route, because the comparison below is exact.
    const double hundredth = static_cast<double>(0.01f);
    const ExpectedParam feedback{nullptr, Float, 0, 0.5, 0.0, 1.0, hundredth};
    // The feedback entries differ in nothing but their names: read-only floats that start at 0.5
    // in a range of 0 to 1.
    auto fb = [&](const char* name) {
        ExpectedParam p = feedback;
        p.name = name;
        return p;
    };
    // Empty entries keep their place in the group. They count towards its size and shift the index
    // of the entries after them, so they must be listed here too.
    const ExpectedParam empty{nullptr, 0, 0, 0, 0, 0, 0};
    static const std::vector<ExpectedGroup> groups = {
        {"Sound",
         {{"Big Zarn Speed Limit", Int, 1, 10, 0, 100, 1},
          {"Big Zarn Factor", Int, 1, 10, 0, 100, 1},
          empty,
          fb("Sound Volume"),
          fb("Sound Acceleration"),
          fb("Sound Speed"),
          empty,
          fb("Zarn Limit"),
          fb("Zarn Power"),
          fb("Zarn Detection"),
          fb("Big Zarn Detection")}},
        {"Bright Flash",
         {{"Screen Brightness", Float, 1, 100, 0, 300, 1},
          {"Flash Intensity", Float, 1, 70, 0, 200, 1},
          empty,
          fb("Factor"),
          empty}},
        {"Particule System",
         // The engine's record says 1 .. 3; the engine itself gives it 0 .. 8.
         {{"FX Mode", Int, 1, 0, 0, 8, 1},
          {"Max Number of Particules", Int, 1, 512, 0, 4096, 64},
          empty,
          {"Fireworks Largest Bombs", Int, 1, 99, 0, 100, 1},
          {"Fireworks Smallest Bombs", Int, 1, 80, 0, 100, 1},
          empty,
          fb("Number of Particules (% of Max)")}},
        {"3D Tentacles", {{"Enabled", Bool, 1, 1, 0, 1, 1}}},
        {"Zoom Filter", {{"Enabled", Bool, 1, 1, 0, 1, 1}}},
    };
    return groups;
}

TEST(ZarnApiParams, ListsEveryGroupAndEntryOfANewEngine) {
    EngineHandle engine(zarn_create(32, 24, 3));
    ASSERT_NE(engine, nullptr);
    const auto& groups = expected_groups();
    // Fatal on purpose, as are the name and entry counts below: the loops index the expected list
    // and the engine's list together, and a mismatch would make each later line fail for the wrong
    // reason.
    ASSERT_EQ(zarn_param_group_count(engine.get()), static_cast<int32_t>(groups.size()));
    for (int32_t g = 0; g < static_cast<int32_t>(groups.size()); ++g) {
        const ExpectedGroup& group = groups[g];
        ASSERT_STREQ(zarn_param_group_name(engine.get(), g), group.name);
        ASSERT_EQ(zarn_param_count(engine.get(), g), static_cast<int32_t>(group.entries.size()))
            << group.name;
        for (int32_t i = 0; i < static_cast<int32_t>(group.entries.size()); ++i) {
            const ExpectedParam& e = group.entries[i];
            SCOPED_TRACE(std::string(group.name) + " entry " + std::to_string(i));
            zarn_param_info info{};
            // An empty entry has a valid index but nothing to report, which is answered with
            // ZARN_NOT_FOUND and not as a bad argument.
            if (e.name == nullptr) {
                EXPECT_EQ(zarn_param_get(engine.get(), g, i, &info), ZARN_NOT_FOUND);
                continue;
            }
            ASSERT_EQ(zarn_param_get(engine.get(), g, i, &info), 0);
            EXPECT_STREQ(info.name, e.name);
            EXPECT_EQ(info.kind, e.kind);
            EXPECT_EQ(info.writable, e.writable);
            EXPECT_EQ(info.value, e.value);
            EXPECT_EQ(info.minimum, e.minimum);
            EXPECT_EQ(info.maximum, e.maximum);
            EXPECT_EQ(info.step, e.step);
        }
    }
}

TEST(ZarnApiParams, OutOfRangeQueries) {
    EngineHandle engine(zarn_create(32, 24, 3));
    ASSERT_NE(engine, nullptr);
    const int32_t count = zarn_param_group_count(engine.get());
    const char* const untouched = "untouched";
    // Filled with values that no real entry has, so the checks at the end can tell whether any
    // refused call wrote to it.
    zarn_param_info info{untouched, -1, -1, 0, 0, 0, 0};
    // The count itself is the first index past the end, and the largest int catches a check that
    // adds to the index before comparing.
    for (const int32_t group : {-1, count, std::numeric_limits<int32_t>::max()}) {
        EXPECT_EQ(zarn_param_group_name(engine.get(), group), nullptr);
        EXPECT_EQ(zarn_param_count(engine.get(), group), 0);
        EXPECT_EQ(zarn_param_get(engine.get(), group, 0, &info), ZARN_INVALID_ARGUMENT);
    }
    EXPECT_EQ(zarn_param_get(engine.get(), 0, -1, &info), ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_param_get(engine.get(), 0, zarn_param_count(engine.get(), 0), &info),
              ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_param_get(engine.get(), 0, 2, &info), ZARN_NOT_FOUND) << "Sound's first empty entry";
    EXPECT_EQ(zarn_param_get(engine.get(), 0, 0, nullptr), ZARN_INVALID_ARGUMENT);
    EXPECT_EQ(zarn_param_group_count(nullptr), 0);
    EXPECT_EQ(zarn_param_group_name(nullptr, 0), nullptr);
    EXPECT_EQ(zarn_param_count(nullptr, 0), 0);
    EXPECT_EQ(zarn_param_get(nullptr, 0, 0, &info), ZARN_INVALID_ARGUMENT);
    // Compares the pointers and not the text, so even a name with the same letters stored anew
    // would fail.
    EXPECT_EQ(info.name, untouched) << "a refused call leaves *info alone";
    EXPECT_EQ(info.kind, -1);
}

// The value as published now, found by group and parameter name.
double published_value(const zarn_engine* engine, const char* group_name, const char* name) {
    for (int32_t g = 0; g < zarn_param_group_count(engine); ++g) {
        if (std::strcmp(zarn_param_group_name(engine, g), group_name) != 0) {
            continue;
        }
        for (int32_t i = 0; i < zarn_param_count(engine, g); ++i) {
            zarn_param_info info{};
            if (zarn_param_get(engine, g, i, &info) == 0 && std::strcmp(info.name, name) == 0) {
                return info.value;
            }
        }
    }
    ADD_FAILURE() << group_name << " / " << name << " is not published";
    return std::nan("");
}

// A writable parameter takes the values of its published range, converted
// to its kind, and refuses the rest, storing nothing.
TEST(ZarnApiParams, SetTakesThePublishedRangeAndRefusesTheRest) {
    // The rows below run in order on this one engine. What a refused row expects to find stored is
    // therefore the value left by the last accepted row for the same parameter.
    EngineHandle engine(zarn_create(32, 24, 3));
    ASSERT_NE(engine, nullptr);
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr zarn_result refused = ZARN_INVALID_ARGUMENT;
    struct Case {
        const char* group;
        const char* name;
        double value;
        zarn_result result;
        double stored; // the value published afterwards
    };
    // The range is checked on the number as given, before it is converted: -0.5 would truncate to
    // a valid 0 and is refused all the same. For a float parameter 0.1 reads back as 0.1f widened
    // to double, while 150.25 is exact. For an on/off parameter any value in range other than 0
    // turns it on, so 0.25 reads back as 1.
    const Case cases[] = {
        {"Sound", "Big Zarn Factor", 42.9, ZARN_OK, 42}, // truncated toward zero
        {"Sound", "Big Zarn Factor", 0, ZARN_OK, 0},
        {"Sound", "Big Zarn Factor", 100, ZARN_OK, 100},
        {"Sound", "Big Zarn Factor", 100.5, refused, 100}, // it would truncate to 100, but is beyond
        {"Sound", "Big Zarn Factor", -0.5, refused, 100},
        {"Sound", "Big Zarn Factor", 1e12, refused, 100},
        {"Sound", "Big Zarn Factor", kNaN, refused, 100},
        {"Bright Flash", "Screen Brightness", 150.25, ZARN_OK, 150.25},
        {"Bright Flash", "Screen Brightness", 300, ZARN_OK, 300},
        {"Bright Flash", "Screen Brightness", 300.001, refused, 300},
        {"Bright Flash", "Flash Intensity", 0.1, ZARN_OK, static_cast<double>(0.1f)},
        {"Bright Flash", "Flash Intensity", 999, refused, static_cast<double>(0.1f)},
        {"Bright Flash", "Flash Intensity", -kInfinity, refused, static_cast<double>(0.1f)},
        {"Particule System", "FX Mode", 0, ZARN_OK, 0}, // the engine's own start
        {"Particule System", "FX Mode", 8, ZARN_OK, 8}, // the engine's largest draw: no bursts
        {"Particule System", "FX Mode", 9, refused, 8},
        {"Particule System", "FX Mode", -1, refused, 8},
        {"Particule System", "Max Number of Particules", 4096, ZARN_OK, 4096},
        {"Particule System", "Max Number of Particules", 4097, refused, 4096},
        {"3D Tentacles", "Enabled", 0, ZARN_OK, 0},
        {"3D Tentacles", "Enabled", 0.25, ZARN_OK, 1},
        {"3D Tentacles", "Enabled", 2, refused, 1},
        {"Zoom Filter", "Enabled", -1, refused, 1},
        {"Zoom Filter", "Enabled", kNaN, refused, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " / " + c.name + " = " + std::to_string(c.value));
        EXPECT_EQ(zarn_param_set(engine.get(), c.group, c.name, c.value), c.result);
        // Read back after refusals too, which shows that a refused value was not stored, clamped
        // or partly converted.
        EXPECT_EQ(published_value(engine.get(), c.group, c.name), c.stored);
    }
    // The group name picks between the two parameters called "Enabled".
    ASSERT_EQ(zarn_param_set(engine.get(), "3D Tentacles", "Enabled", 1), 0);
    ASSERT_EQ(zarn_param_set(engine.get(), "Zoom Filter", "Enabled", 0), 0);
    EXPECT_EQ(published_value(engine.get(), "3D Tentacles", "Enabled"), 1);
    EXPECT_EQ(published_value(engine.get(), "Zoom Filter", "Enabled"), 0);
}

// The published range holds every value a writable parameter takes, the
// engine's own changes included: FX Mode starts at 0 and moves on beats.
TEST(ZarnApiParams, WritableValuesStayInTheirPublishedRange) {
    EngineHandle engine(zarn_create(64, 48, 3));
    ASSERT_NE(engine, nullptr);
    test::MusicSignal music;
    std::vector<uint32_t> frame(64 * 48);
    std::set<double> fx_modes;
    // 6,000 frames are 100 seconds of the test music, or 200 beats, which gives the engine many
    // chances to change its parameters by itself.
    for (int32_t i = 0; i < 6000; ++i) {
        ASSERT_EQ(zarn_render(engine.get(), music.frame(i), 2, 512, 0, frame.data()), ZARN_OK);
        for (int32_t g = 0; g < zarn_param_group_count(engine.get()); ++g) {
            for (int32_t p = 0; p < zarn_param_count(engine.get(), g); ++p) {
                zarn_param_info info{};
                // Skips empty entries, for which the get fails, and read-only ones. The result is
                // tested before info.writable is looked at.
                if (zarn_param_get(engine.get(), g, p, &info) != ZARN_OK || info.writable == 0) {
                    continue;
                }
                // Written as a condition that must hold, so a NaN fails too: both comparisons are
                // false for it.
                ASSERT_TRUE(info.value >= info.minimum && info.value <= info.maximum)
                    << "frame " << i << ": " << info.name << " is " << info.value << ", published as "
                    << info.minimum << " .. " << info.maximum;
                if (std::strcmp(info.name, "FX Mode") == 0) {
                    fx_modes.insert(info.value);
                }
            }
        }
    }
    // Guards the test itself. If FX Mode had stayed at one value, the range check above would have
    // passed without testing much.
    EXPECT_GE(fx_modes.size(), 3u) << "the engine hardly moved FX Mode: the check proves little";
}

TEST(ZarnApiParams, SetRefusesReadOnlyAndUnknownNames) {
    EngineHandle engine(zarn_create(32, 24, 3));
    ASSERT_NE(engine, nullptr);
    struct Case {
        const char* group;
        const char* name;
        zarn_result expected;
    };
    // The rows keep three answers apart: a parameter that exists but may not be written, a pair of
    // names that matches nothing, and a null name. An empty string is an ordinary name that is not
    // found, and both names must match to the letter.
    const Case cases[] = {
        {"Sound", "Sound Volume", ZARN_READ_ONLY}, // feedback values are read-only
        {"Bright Flash", "Factor", ZARN_READ_ONLY},
        {"Particule System", "Number of Particules (% of Max)", ZARN_READ_ONLY},
        {"Sound", "Enabled", ZARN_NOT_FOUND},       // exists, but in another group
        {"Zoom Filter", "enabled", ZARN_NOT_FOUND}, // names are exact
        {"Zoom", "Enabled", ZARN_NOT_FOUND},
        {"", "", ZARN_NOT_FOUND},
        {nullptr, "Enabled", ZARN_INVALID_ARGUMENT},
        {"Zoom Filter", nullptr, ZARN_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zarn_param_set(engine.get(), c.group, c.name, 0.0), c.expected)
            << (c.group ? c.group : "(null)") << " / " << (c.name ? c.name : "(null)");
    }
    // The refused calls tried to store 0.0, so a value still at 0.5 shows that they stored
    // nothing.
    EXPECT_EQ(published_value(engine.get(), "Sound", "Sound Volume"), 0.5);
    EXPECT_EQ(published_value(engine.get(), "Bright Flash", "Factor"), 0.5);
    EXPECT_EQ(zarn_param_set(nullptr, "Zoom Filter", "Enabled", 0.0), ZARN_INVALID_ARGUMENT);
}

// The owner hears of every stored value through its listener, and of nothing
// that was refused.
Param* heard_param = nullptr;
// The listener receives only the parameter, so what it heard is kept at file scope for the test to
// read.
int32_t heard_value = 0;
int heard_count = 0;
void count_change(Param* param) {
    heard_param = param;
    // Copies the value at the moment of the call. Read later, it could not show whether the new
    // value was stored before or after the listener ran. The integer member is the right one
    // because the parameter that is set is a whole number.
    heard_value = param->value.i;
    ++heard_count;
}

TEST(ZarnApiParams, SetTellsTheOwner) {
    EngineHandle engine(zarn_create(32, 24, 3));
    ASSERT_NE(engine, nullptr);
    // The positions match the published list, where entry 2 is empty and still counts. The names
    // are asserted before the listeners are attached, so a changed order stops the test here.
    Param* factor = engine->engine->audio.param_group.entries[1];
    Param* volume = engine->engine->audio.param_group.entries[3];
    ASSERT_STREQ(factor->name, "Big Zarn Factor");
    ASSERT_STREQ(volume->name, "Sound Volume");
    factor->on_change = count_change;
    // The read-only parameter gets the listener as well. Without it, the unchanged count after the
    // refused call would prove nothing.
    volume->on_change = count_change;

    ASSERT_EQ(zarn_param_set(engine.get(), "Sound", "Big Zarn Factor", 33), 0);
    EXPECT_EQ(heard_count, 1);
    EXPECT_EQ(heard_param, factor);
    EXPECT_EQ(heard_value, 33) << "stored before the owner is told";

    EXPECT_EQ(zarn_param_set(engine.get(), "Sound", "Sound Volume", 0.9), ZARN_READ_ONLY);
    EXPECT_EQ(heard_count, 1);
}

// A look lends each frame its own settings and writes no parameter. Every
// writable parameter reads through zarn_param_get, in the middle of every
// frame (as the particle system publishes its fill, before it draws), as it
// did before the frame: as the person set it, or as the engine made it or
// itself moved it (it picks a new "FX Mode" on some zarns, and nothing else).
// Meanwhile the sparks live as the look has them, or as the person set them.
struct Writable {
    std::vector<double> values; // of every writable parameter, in the published order
    std::size_t fx_mode = 0;    // where "FX Mode" is among them
};

Writable writable_values(const zarn_engine* engine) {
    Writable writable;
    for (int32_t g = 0; g < zarn_param_group_count(engine); ++g) {
        for (int32_t i = 0; i < zarn_param_count(engine, g); ++i) {
            zarn_param_info info{};
            if (zarn_param_get(engine, g, i, &info) != ZARN_OK || info.writable == 0) {
                continue;
            }
            if (std::strcmp(info.name, "FX Mode") == 0) {
                writable.fx_mode = writable.values.size();
            }
            writable.values.push_back(info.value);
        }
    }
    return writable;
}

struct Setting {
    const char* group;
    const char* name;
    double value;
};

struct MidFrame {
    const zarn_engine* engine;
    std::vector<double> seen;
    int heard;
};

// The run the listener below reports to: a listener is a plain routine with
// the parameter as its only argument.
MidFrame* mid_frame_seen = nullptr;

void read_mid_frame(Param*) {
    MidFrame* mid = mid_frame_seen;
    mid->seen = writable_values(mid->engine).values;
    ++mid->heard;
}

TEST(ZarnApiLooks, ALookWritesNoParameter) {
    struct Case {
        const char* what;
        std::vector<Setting> set;
        float smallest_bombs; // what the sparks live by
    };
    const auto looks_own = static_cast<float>(look_find(ZARN_DEFAULT_LOOK)->smallest_bombs);
    const Case cases[] = {
        {"nothing set", {}, looks_own},
        {"the person's",
         {{"Bright Flash", "Screen Brightness", 80.0},
          {"Particule System", "Max Number of Particules", 1024.0},
          {"Particule System", "Fireworks Smallest Bombs", 10.0}},
         10.0f},
    };
    for (const Case& c : cases) {
        EngineHandle engine(zarn_create(96, 72, 4));
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(zarn_set_look(engine.get(), ZARN_DEFAULT_LOOK), ZARN_OK);
        for (const Setting& setting : c.set) {
            ASSERT_EQ(zarn_param_set(engine.get(), setting.group, setting.name, setting.value), ZARN_OK);
        }
        ASSERT_NE(published_value(engine.get(), "Particule System", "Fireworks Smallest Bombs"), looks_own)
            << "the look's sparks would live as the engine's: the check proves little";
        ParticleState& particles = engine->engine->effects.get<ParticlesEffect>();
        MidFrame mid{engine.get(), {}, 0};
        mid_frame_seen = &mid;
        particles.fill_param.on_change = read_mid_frame;

        const Writable first = writable_values(engine.get());
        test::MusicSignal music;
        std::vector<uint32_t> out(96 * 72);
        std::set<double> kinds;
        for (int32_t i = 0; i < 1200; ++i) {
            const std::vector<double> before = writable_values(engine.get()).values;
            ASSERT_EQ(zarn_render(engine.get(), music.frame(i), 2, 512, 0, out.data()), ZARN_OK);
            ASSERT_EQ(mid.heard, i + 1);
            ASSERT_EQ(mid.seen, before) << c.what << ", frame " << i;
            ASSERT_FLOAT_EQ(particles.fade_scale, 1.0f - c.smallest_bombs / 100.0f)
                << c.what << ", frame " << i;
            std::vector<double> after = writable_values(engine.get()).values;
            kinds.insert(after[first.fx_mode]);
            after[first.fx_mode] = first.values[first.fx_mode];
            ASSERT_EQ(after, first.values) << c.what << ", frame " << i;
        }
        // The engine's own picks, 0 to 8, show as it made them: not as the
        // kinds 0 to 2 the look lends the particle system in their place.
        EXPECT_GT(kinds.size(), 2u) << c.what;
        EXPECT_GE(*kinds.rbegin(), 3.0) << c.what;
    }
}

} // namespace
} // namespace zarn
