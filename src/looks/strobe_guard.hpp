// A guard against strobing. The engine can set a quarter of the screen
// swinging between bright and dark several times a second (its two working
// frames alternating, a zoom that throws the picture about), and an exposure
// that lifts a dark picture makes those swings larger. The guard watches the
// light of each quarter of the frames as shown and reports a strobe when one
// quarter swings back and forth four times within a second's worth of frames;
// the look then dims until the swings have been gone for two seconds' worth.
// Dimmed, the same swings are small changes of light, which do not flash.
#pragma once

#include <array>
#include <cstdint>

namespace zarn {

inline constexpr int32_t kQuarters = 4;

// Light is luma squared, 0 .. 65025: close enough to linear light to tell a
// flash from a small change, and exact in integers.
struct QuarterLight {
    std::array<uint64_t, kQuarters> sum{};
    std::array<uint32_t, kQuarters> count{};
};

struct StrobeGuard {
    static constexpr int32_t kRemembered = 4;
    std::array<uint32_t, kQuarters> light{};
    std::array<int32_t, kQuarters> direction{}; // of the last large change: 1, -1 or 0
    std::array<std::array<uint32_t, kRemembered>, kQuarters> reversals{}; // frame numbers, newest last
    uint32_t frame = 0;
    uint32_t quiet_from = 0; // the first frame without a strobe once one has been seen
    uint32_t brightest = 0;  // the most light of a quarter in the last two frames
    bool started = false;
};

// Takes one shown frame's quarter light; returns strobe_guard_holds after it.
bool strobe_guard_add(StrobeGuard& guard, const QuarterLight& light);

// True while the picture strobes or has strobed within the last two seconds'
// worth of frames.
inline bool strobe_guard_holds(const StrobeGuard& guard) {
    return guard.frame < guard.quiet_from;
}

} // namespace zarn
