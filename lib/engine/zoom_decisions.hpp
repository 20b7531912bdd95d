// The zoom decisions of a frame, in the order the frame update takes them.
// Each may set send: the settings go to the zoom filter this frame.
#pragma once

#include "engine/engine.hpp"

#include <cstdint>

namespace zarn {

// Now and then, on a zarn, a forced mode or settings left alone too long,
// draws a new zoom mode (and the wave overlay with it) from a table of 34 rows.
void draw_zoom_mode(EngineState* engine, int32_t forced_mode);

// What an unlocked zarn does to the zoom: reverse, speed, centre, planes and
// noise, and the lock that keeps the next zarns from changing them at once.
void change_zoom_on_zarn(EngineState* engine, bool& send);

// One unlocked frame in 700 (by draw) eases the speed back to the middle.
void calm_reset(EngineState* engine, bool& send);

// The slow creeps of the speed toward the middle in quiet music, and the
// forced mode, which takes effect at once.
void creep(EngineState* engine, int32_t forced_mode, bool& send);

// Decides whether this frame hands the settings to the zoom filter, and with
// which transition. Settings are re-sent at least every 302 frames.
void decide_send(EngineState* engine, int32_t forced_mode, bool& send);

// The zoom_speed that the present sound speed (0..1) asks for: 129 at
// silence down to 122 at full speed.
int32_t speed_target(float speed);

} // namespace zarn
