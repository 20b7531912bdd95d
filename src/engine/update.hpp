// The frame update: one call renders one frame.
#pragma once

#include "engine/engine.hpp"

#include <cstdint>

namespace zarn {

// The zoom modes a forced-mode request can name: 1..10 ask for mode n - 1,
// 0 asks for nothing.
inline constexpr int32_t kForcedModeLimit = 10;

// Runs one frame: analyses the sound, draws the layers, schedules scenes and
// zoom, zooms, swaps the working frames and writes the final picture into
// output_frame, which it returns. forced_mode 1..10 requests zoom mode
// forced_mode - 1 with a slow transition; 0 is no request.
Pixel32* engine_update(EngineState* engine, const SampleFrame& frame_samples, int32_t forced_mode);

struct ScopeTarget {
    int32_t shape;
    float position_a;
    float position_b;
    int32_t colour;
    float amplitude;
};

// The zoom_speed that the present sound speed (0..1) asks for: 129 at
// silence down to 122 at full speed.
int32_t speed_target(float speed);

// Draws new targets for the two scope lines.
ScopeTarget choose_scope_shape(EngineState* engine, bool hiding);

} // namespace zarn
