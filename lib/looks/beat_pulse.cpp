#include "looks/beat_pulse.hpp"

namespace zarn {

namespace {

// The most the light of a window may change from the swing's bottom to its
// top, as a share of full light: short of the tenth of a flash, so that the
// engine's own changes on the same frames have room too.
constexpr float kSwingLight = 0.05f;

} // namespace

float beat_pulse_multiplier(const StrobeGuard& guard, float last, float most, float envelope) {
    if (most <= 0.0f || strobe_guard_holds(guard)) {
        return 1.0f;
    }
    float swing = most;
    if (guard.brightest > 0 && last > 0.0f) {
        // Light goes as the square of the brightness: from (1 - q)^2 to
        // (1 + q)^2 of the window's light without the swing is 4 q of it.
        const float unswung = static_cast<float>(guard.brightest) / (last * last);
        const float allowed = kSwingLight * static_cast<float>(kFullLight) / (4.0f * unswung);
        swing = allowed < swing ? allowed : swing;
    }
    return 1.0f - swing + 2.0f * swing * envelope;
}

} // namespace zarn
