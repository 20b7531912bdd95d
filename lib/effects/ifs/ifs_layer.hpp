// The IFS layer: plots the traced fractal with a pulsing, walking colour.
#pragma once

#include "base/effect.hpp"
#include "base/effect_context.hpp"
#include "effects/ifs/ifs_fractal.hpp"

#include <cstdint>

namespace zarn {

// The layer's colour walk. It outlives the engine that walks it: its owner
// decides who shares it (the plug-in module keeps one for the whole process,
// so a new engine continues the walk where the last one left it; an
// embedder's engine starts its own from these values).
struct IfsColourState {
    uint32_t ifs_colour = 0xC0C0C0C0u;          // bytes in Pixel32 order: channel 0 is the lowest
    int32_t ifs_colour_steps[4] = {2, 4, 3, 2}; // per-frame increment of each channel
    int32_t ifs_colour_mode = 2;                // 0, 1 or 2
    int32_t ifs_mode_hold = 0;                  // a mode change needs it below 0
    int32_t ifs_pulse = 0;                      // brightness pulse, 0 to 79
};

// A new layer state (the fractal itself comes on the first render), or null
// when memory runs out.
IfsLayerState* ifs_layer_create(const EffectContext& context);

// Frees the fractal, its point buffers and the layer state; null is ignored.
void ifs_layer_destroy(IfsLayerState* state);

// Sets the fractal up on the first call, then draws one frame of the layer
// from source into destination with the engine's ifs_step as stride.
void ifs_layer_render(IfsLayerState& state, Pixel32* source, Pixel32* destination,
                      const EffectContext& context, int32_t step, IfsColourState& colour);

// The layer as the engine owns it. It publishes no parameters, and a new
// frame size gives it a fresh state: its fractal is fitted to the frame it is
// first drawn in, so it is traced anew at the new size.
struct IfsEffect : EffectOf<IfsLayerState, ifs_layer_create, ifs_layer_destroy> {
    static IfsLayerState* remake(const EffectContext& context) { return ifs_layer_create(context); }
};

// One drawn frame: advances the pulse, plots every step-th point of the next
// trace (added with saturation from source into destination) and moves the
// colour one step along its walk.
void ifs_draw_layer(const EffectContext& context, Pixel32* destination, const Pixel32* source, int32_t step,
                    IfsLayerState* state, IfsColourState& colour);

// Destination pixel = source pixel + colour (each byte limited to 255) under
// the points 0, step, 2 step, ... below count - 1 that lie inside the frame.
// A step below 1 plots nothing.
void ifs_plot_points(const EffectContext& context, Pixel32* destination, const Pixel32* source,
                     const FramePoint* points, int32_t count, int32_t step, Pixel32 colour);

} // namespace zarn
