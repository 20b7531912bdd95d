// The scene decision a zarn takes before the zoom decisions.
#pragma once

#include "engine/engine.hpp"

namespace zarn {

// Picks a new scene now and then (a pick holds for three zarns), and asks the
// fractal to fade in or out and the scope lines to hide as the scene wants.
void change_scene(EngineState* engine);

} // namespace zarn
