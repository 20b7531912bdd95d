// A long run of the built plug-in module, loaded with dlopen and driven as a
// host drives it: frames at small sizes that change now and then, music and
// hostile audio (NaN, infinities, denormals, huge values, odd channel and
// sample counts), force-mode bursts, and one deinit and re-init half way.
//
// It fails (exit status 1) when a frame is not drawn whole, when the memory
// in use grows after the warm-up, or when deinit does not give back every
// byte the engine took. Usage: zarn_soak [--frames N] [--seed S] [--module PATH]
#include "host/music_signal.hpp"
#include "zarn/kplvis.h"

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMinSide = 16;
constexpr int32_t kMaxWidth = 96;
constexpr int32_t kMaxHeight = 72;
constexpr uint32_t kMaxChannels = 8;
constexpr uint32_t kMaxSamples = 2000;
constexpr uint32_t kUntouched = 0xDEADBEEFu;

// After the warm-up the engine may hold no more than it held then, give or
// take the fractal (its record and two point buffers come and go with the
// layer, their size with the fractal type) and a larger frame size; any block
// kept per frame, per resize or per burst soon goes past these margins.
constexpr int64_t kBlockMargin = 3;
constexpr int64_t kInUseMargin = 2 << 20;
constexpr int64_t kResidentMargin = 16 << 20;

// AddressSanitizer keeps freed memory in quarantine, so under it the resident
// size grows by design; the count of blocks and bytes still holds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentIsJudged = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentIsJudged = false;
#else
constexpr bool kResidentIsJudged = true;
#endif
#else
constexpr bool kResidentIsJudged = true;
#endif

struct Options {
    int64_t frames = 100000;
    uint64_t seed = 20240611;
    const char* module = KPL_ZARN_PATH;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--frames") {
            options.frames = std::strtoll(argv[i + 1], nullptr, 10);
        } else if (flag == "--seed") {
            options.seed = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (flag == "--module") {
            options.module = argv[i + 1];
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && options.frames > 0;
}

// The harness's own choices: a small generator, so a seed replays a run.
class Dice {
  public:
    explicit Dice(uint64_t seed) : state_(seed * 2654435761u + 1) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<uint32_t>(state_ >> 11);
    }
    int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint32_t>(n)); }
    bool one_in(int32_t n) { return below(n) == 0; }

  private:
    uint64_t state_;
};

// What the engine holds: every block it owns comes from operator new, which
// this program replaces (for the loaded module too) to count the blocks and
// bytes alive. malloc's own statistics would not do: its per-thread caches
// keep freed blocks counted as in use.
struct HeapCount {
    int64_t blocks = 0;
    int64_t bytes = 0;

    bool operator==(const HeapCount&) const = default;
};

HeapCount g_heap;

void* counted(void* block) noexcept {
    if (block != nullptr) {
        ++g_heap.blocks;
        g_heap.bytes += static_cast<int64_t>(malloc_usable_size(block));
    }
    return block;
}

void release(void* block) noexcept {
    if (block != nullptr) {
        --g_heap.blocks;
        g_heap.bytes -= static_cast<int64_t>(malloc_usable_size(block));
        std::free(block);
    }
}

