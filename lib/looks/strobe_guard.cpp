#include "looks/strobe_guard.hpp"

#include <cstddef>

namespace zarn {

namespace {

// A change of a twelfth of full light in one frame is large: a flash is a
// tenth, and a swing often takes a frame or two to get there.
constexpr uint32_t kLargeChange = kFullLight / 12u;
// A second's worth of frames at 30 frames a second, and the hold after a strobe.
constexpr uint32_t kWindow = 30;
constexpr uint32_t kHold = 60;

// The mean light of the window whose top left cell is (row, column).
uint32_t window_light(const CellLight& light, int32_t row, int32_t column) {
    uint64_t sum = 0;
    uint64_t count = 0;
    for (int32_t r = row; r < row + 2; ++r) {
        for (int32_t c = column; c < column + 2; ++c) {
            const auto cell = static_cast<std::size_t>(r * kLightCellSide + c);
            sum += light.sum[cell];
            count += light.count[cell];
        }
    }
    return count > 0 ? static_cast<uint32_t>(sum / count) : 0u;
}

// Notes a large change of window i; true when it makes a strobe.
bool note_change(StrobeGuard& guard, std::size_t i, uint32_t before, uint32_t now) {
    const uint32_t change = now > before ? now - before : before - now;
    if (change < kLargeChange) {
        return false;
    }
    const int32_t direction = now > before ? 1 : -1;
    bool strobe = false;
    if (guard.direction[i] == -direction) {
        auto& times = guard.reversals[i];
        for (std::size_t k = 0; k + 1 < times.size(); ++k) {
            times[k] = times[k + 1];
        }
        times.back() = guard.frame;
        strobe = times.front() != 0 && guard.frame - times.front() < kWindow;
    }
    guard.direction[i] = direction;
    return strobe;
}

} // namespace

bool strobe_guard_add(StrobeGuard& guard, const CellLight& light) {
    guard.frame += 1;
    bool strobe = false;
    guard.brightest = 0;
    for (int32_t row = 0; row < kWindowSide; ++row) {
        for (int32_t column = 0; column < kWindowSide; ++column) {
            const auto i = static_cast<std::size_t>(row * kWindowSide + column);
            const uint32_t now = window_light(light, row, column);
            const uint32_t before = guard.light[i];
            guard.light[i] = now;
            guard.brightest = now > guard.brightest ? now : guard.brightest;
            // The first frame has nothing before it to change from.
            if (guard.frame > 1) {
                guard.brightest = before > guard.brightest ? before : guard.brightest;
                strobe = note_change(guard, i, before, now) || strobe;
            }
        }
    }
    if (strobe) {
        guard.quiet_from = guard.frame + kHold;
    }
    return strobe_guard_holds(guard);
}

} // namespace zarn
