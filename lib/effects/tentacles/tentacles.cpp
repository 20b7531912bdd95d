#include "effects/tentacles/tentacles.hpp"

#include "base/memory.hpp"
#include "base/random.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>

namespace zarn {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The heading is a float; wrapping it back into 0..2pi is float arithmetic too.
constexpr float kTwoPiF = static_cast<float>(kTwoPi);
constexpr double kThreeHalvesPi = 4.71238898038469;
static_assert(kThreeHalvesPi == 1.5 * std::numbers::pi);

constexpr uint32_t kPalette[kTentaclePaletteSize] = {0x184C2F, 0x482C6F, 0x583C0F, 0x875574};
constexpr uint32_t kStartColour = 0x282C5F;

// The glow at or below which the effect is hidden, and its bounds while shown.
constexpr float kHiddenGlow = 1.01f;
constexpr float kLowestGlow = 1.1f;
constexpr float kHighestGlow = 10.0f;

// Samples are taken from positions 0 to 510 of the first channel.
constexpr int32_t kSamplePositions = 511;

void init_values(TentacleState& state) {
    state.phase = 0.0f;
    std::copy(std::begin(kPalette), std::end(kPalette), state.palette);
    state.colour = kStartColour;
    state.target_index = 0;
    state.glow = 1.15f;
    state.glow_speed = 0.1f;
    state.distance = 10.0f;
    state.depth_shift = 0.0f;
    state.heading = 0.0f;
    state.motion_frames = 0;
    state.spin_direction = 0;
    state.motion_pause = 0;
}

// Sizes come from the standard generator, not the engine's pool: engine
// creation runs this before the pool exists.
void create_grids(StandardGenerator& generator, TentacleState& state) {
    for (int32_t k = 0; k < kTentacleGridCount; ++k) {
        const int32_t a = standard_next(generator) % 30;
        const int32_t b = standard_next(generator) % 5;
        const int32_t c = standard_next(generator) % 10;
        const Point3 centre = {0.0f, static_cast<float>(-17 + 8 * k), static_cast<float>(45 + a)};
        state.grids[k] = vertex_grid_create(85 + b, kTentaclesPerGrid, 45 + a, 45 + c, centre);
    }
}

void free_state(TentacleState*& state) {
    for (VertexGrid*& grid : state->grids) {
        vertex_grid_destroy(grid);
    }
    free_array(state->heights);
    param_group_free(&state->group);
    free_object(state);
}

// Starts an episode with chance 1/200 when none runs and no pause is pending;
// gives the depth the grids are pushed toward.
float motion_episode_step(const EffectContext& context, TentacleState& state) {
    if (state.motion_frames > 0) {
        --state.motion_frames;
        return state.motion_frames > 0 ? 8.0f : 0.0f;
    }
    if (state.motion_pause > 0) {
        --state.motion_pause;
        return 0.0f;
    }
    const int32_t length = random_below(context, 200) == 0 ? 100 + random_below(context, 60) : 0;
    state.motion_pause = length * 3 / 2;
    state.motion_frames = length;
    return length > 0 ? 8.0f : 0.0f;
}

float distance_target(float phase, bool in_episode) {
    const float angle = phase * 19.0f / 20.0f;
    float target = static_cast<float>(286.0 - (std::sin(static_cast<double>(angle)) + 1.0) * 90.0);
    if (in_episode) {
        target = target * 0.6f;
    }
    return target;
}

// Outside episodes the heading sways gently around three quarters of a turn;
// during one it spins forward or backward with the phase.
double heading_target(const EffectContext& context, float phase, TentacleState& state) {
    const double t = static_cast<double>(phase);
    if (state.motion_frames == 0) {
        return std::sin(t) * kPi * 0.03125 + kThreeHalvesPi;
    }
    if (random_below(context, 500) == 0) {
        state.spin_direction = random_below(context, 2);
    }
    const double spin = state.spin_direction != 0 ? t * kTwoPi : t * -kPi;
    const double e = static_cast<double>(static_cast<float>(spin));
    return e - std::floor(e / kTwoPi) * kTwoPi;
}

// Moves a sixteenth of the way toward the target, round the way whose length,
// truncated to whole radians, is smaller (the direct way on a tie). The two
// ways round the circle are weighed and blended in double precision; the
// blended heading is a float again before it is wrapped.
float smooth_heading(float heading, double target) {
    const float h = static_cast<float>(target);
    const double r = static_cast<double>(heading);
    const double hd = static_cast<double>(h);
    const int32_t direct = std::abs(static_cast<int32_t>(h - heading));
    const int32_t over_top = std::abs(static_cast<int32_t>(hd - (r + kTwoPi)));
    const int32_t under_zero = std::abs(static_cast<int32_t>(hd - (r - kTwoPi)));
    if (direct > over_top) {
        float next = static_cast<float>(((r + kTwoPi) * 15.0 + hd) * 0.0625);
        if (next > kTwoPiF) {
            next -= kTwoPiF;
        }
        return next;
    }
    if (direct > under_zero) {
        float next = static_cast<float>(((r - kTwoPi) * 15.0 + hd) * 0.0625);
        if (next < 0.0f) {
            next += kTwoPiF;
        }
        return next;
    }
    return (heading * 15.0f + h) * 0.0625f;
}

uint32_t drift_toward(uint32_t colour, uint32_t target) {
    uint32_t result = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
        uint32_t byte = (colour >> shift) & 0xFFu;
        const uint32_t goal = (target >> shift) & 0xFFu;
        if (byte < goal) {
            ++byte;
        } else if (byte > goal) {
            --byte;
        }
        result |= byte << shift;
    }
    return result;
}

