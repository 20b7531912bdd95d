// The point figures: small crosses that circle the frame centre on ellipses,
// more rounds of them and wider the louder and faster the music.
#pragma once

#include "base/effect.hpp"
#include "base/effect_context.hpp"

#include <cstdint>

namespace zarn {

struct PointFigures {
    int32_t phase; // where on their ellipses the figures are; every round moves it on
};

// A new state at phase 0, or null when memory runs out.
PointFigures* point_figures_create(const EffectContext& context);
void point_figures_destroy(PointFigures* figures); // null is ignored

// Draws this frame's rounds of figures into frame, at the context's size and
// from its sound: one round, and one more for every 15/80 of speed. Each
// round first moves the phase on by speed * 50 + 1.
void point_figures_render(PointFigures& figures, Pixel32* frame, const EffectContext& context);

// The figures as the engine owns them. They publish no parameters and read
// the frame size from every frame's context, so a new size needs nothing.
using PointFiguresEffect = EffectOf<PointFigures, point_figures_create, point_figures_destroy>;

} // namespace zarn
