// Turning a fuzzer's bytes into what a host or an embedder hands the engine:
// frame sizes, pixel buffers and blocks of audio, hostile ones included.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace zarn::fuzz {

// Stops the run as a finding: the sanitizers report faults themselves, this
// is for results a caller must never see.
#define ZARN_FUZZ_CHECK(condition)                                                                           \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            __builtin_trap();                                                                                \
        }                                                                                                    \
    } while (false)

inline constexpr int32_t kLargestSide = 2048;

struct FrameSize {
    int32_t width;
    int32_t height;

    bool valid() const { return width >= 1 && height >= 1; }
    int64_t pixels() const { return valid() ? static_cast<int64_t>(width) * height : 0; }
};

// Small frames nearly always, where an input runs in well under a
// millisecond; strips one pixel wide or high, sizes no frame can have and any
// pair of small signed numbers now and then; a large frame (up to 2048x2048,
// which takes the sanitizers a good part of a second) about once in 256
// inputs, so the fuzzer still reaches them without spending its time there.
inline FrameSize consume_size(FuzzedDataProvider& in) {
    const auto pick = in.ConsumeIntegral<uint8_t>();
    if (pick == 255) {
        return {in.ConsumeIntegralInRange<int32_t>(1, kLargestSide),
                in.ConsumeIntegralInRange<int32_t>(1, kLargestSide)};
    }
    if (pick >= 248) {
        const int32_t length = in.ConsumeIntegralInRange<int32_t>(1, kLargestSide);
        return in.ConsumeBool() ? FrameSize{1, length} : FrameSize{length, 1};
    }
    if (pick >= 240) {
        constexpr int32_t kBad[] = {0, -1, -2048, std::numeric_limits<int32_t>::min(),
                                    std::numeric_limits<int32_t>::max()};
        const int32_t bad = kBad[in.ConsumeIntegralInRange<size_t>(0, std::size(kBad) - 1)];
        const int32_t good = in.ConsumeIntegralInRange<int32_t>(1, 64);
        return in.ConsumeBool() ? FrameSize{bad, good} : FrameSize{good, bad};
    }
    if (pick >= 232) {
        // Zero and negative sides included.
        return {in.ConsumeIntegral<int16_t>() % 97, in.ConsumeIntegral<int16_t>() % 97};
    }
    return {in.ConsumeIntegralInRange<int32_t>(1, 64), in.ConsumeIntegralInRange<int32_t>(1, 64)};
}

// What one input may draw, so that an input takes milliseconds: a dozen or so
// frames, and pixels above a small frame's worth up to one largest frame.
// About one input in 64 is a long run, with the frames it takes for the
// engine's slower counters (scenes, the settings re-sent every 302 frames).
class PixelBudget {
  public:
    static constexpr int64_t kLargeFrame = 256 * 256;
    static constexpr int64_t kLargePixels = int64_t{kLargestSide} * kLargestSide;
    static constexpr int32_t kFrames = 16;
    static constexpr int32_t kLongRunFrames = 1536;

    // Reads whether this input is a long run.
    void consume_length(FuzzedDataProvider& in) {
        frames_left_ = in.ConsumeIntegral<uint8_t>() < 4 ? kLongRunFrames : kFrames;
    }

    // True when a frame of this many pixels may still be drawn.
    bool allow(int64_t pixels) {
        if (frames_left_ == 0) {
            return false;
        }
        if (pixels > kLargeFrame) {
            if (large_pixels_ + pixels > kLargePixels) {
                return false;
            }
            large_pixels_ += pixels;
        }
        --frames_left_;
        return true;
    }

  private:
    int64_t large_pixels_ = 0;
    int32_t frames_left_ = kFrames;
};

// A host's pixel buffer of exactly width x height pixels, so that the
// sanitizer sees any write past its end.
class PixelBuffer {
  public:
    static constexpr uint32_t kUntouched = 0xA5C3E1F7u;

    uint32_t* prepare(FrameSize size) {
        pixels_.assign(static_cast<size_t>(size.pixels()), kUntouched);
        return pixels_.data();
    }
    bool untouched() const {
        for (uint32_t pixel : pixels_) {
            if (pixel != kUntouched) {
                return false;
            }
        }
        return true;
    }

