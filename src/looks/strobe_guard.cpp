#include "looks/strobe_guard.hpp"

namespace zarn {

namespace {

// A change of a twelfth of full light in one frame is large: a flash is a
// tenth, and a swing often takes a frame or two to get there.
constexpr uint32_t kLargeChange = 65025u / 12u;
// A second's worth of frames at 30 frames a second, and the hold after a strobe.
constexpr uint32_t kWindow = 30;
constexpr uint32_t kHold = 60;

} // namespace

bool strobe_guard_add(StrobeGuard& guard, const QuarterLight& light) {
    guard.frame += 1;
    bool strobe = false;
    guard.brightest = 0;
    for (int32_t q = 0; q < kQuarters; ++q) {
        const auto i = static_cast<std::size_t>(q);
        const uint32_t now = light.count[i] > 0 ? static_cast<uint32_t>(light.sum[i] / light.count[i]) : 0u;
        const uint32_t before = guard.light[i];
        guard.light[i] = now;
        guard.brightest = now > guard.brightest ? now : guard.brightest;
        guard.brightest = before > guard.brightest ? before : guard.brightest;
        if (!guard.started) {
            continue;
        }
        const uint32_t change = now > before ? now - before : before - now;
        if (change < kLargeChange) {
            continue;
        }
        const int32_t direction = now > before ? 1 : -1;
        if (guard.direction[i] == -direction) {
            auto& times = guard.reversals[i];
            for (std::size_t k = 0; k + 1 < times.size(); ++k) {
                times[k] = times[k + 1];
            }
            times.back() = guard.frame;
            strobe = strobe || (times.front() != 0 && guard.frame - times.front() < kWindow);
        }
        guard.direction[i] = direction;
    }
    guard.started = true;
    if (strobe) {
        guard.quiet_from = guard.frame + kHold;
    }
    return strobe_guard_holds(guard);
}

} // namespace zarn
