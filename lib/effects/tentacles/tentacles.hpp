// The tentacle effect: six 3D grids fed with audio, drawn in perspective.
#pragma once

#include "base/effect.hpp"
#include "base/effect_context.hpp"
#include "effects/tentacles/vertex_grid.hpp"

#include <cstdint>

namespace zarn {

inline constexpr int32_t kTentacleGridCount = 6;
inline constexpr int32_t kTentaclesPerGrid = 15;
inline constexpr int32_t kTentaclePaletteSize = 4;

struct TentacleState {
    Param enabled_param;
    ParamGroup group;
    float phase;                           // drives the viewing distance and the heading
    VertexGrid* grids[kTentacleGridCount]; // bottom (index 0) to top; null where creation failed
    float* heights;                        // kTentaclesPerGrid heights fed into one grid per update
    uint32_t palette[kTentaclePaletteSize];
    uint32_t colour; // Pixel32 byte order
    int32_t target_index;
    float glow;
    float glow_speed;
    float distance;
    float depth_shift;
    float heading;
    int32_t motion_frames;
    int32_t spin_direction;
    int32_t motion_pause;
};

// What the camera gives each frame: viewing distance, push of the grids away
// from the viewer and heading of the grids (radians).
struct TentacleCamera {
    float distance;
    float depth_shift;
    float heading;
};

// A new state with its "3D Tentacles" group and six grids whose sizes come
// from the standard generator, or null when memory runs out. A grid that
// cannot be made stays null, and the effect draws without it.
TentacleState* tentacle_layer_create(const EffectContext& context);
void tentacle_layer_destroy(TentacleState* state); // null is ignored

// Does nothing while "Enabled" is off. tentacles_on is the current scene's
// wish: off, the tentacles fade out.
void tentacle_layer_render(TentacleState& state, Pixel32* first, Pixel32* second,
                           const EffectContext& context, uint8_t tentacles_on);

// The tentacles as the engine owns them.
using TentaclesEffect =
    EffectOf<TentacleState, tentacle_layer_create, tentacle_layer_destroy, &TentacleState::group>;

// One frame: brighter lines into first, dimmer ones into second.
void tentacle_frame(const EffectContext& context, Pixel32* first, Pixel32* second, int32_t width,
                    int32_t height, const int16_t (*samples)[kSampleWindow], float accel,
                    uint8_t tentacles_on, TentacleState* state);

// Advances the motion episodes and the smoothed distance, depth shift and heading.
TentacleCamera tentacle_camera_step(const EffectContext& context, float phase, TentacleState* state);

// colour with each byte scaled by log10(x) / 2 (black for any x not above 1).
uint32_t dim_colour(uint32_t colour, float x);

} // namespace zarn
