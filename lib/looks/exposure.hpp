// How a look exposes the picture the engine shows.
//
// The engine's last pass multiplies the picture by a level, (factor x flash
// intensity + screen brightness) / 100, where the factor jumps on beats and
// decays. That pass writes the frame that is shown, never the frames the
// picture feeds back from, so a look may choose the brightness and the flash
// intensity of each frame: an exposure. It measures the frame that was shown
// (a sparse grid of its pixels, in integers), estimates the picture before the
// pass, and moves the exposure toward a mean luma that follows the loudness:
// dim in silence, brighter as the music grows, never so bright that the
// brightest third of the picture passes the look's highlight. The exposure
// changes by at most a small ratio a frame, so it never flashes by itself.
//
// The engine's feedback often fills the whole screen with one flat colour, a
// grey or a pastel that no exposure turns into a picture. Where the darkest
// part of the picture is lifted off black, the look takes most of that lift
// off again as the frame goes out (a black point), and the exposure then
// stretches what is left: the shapes in the fill come back.
#pragma once

#include "base/tone_curve.hpp"
#include "base/types.hpp"
#include "looks/look_table.hpp"
#include "looks/luma_samples.hpp"
#include "looks/strobe_guard.hpp"

#include <array>
#include <cstdint>

namespace zarn {

// The luma the exposure keeps all but a sliver of the picture under, as shown.
inline constexpr uint32_t kWhiteLuma = 248;

struct Exposure {
    float level = 1.0f;    // the wanted level of the pass before the beat flash
    float loudness = 0.0f; // a quick follower of the music's RMS, before the look's gain
    bool measured = false; // a shown frame has been measured
    float mean = 0.0f;     // mean luma of the last picture before the pass
    float high = 0.0f;     // its 70th-percentile luma
    float top = 0.0f;      // its 98th-percentile luma (0: not known, taken as high)
    float white = static_cast<float>(kWhiteLuma); // what kWhiteLuma shown stood for before the tone curve
    float low = 0.0f;                             // its 5th-percentile luma
    float shown = 0.0f;                           // the mean luma of the last frame as shown
    float floor = 0.0f; // the black point, in the luma of the picture before the pass
    float glow = 1.0f;  // the share of the look's glow shown, 0 .. kMostGlow
    StrobeGuard guard;  // holds the picture dimmed while it strobes
};

// The screen brightness and flash intensity for one frame.
struct FlashSetting {
    float brightness;
    float intensity;
    uint32_t glow;  // the glow's gain, in 1/256
    uint32_t black; // channel steps taken off every pixel shown, the black point
};

// The most the glow grows beyond the look's own, for a picture so sparse that
// the exposure alone cannot light it.
inline constexpr float kMostGlow = 4.0f;

// The level the engine's last pass applies for these settings, by the pass's
// own routines: 1 where it copies, else its multiplier in 1/256.
float pass_level(float factor, float intensity, float brightness);

// Plans the next frame: rms is its music (before the look's gain), user_* the
// values the person chose, factor the beat flash the pass will use.
FlashSetting exposure_plan(Exposure& exposure, const LookSettings& look, float rms, float user_brightness,
                           float user_intensity, float factor);

// What a luma shown through the look's tone curve stood for before it: the
// least value the curve shows as that luma or above (tone_inverse).
using Untoned = std::array<uint16_t, 256>;
Untoned untoned_lumas(const ToneCurve& curve);

// Measures the frame as shown, from its samples; level is what the pass
// multiplied it by, black what was taken off it after, and untoned (null
// for none) undoes the tone curve it went through last.
void exposure_measure(Exposure& exposure, const LumaSamples& samples, float level, uint32_t black,
                      const Untoned* untoned = nullptr);

} // namespace zarn
