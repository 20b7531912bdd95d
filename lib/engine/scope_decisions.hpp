// The scope lines' part of a frame: their targets, their countdown and their drawing.
#pragma once

#include "engine/engine.hpp"

#include <cstdint>

namespace zarn {

struct ScopeTarget {
    int32_t shape;
    float position_a;
    float position_b;
    int32_t colour;
    float amplitude;
};

// Hides, retargets and draws the two scope lines into the back frame, after
// the zoom, as the scene, the countdown and the zarns decide.
void run_scope_lines(EngineState* engine, const SampleFrame& samples);

// Draws new targets for the two scope lines.
ScopeTarget choose_scope_shape(EngineState* engine, bool hiding);

} // namespace zarn