void* counted_or_throw(std::size_t size) {
    void* block = counted(std::malloc(size == 0 ? 1 : size));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

int64_t resident_bytes() {
    long pages = 0;
    long resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

enum class Sound { Music, Silence, Hostile, Noise, Clicks, NoBlock, count };

const char* const kSoundNames[] = {"music", "silence", "hostile", "noise", "clicks", "no block"};

// What the host hands over for a stretch of frames. Every buffer is made
// before the run, so the harness itself allocates nothing while it runs.
class Audio {
  public:
    Audio() {
        for (uint32_t c = 0; c < kMaxChannels; ++c) {
            planes_[c].resize(kMaxSamples);
            pointers_[c] = planes_[c].data();
        }
    }

    void choose(Dice& dice) {
        sound_ = static_cast<Sound>(dice.below(static_cast<int32_t>(Sound::count)));
        constexpr uint32_t kCounts[] = {512, 512, 512, 735, 2000, 100, 1, 0};
        block_.sample_count = kCounts[dice.below(static_cast<int32_t>(std::size(kCounts)))];
        block_.channel_count = dice.one_in(3) ? static_cast<uint32_t>(dice.below(kMaxChannels + 1)) : 2;
        block_.channels = dice.one_in(40) ? nullptr : pointers_.data();
        gain_ = 0.1f + static_cast<float>(dice.below(150)) / 100.0f;
    }

    // The block of video frame index, or null for a host with no audio.
    const SampleBlock* block(int64_t index, Dice& dice) {
        if (sound_ == Sound::NoBlock) {
            return nullptr;
        }
        const uint32_t count = std::min(block_.sample_count, kMaxSamples);
        const uint32_t channels = std::min(block_.channel_count, kMaxChannels);
        const bool singing = sound_ == Sound::Music || sound_ == Sound::Hostile;
        const float* const* song = singing ? music_.frame(static_cast<int32_t>(index % (1 << 24))) : nullptr;
        for (uint32_t c = 0; c < channels; ++c) {
            float* plane = planes_[c].data();
            for (uint32_t i = 0; i < count; ++i) {
                plane[i] = sample(song != nullptr ? song[c % 2] : nullptr, i, dice);
            }
        }
        return &block_;
    }

    Sound sound() const { return sound_; }

  private:
    float sample(const float* song, uint32_t i, Dice& dice) const {
        constexpr float kHostile[] = {std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::denorm_min(),
                                      1e30f,
                                      -1e30f,
                                      std::numeric_limits<float>::max(),
                                      -0.0f};
        const bool in_song = song != nullptr && i < static_cast<uint32_t>(zarn::test::MusicSignal::kWindow);
        const float from_song = in_song ? song[i] : 0.0f;
        switch (sound_) {
        case Sound::Music:
            return from_song * gain_;
        case Sound::Hostile:
            return dice.one_in(2) ? kHostile[dice.below(static_cast<int32_t>(std::size(kHostile)))]
                                  : from_song * gain_;
        case Sound::Noise:
            return (static_cast<float>(dice.below(2001)) / 1000.0f - 1.0f) * gain_;
        case Sound::Clicks:
            return i % 97 == 0 ? gain_ : 0.0f;
        default:
            return 0.0f;
        }
    }

    zarn::test::MusicSignal music_;
    std::array<std::vector<float>, kMaxChannels> planes_;
    std::array<const float*, kMaxChannels> pointers_{};
    SampleBlock block_{};
    Sound sound_ = Sound::Music;
    float gain_ = 1.0f;
};

struct Size {
    int32_t width;
    int32_t height;
};

Size choose_size(Dice& dice) {
    if (dice.one_in(20)) {
        // Strips: the filter's and the lines' edge cases.
        const int32_t length = kMinSide + dice.below(kMaxWidth - kMinSide + 1);
        return dice.one_in(2) ? Size{1, length} : Size{length, 1};
    }
    return {kMinSide + dice.below(kMaxWidth - kMinSide + 1),
            kMinSide + dice.below(kMaxHeight - kMinSide + 1)};
}

struct Report {
    int64_t frames = 0;
    int64_t failed_frames = 0;
    int64_t resizes = 0;
    int64_t force_bursts = 0;
    int64_t sound_frames[static_cast<int>(Sound::count)] = {};
    HeapCount baseline;
    int64_t warm_blocks = 0;
    int64_t peak_blocks = 0;
    int64_t warm_in_use = 0;
    int64_t warm_resident = 0;
    int64_t peak_in_use = 0;
    int64_t peak_resident = 0;
    int32_t deinit_leaks = 0;
};

class Soak {
  public:
    Soak(const HostInterface* module, const Options& options)
        : module_(module), options_(options), dice_(options.seed),
          pixels_(static_cast<size_t>(kMaxWidth) * kMaxHeight) {}

    Report run() {
        report_.baseline = g_heap;
        module_->init(0);
        const int64_t half = options_.frames / 2;
        const int64_t warm_up = std::max<int64_t>(options_.frames / 10, 1);
        // Stretches of one size and one sound: up to 3000 frames, and short
        // enough in a short run to see every kind.
        const auto segment_spread = static_cast<int32_t>(std::clamp<int64_t>(options_.frames / 40, 50, 2950));
        int64_t segment_end = 0;
        for (int64_t frame = 0; frame < options_.frames; ++frame) {
            if (frame == segment_end) {
                measure(frame, warm_up);
                start_segment();
                segment_end = frame + 50 + dice_.below(segment_spread);
            }
            if (frame == half) {
                restart();
            }
            if (dice_.one_in(500)) {
                ++report_.force_bursts;
                for (int32_t calls = 1 + dice_.below(12); calls > 0; --calls) {
                    module_->force_mode(0, 0);
                }
            }
            draw(frame);
        }
        measure(options_.frames, warm_up);
        module_->deinit();
        check_nothing_kept();
        return report_;
    }

  private:
    void start_segment() {
        const Size size = choose_size(dice_);
        if (size.width != size_.width || size.height != size_.height) {
            ++report_.resizes;
        }
        size_ = size;
        audio_.choose(dice_);
    }

    void draw(int64_t frame) {
        const size_t count = static_cast<size_t>(size_.width) * size_.height;
        std::fill_n(pixels_.begin(), count, kUntouched);
        const SampleBlock* block = audio_.block(frame, dice_);
        const int32_t drawn = module_->render(pixels_.data(), size_.width, size_.height, block, 0);
        ++report_.frames;
        ++report_.sound_frames[static_cast<int>(audio_.sound())];
        if (drawn != 1 || std::count(pixels_.begin(), pixels_.begin() + count, kUntouched) != 0) {
            ++report_.failed_frames;
        }
    }

    // The memory in use and resident may rise during the warm-up (sizes,
    // fractal types and effects not yet seen); after it they must stay flat.
    void measure(int64_t frame, int64_t warm_up) {
        const int64_t in_use = g_heap.bytes;
        const int64_t resident = resident_bytes();
        if (frame <= warm_up) {
            report_.warm_blocks = std::max(report_.warm_blocks, g_heap.blocks);
            report_.warm_in_use = std::max(report_.warm_in_use, in_use);
            report_.warm_resident = std::max(report_.warm_resident, resident);
        }
        report_.peak_blocks = std::max(report_.peak_blocks, g_heap.blocks);
        report_.peak_in_use = std::max(report_.peak_in_use, in_use);
        report_.peak_resident = std::max(report_.peak_resident, resident);
    }

    // A host that stops and starts the visualiser again: everything the
    // engine took must come back, to the byte.
    void restart() {
        module_->deinit();
        check_nothing_kept();
        module_->init(0);
    }

    void check_nothing_kept() {
        if (!(g_heap == report_.baseline)) {
            ++report_.deinit_leaks;
        }
    }

    const HostInterface* module_;
    Options options_;
    Dice dice_;
    Audio audio_;
    std::vector<uint32_t> pixels_;
    Size size_{0, 0};
    Report report_;
};

bool print_and_judge(const Report& r, double seconds) {
    constexpr double kMiB = 1024.0 * 1024.0;
    std::printf("soak: %lld frames at %dx%d to %dx%d and strips, %lld size changes, %lld force-mode bursts, "
                "%.1f s (%.0f frames/s)\n",
                static_cast<long long>(r.frames), kMinSide, kMinSide, kMaxWidth, kMaxHeight,
                static_cast<long long>(r.resizes), static_cast<long long>(r.force_bursts), seconds,
                static_cast<double>(r.frames) / seconds);
    std::printf("soak: audio frames:");
    for (int s = 0; s < static_cast<int>(Sound::count); ++s) {
        std::printf(" %s %lld", kSoundNames[s], static_cast<long long>(r.sound_frames[s]));
    }
    std::printf("\nsoak: engine heap at most %lld blocks, %.2f MiB in the warm-up and %lld blocks, %.2f MiB "
                "in all; resident at most %.1f MiB in the warm-up and %.1f MiB in all\n",
                static_cast<long long>(r.warm_blocks), static_cast<double>(r.warm_in_use) / kMiB,
                static_cast<long long>(r.peak_blocks), static_cast<double>(r.peak_in_use) / kMiB,
                static_cast<double>(r.warm_resident) / kMiB, static_cast<double>(r.peak_resident) / kMiB);
    bool ok = true;
    if (r.failed_frames != 0) {
        std::printf("soak: FAILED: %lld frames were not drawn whole\n",
                    static_cast<long long>(r.failed_frames));
        ok = false;
    }
    if (r.peak_blocks > r.warm_blocks + kBlockMargin || r.peak_in_use > r.warm_in_use + kInUseMargin ||
        (kResidentIsJudged && r.peak_resident > r.warm_resident + kResidentMargin)) {
        std::printf("soak: FAILED: memory grew after the warm-up\n");
        ok = false;
    }
    if (r.deinit_leaks != 0) {
        std::printf("soak: FAILED: deinit left memory behind\n");
        ok = false;
    }
    return ok;
}

} // namespace

void* operator new(std::size_t size) {
    return counted_or_throw(size);
}
void* operator new[](std::size_t size) {
    return counted_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted(std::malloc(size == 0 ? 1 : size));
}
void operator delete(void* block) noexcept {
    release(block);
}
void operator delete[](void* block) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block);
}

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--frames N] [--seed S] [--module PATH]\n", argv[0]);
        return 2;
    }
    void* library = dlopen(options.module, RTLD_NOW | RTLD_LOCAL);
    auto* entry = library != nullptr
                      ? reinterpret_cast<KplvisGetInterfaceRoutine>(dlsym(library, "KPLVIS_GetInterface"))
                      : nullptr;
    const HostInterface* module = entry != nullptr ? entry(0, 0) : nullptr;
    if (module == nullptr) {
        std::fprintf(stderr, "soak: cannot load %s: %s\n", options.module, dlerror());
        return 1;
    }
    // Warm the output stream up before the first measurement of the heap.
    std::printf("soak: %lld frames through %s, seed %llu\n", static_cast<long long>(options.frames),
                options.module, static_cast<unsigned long long>(options.seed));
    std::fflush(stdout);

    Soak soak(module, options);
    const auto start = std::chrono::steady_clock::now();
    const Report report = soak.run();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const bool ok = print_and_judge(report, elapsed.count());
    dlclose(library);
    return ok ? 0 : 1;
}