  private:
    std::vector<uint32_t> pixels_;
};

// Samples no music holds but a broken decoder or a mixer can hand over.
inline constexpr float kHostileSamples[] = {
    std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::denorm_min(),
    -std::numeric_limits<float>::denorm_min(),
    std::numeric_limits<float>::min() / 3.0f,
    std::numeric_limits<float>::max(),
    -std::numeric_limits<float>::max(),
    1e30f,
    -1e30f,
    1.0f,
    -1.0f,
    0.99999f,
    -0.99999f,
    -0.0f,
    0.5f,
};

// A block of audio: up to eight channels of up to 100,000 samples, each plane
// allocated at exactly its sample count so reads past it are caught.
class AudioBlock {
  public:
    static constexpr uint32_t kMaxChannels = 8;
    static constexpr uint32_t kMaxSamples = 100000;

    void consume(FuzzedDataProvider& in) {
        channel_count_ = in.ConsumeIntegralInRange<uint32_t>(0, kMaxChannels);
        sample_count_ = consume_sample_count(in);
        null_channels_ = in.ConsumeIntegralInRange<int32_t>(0, 15) == 0;
        const int32_t pattern = in.ConsumeIntegralInRange<int32_t>(0, 5);
        const float level = in.ConsumeFloatingPointInRange<float>(0.0f, 1.5f);
        const uint32_t period = in.ConsumeIntegralInRange<uint32_t>(1, 700);
        const std::vector<uint8_t> raw = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 2048));
        for (uint32_t c = 0; c < kMaxChannels; ++c) {
            std::vector<float>& plane = planes_[c];
            pointers_[c] = nullptr;
            plane.clear();
            if (c >= channel_count_ || in.ConsumeIntegralInRange<int32_t>(0, 31) == 0) {
                continue; // a channel the host left out
            }
            plane.resize(sample_count_);
            fill(plane, pattern, level, period, raw, c);
            pointers_[c] = plane.data();
        }
    }

    const float* const* channels() const { return null_channels_ ? nullptr : pointers_.data(); }
    uint32_t channel_count() const { return channel_count_; }
    uint32_t sample_count() const { return sample_count_; }

  private:
    static uint32_t consume_sample_count(FuzzedDataProvider& in) {
        switch (in.ConsumeIntegralInRange<int32_t>(0, 3)) {
        case 0:
            return in.ConsumeIntegralInRange<uint32_t>(0, 600);
        case 1:
            return in.ConsumeIntegralInRange<uint32_t>(0, kMaxSamples);
        default:
            return 512;
        }
    }

    static void fill(std::vector<float>& plane, int32_t pattern, float level, uint32_t period,
                     const std::vector<uint8_t>& raw, uint32_t channel) {
        const size_t raw_floats = raw.size() / sizeof(float);
        for (size_t i = 0; i < plane.size(); ++i) {
            const size_t n = i + channel * 7;
            float x = 0.0f;
            switch (pattern) {
            case 0: // floats exactly as the input spells them: NaNs, infinities, denormals
                if (raw_floats != 0) {
                    std::memcpy(&x, raw.data() + (n % raw_floats) * sizeof(float), sizeof(float));
                }
                break;
            case 1:
                x = kHostileSamples[n % std::size(kHostileSamples)];
                break;
            case 2: // loud square wave: beats on every swing
                x = (n / period) % 2 == 0 ? level : -level;
                break;
            case 3: // a tone
                x = level * static_cast<float>(std::sin(static_cast<double>(n) * 6.2831853 / period));
                break;
            case 4: // one loud click in silence
                x = n % period == 0 ? level : 0.0f;
                break;
            default:
                break; // silence
            }
            plane[i] = x;
        }
    }

    uint32_t channel_count_ = 0;
    uint32_t sample_count_ = 0;
    bool null_channels_ = false;
    std::array<std::vector<float>, kMaxChannels> planes_;
    std::array<const float*, kMaxChannels> pointers_{};
};

} // namespace zarn::fuzz
