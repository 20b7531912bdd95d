// Particle fireworks: bursts of sparks launched on zarns, falling under
// gravity and drawn as short streaks that fade with age.
#pragma once

#include "base/effect.hpp"
#include "base/effect_context.hpp"

#include <cstdint>

namespace zarn {

inline constexpr int32_t kMaxParticles = 4096;
// On a zarn the system now and then sets "FX Mode" to a draw of 0 to
// kFxModeDraws - 1: kinds 0, 1 and 2 launch bursts, the rest launch nothing.
inline constexpr int32_t kFxModeDraws = 9;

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

// What a look gives the system for one frame in place of its published
// "Max Number of Particules", "Fireworks Largest Bombs", "Fireworks Smallest
// Bombs" and "FX Mode", which it leaves as they are.
struct ParticleLook {
    int32_t capacity;
    int32_t largest_bombs;
    int32_t smallest_bombs;
    int32_t kind; // of burst
};

struct ParticleState {
    int32_t launch_kind; // the frame's kind of burst, taken at the start of every render
    int32_t live_count;  // live particles occupy the first live_count records
    int32_t capacity;    // the frame's capacity, taken at the start of every render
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

// A new state with its "Particule System" group and room for kMaxParticles
// sparks, or null when memory runs out.
ParticleState* particles_create(const EffectContext& context);
void particles_destroy(ParticleState* state); // null is ignored
// Launches a burst on a zarn, then moves, draws (into target) and culls the
// sparks, with the capacity, lifetimes and kind of burst of look, or of the
// published parameters when look is null. A new kind the system picks on a
// zarn it publishes in "FX Mode" either way.
void particles_render(ParticleState& state, Pixel32* target, const EffectContext& context,
                      const ParticleLook* look);
// Adds one burst of the state's launch kind.
void particles_launch(ParticleState& state, const EffectContext& context);

// The particles as the engine owns them.
using ParticlesEffect =
    EffectOf<ParticleState, particles_create, particles_destroy, &ParticleState::param_group>;

} // namespace zarn