// The sample divided by 1024 toward zero, so small negative samples give 0.
void sample_heights(const EffectContext& context, const int16_t* channel, float amplitude, float* heights) {
    for (int32_t i = 0; i < kTentaclesPerGrid; ++i) {
        const int32_t sample = channel[random_below(context, kSamplePositions)];
        heights[i] = static_cast<float>(sample / 1024) * amplitude;
    }
}

// Hidden frames still move the camera and the phase, so the tentacles come back
// somewhere else.
void hidden_frame(const EffectContext& context, TentacleState& state) {
    state.glow = 1.05f;
    if (state.glow_speed < 0.0f) {
        state.glow_speed = -state.glow_speed;
    }
    tentacle_camera_step(context, state.phase, &state);
    state.phase += 0.1f;
    if (state.phase > 1000.0f) {
        state.phase = 0.0f;
    }
}

} // namespace

TentacleState* tentacle_layer_create(const EffectContext& context) {
    TentacleState* state = allocate_object<TentacleState>();
    if (state == nullptr) {
        return nullptr;
    }
    param_bool(&state->enabled_param, "Enabled", true);
    if (!param_group_init(&state->group, "3D Tentacles", 1)) {
        free_state(state);
        return nullptr;
    }
    state->group.entries[0] = &state->enabled_param;
    init_values(*state);
    state->heights = allocate_array<float>(kTentaclesPerGrid);
    if (state->heights == nullptr) {
        free_state(state);
        return nullptr;
    }
    create_grids(*context.generator, *state);
    return state;
}

void tentacle_layer_destroy(TentacleState* state) {
    if (state != nullptr) {
        free_state(state);
    }
}

void tentacle_layer_render(TentacleState& state, Pixel32* first, Pixel32* second,
                           const EffectContext& context, uint8_t tentacles_on) {
    if (state.enabled_param.value.i == 0) {
        return;
    }
    tentacle_frame(context, first, second, context.width, context.height, context.sound->last_samples,
                   context.sound->accel, tentacles_on, &state);
}

void tentacle_frame(const EffectContext& context, Pixel32* first, Pixel32* second, int32_t width,
                    int32_t height, const int16_t (*samples)[kSampleWindow], float accel,
                    uint8_t tentacles_on, TentacleState* state) {
    if (tentacles_on == 0 && state->glow_speed > 0.0f) {
        state->glow_speed = -state->glow_speed;
    }
    state->glow += state->glow_speed;
    if (!(state->glow > kHiddenGlow)) {
        hidden_frame(context, *state);
        return;
    }
    if (state->glow > kHighestGlow || state->glow < kLowestGlow) {
        state->glow_speed = -state->glow_speed;
    }
    if (state->glow < 6.3f && random_below(context, 30) == 0) {
        state->target_index = random_below(context, kTentaclePaletteSize);
    }
    state->colour = drift_toward(state->colour, state->palette[state->target_index]);
    const uint32_t colour_a = dim_colour(state->colour, 2.0f * state->glow + 2.0f);
    const uint32_t colour_b = dim_colour(state->colour, state->glow / 3.0f + 0.67f);
    const float amplitude = std::min(1.12f, ((accel - 1.0f) * 2.0f + 1.0f) * 1.2f);
    const TentacleCamera camera = tentacle_camera_step(context, state->phase, state);
    // The random draws are made for a grid that could not be created too, so
    // the later draws do not depend on which allocations failed.
    for (VertexGrid* grid : state->grids) {
        sample_heights(context, samples[0], amplitude, state->heights);
        if (grid != nullptr) {
            vertex_grid_update(grid, camera.heading, state->heights, camera.depth_shift);
        }
    }
    state->phase += 0.01f;
    const auto distance = static_cast<int32_t>(camera.distance);
    for (const VertexGrid* grid : state->grids) {
        if (grid != nullptr) {
            vertex_grid_draw(context, grid, second, colour_b, first, colour_a, distance, width, height);
        }
    }
}

TentacleCamera tentacle_camera_step(const EffectContext& context, float phase, TentacleState* state) {
    const float depth_target = motion_episode_step(context, *state);
    state->depth_shift = (state->depth_shift * 15.0f + depth_target) * 0.0625f;
    const float target = distance_target(phase, state->motion_frames > 0);
    state->distance = (state->distance * 3.0f + target) * 0.25f;
    const double heading = heading_target(context, phase, *state);
    state->heading = smooth_heading(state->heading, heading);
    return {state->distance, state->depth_shift, state->heading};
}

uint32_t dim_colour(uint32_t colour, float x) {
    const double factor = std::log10(static_cast<double>(x));
    uint32_t result = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
        const double byte = static_cast<double>((colour >> shift) & 0xFFu);
        const auto v = static_cast<float>(byte * factor * 0.5);
        uint32_t scaled = 0;
        if (v > 0.0f) {
            scaled = v >= 255.0f ? 255u : static_cast<uint32_t>(v);
        }
        result |= scaled << shift;
    }
    return result;
}

} // namespace zarn
