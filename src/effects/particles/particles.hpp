// Particle fireworks: bursts of sparks launched on zarns, falling under
// gravity and drawn as short streaks that fade with age.
#pragma once

#include "base/effect_context.hpp"

#include <cstdint>

namespace zarn {

inline constexpr int32_t kMaxParticles = 4096;

struct Particle {
    float x;
    float y; // grows downward
    float vx;
    float vy;
    float ax;  // always 0
    float ay;  // gravity
    float age; // 0 at launch; the particle dies at 15
    float age_rate;
};

struct ParticleState {
    int32_t launch_kind; // from "FX Mode" at the start of every render
    int32_t live_count;  // live particles occupy the first live_count records
    int32_t capacity;    // from "Max Number of Particules" at the start of every render
    Particle* particles; // kMaxParticles records
    float fade_floor;
    float fade_scale;
    Param largest_bombs_param;
    Param smallest_bombs_param;
    Param fill_param;
    Param max_particles_param;
    Param fx_mode_param;
    ParamGroup param_group;
};

// The slot's operations (the engine stores them in its particle slot).
// setup leaves slot->state null when memory runs out.
void particles_setup(EffectSlot* slot, const EffectContext& context);
void particles_release(EffectSlot* slot);
// Launches a burst on a zarn, then moves, draws (into second) and culls the sparks.
void particles_render(EffectSlot* slot, Pixel32* first, Pixel32* second, const EffectContext& context);
// Adds one burst of the state's launch kind.
void particles_launch(EffectSlot* slot, const EffectContext& context);

} // namespace zarn
