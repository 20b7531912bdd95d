// The frame clock of zarn.h: which samples make which frame, and when it is
// shown. Every face draws its frames by these four functions, so the same audio
// gives the same frames in the command, the element, the page and any embedder.
#include <zarn/zarn.h>

#include <cstdint>
#include <limits>

namespace {

using Wide = unsigned __int128;

constexpr int64_t kNoResult = -1;
constexpr uint64_t kNanosecondsPerSecond = 1000000000u;

bool fraction_ok(int32_t numerator, int32_t denominator) noexcept {
    return numerator >= 1 && denominator >= 1;
}

// The operands are below 2^63 and 2^62 (a 31-bit rate times a 31-bit
// denominator, or 10^9 times one), so the product fits in 128 bits and the
// quotient is exact; only a quotient beyond the int64 range has no answer.
int64_t narrow(Wide quotient) noexcept {
    return quotient > static_cast<Wide>(std::numeric_limits<int64_t>::max()) ? kNoResult
                                                                             : static_cast<int64_t>(quotient);
}

int64_t scale_floor(int64_t value, uint64_t multiplier, uint64_t divisor) noexcept {
    return narrow(static_cast<Wide>(value) * multiplier / divisor);
}

int64_t scale_ceil(int64_t value, uint64_t multiplier, uint64_t divisor) noexcept {
    return narrow((static_cast<Wide>(value) * multiplier + (divisor - 1)) / divisor);
}

uint64_t product(int32_t a, int32_t b) noexcept {
    return static_cast<uint64_t>(a) * static_cast<uint64_t>(b);
}

} // namespace

extern "C" {

int64_t zarn_frame_first_sample(int32_t rate, int32_t fps_num, int32_t fps_den, int64_t index) noexcept {
    if (rate < 1 || !fraction_ok(fps_num, fps_den) || index < 0) {
        return kNoResult;
    }
    return scale_floor(index, product(rate, fps_den), static_cast<uint64_t>(fps_num));
}

int64_t zarn_frame_count(int32_t rate, int32_t fps_num, int32_t fps_den, int64_t sample_count) noexcept {
    if (rate < 1 || !fraction_ok(fps_num, fps_den) || sample_count < 0) {
        return kNoResult;
    }
    return scale_ceil(sample_count, static_cast<uint64_t>(fps_num), product(rate, fps_den));
}

int64_t zarn_frame_time_ns(int32_t fps_num, int32_t fps_den, int64_t index) noexcept {
    if (!fraction_ok(fps_num, fps_den) || index < 0) {
        return kNoResult;
    }
    return scale_floor(index, kNanosecondsPerSecond * static_cast<uint64_t>(fps_den),
                       static_cast<uint64_t>(fps_num));
}

int64_t zarn_frame_at_time_ns(int32_t fps_num, int32_t fps_den, int64_t time_ns) noexcept {
    if (!fraction_ok(fps_num, fps_den) || time_ns < 0) {
        return kNoResult;
    }
    return scale_floor(time_ns, static_cast<uint64_t>(fps_num),
                       kNanosecondsPerSecond * static_cast<uint64_t>(fps_den));
}

} // extern "C"
