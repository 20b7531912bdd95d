// A guard against strobing. The engine can set a part of the screen swinging
// between bright and dark several times a second (its two working frames
// alternating, a zoom that throws the picture about), and an exposure that
// lifts a dark picture makes those swings larger. The guard watches the light
// of nine windows of the frames as shown, each a quarter of the screen (half
// its width and half its height, on a 3 x 3 grid of places, as a viewer's eye
// would take in a flash), and reports a strobe when one of them swings back
// and forth four times within a second's worth of frames; the look then holds
// the picture dim until the swings have been gone for two seconds' worth.
// Dimmed, the same swings are small changes of light, which do not flash.
#pragma once

#include <array>
#include <cstdint>

namespace zarn {

// The frame is measured in 4 x 4 cells, a sixteenth of it each, row by row;
// a window is 2 x 2 of them.
inline constexpr int32_t kLightCellSide = 4;
inline constexpr int32_t kLightCells = kLightCellSide * kLightCellSide;
inline constexpr int32_t kWindowSide = kLightCellSide - 1;
inline constexpr int32_t kWindows = kWindowSide * kWindowSide;

// Light is luma squared, 0 .. kFullLight: close enough to linear light to
// tell a flash from a small change, and exact in integers.
inline constexpr uint32_t kFullLight = 255u * 255u;
struct CellLight {
    std::array<uint64_t, kLightCells> sum{};
    std::array<uint32_t, kLightCells> count{};
};

struct StrobeGuard {
    static constexpr int32_t kRemembered = 4;
    std::array<uint32_t, kWindows> light{};
    std::array<int32_t, kWindows> direction{}; // of the last large change: 1, -1 or 0
    std::array<std::array<uint32_t, kRemembered>, kWindows> reversals{}; // frame numbers, newest last
    uint32_t frame = 0;
    uint32_t quiet_from = 0; // the first frame without a strobe once one has been seen
    uint32_t brightest = 0;  // the most light of a window in the last two frames
};

// Takes one shown frame's light; returns strobe_guard_holds after it.
bool strobe_guard_add(StrobeGuard& guard, const CellLight& light);

// True while the picture strobes or has strobed within the last two seconds'
// worth of frames.
inline bool strobe_guard_holds(const StrobeGuard& guard) {
    return guard.frame < guard.quiet_from;
}

} // namespace zarn
