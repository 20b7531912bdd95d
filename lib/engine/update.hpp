// The frame update: one call renders one frame.
#pragma once

#include "engine/engine.hpp"

#include <cstdint>

namespace zarn {

// The zoom modes a forced-mode request can name: 1..10 ask for mode n - 1,
// 0 asks for nothing.
inline constexpr int32_t kForcedModeLimit = 10;

// What a look lends one frame: the flash pass's brightness and intensity and
// the particle system's capacity, lifetimes and kind of burst, used in place
// of the published parameters, which stay as the person (or the engine) set
// them.
struct FrameLook {
    FlashLook flash;
    ParticleLook particles;
};

// Runs one frame: analyses the sound, draws the layers, schedules scenes and
// zoom, zooms, swaps the working frames and writes the final picture into
// output_frame, which it returns. forced_mode 1..10 requests zoom mode
// forced_mode - 1 with a slow transition; 0 is no request. look is what a
// look lends this frame, or null for none: the engine's own picture from its
// published parameters.
Pixel32* engine_update(EngineState* engine, const SampleFrame& frame_samples, int32_t forced_mode,
                       const FrameLook* look);

} // namespace zarn
