// The bright flash: the final pass from the composed frame to the output,
// brightened by a level that jumps on zarns and decays afterwards.
#pragma once

#include "base/effect.hpp"
#include "base/effect_context.hpp"
#include "base/output_finish.hpp"
#include "base/params.hpp"
#include "base/worker_pool.hpp"

#include <cstddef>
#include <cstdint>

namespace zarn {

struct FlashState {
    Param brightness;
    Param intensity;
    Param factor;
    ParamGroup param_group;
    // Threads that share the pass by rows; null (one thread) unless an
    // embedder asked for more. Not owned.
    WorkerPool* workers;
    OutputFinish finish; // applied to the output rows as each thread writes them
};

// What a look gives the pass for one frame in place of its published
// "Screen Brightness" and "Flash Intensity", which it leaves as they are.
struct FlashLook {
    float brightness;
    float intensity;
};

// A new state with its "Bright Flash" group, or null when memory runs out.
FlashState* flash_create(const EffectContext& context);
void flash_destroy(FlashState* state); // null is ignored
// The pass from source to destination at the brightness and intensity of
// look, or of the published parameters when look is null.
void flash_render(FlashState& state, Pixel32* source, Pixel32* destination, const EffectContext& context,
                  const FlashLook* look);

// Shares the pass among the threads of workers (null: the calling thread
// alone). The pool stays the caller's and must outlive its use.
void flash_use_workers(FlashState& state, WorkerPool* workers);

// The light added to the output as the pass writes it, and what it is shown
// of the rows before and after writing them (see OutputFinish); a finish
// without light takes it away.
void flash_set_finish(FlashState& state, OutputFinish finish);

// The flash as the engine owns it.
using FlashEffect = EffectOf<FlashState, flash_create, flash_destroy, &FlashState::param_group>;

// The pass's level for a frame: the flash factor times the intensity, plus
// the brightness, in hundredths. Within 2 % of 1 the flash has faded and the
// pass copies (flash_copies); otherwise it scales every colour byte by the
// level as a multiplier in 1/256, truncated (flash_multiplier). Those who
// predict the pass's light (a look's exposure) use the same three.
float flash_level(float factor, float intensity, float brightness);
bool flash_copies(float level);
// Held to 0 .. 65536: below 0 (only reachable by an embedder setting negative
// values) every channel is black instead of wrapping around, and from 65536
// up every lit channel saturates anyway, so the bound only keeps the
// conversion and the products in range.
uint32_t flash_multiplier(float level);

// The scaled pass over pixels first to end - 1: every colour byte c becomes
// min(255, c * multiplier / 256) and the fourth byte 0. multiplier is 0 to
// 65536. Every colour byte is then lowered by black, down to 0, and with
// light (end - first pixels, or null for none) each byte of a pixel gets the
// light's byte added, saturating at 255. With a tone curve, each colour byte
// is instead tone_channel(max(0, c * multiplier / 256 - black) + light) (the
// multiplier held at 65535, black at 255), not held at 255 before the curve.
void flash_scale_pixels(const Pixel32* source, Pixel32* destination, std::size_t first, std::size_t end,
                        uint32_t multiplier, const Pixel32* light = nullptr, uint32_t black = 0,
                        const ToneCurve* tone = nullptr);

// The copying pass over pixels first to end - 1, fourth bytes included,
// lowered and with light added as above (no black and no light: a plain copy);
// with a tone curve, each colour byte becomes tone_channel(max(0, c - black) +
// light), and the fourth byte is copied with its light added.
void flash_copy_pixels(const Pixel32* source, Pixel32* destination, std::size_t first, std::size_t end,
                       const Pixel32* light, uint32_t black = 0, const ToneCurve* tone = nullptr);

// Whether the pass through a tone curve may use the processor's widest
// lanes where it has them (the default), or keeps to the narrower loop that
// every processor of its kind runs; the frames are the same either way. For
// tests and benchmarks.
void flash_tone_wide_lanes(bool wide);

} // namespace zarn
