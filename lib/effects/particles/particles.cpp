#include "effects/particles/particles.hpp"

#include "base/draw.hpp"
#include "base/memory.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace zarn {

namespace {

// A spark's direction: entry k is sin or cos of 2 pi k / 256, to six
// significant digits, with exact zeros where the sine or cosine is 0.
constexpr float kBurstSine[256] = {
    0.0f,       0.0245412f,  0.0490677f,  0.0735646f,  0.0980171f,  0.122411f,   0.14673f,    0.170962f,
    0.19509f,   0.219101f,   0.24298f,    0.266713f,   0.290285f,   0.313682f,   0.33689f,    0.359895f,
    0.382683f,  0.405241f,   0.427555f,   0.449611f,   0.471397f,   0.492898f,   0.514103f,   0.534998f,
    0.55557f,   0.575808f,   0.595699f,   0.615232f,   0.634393f,   0.653173f,   0.671559f,   0.689541f,
    0.707107f,  0.724247f,   0.740951f,   0.757209f,   0.77301f,    0.788346f,   0.803208f,   0.817585f,
    0.83147f,   0.844854f,   0.857729f,   0.870087f,   0.881921f,   0.893224f,   0.903989f,   0.91421f,
    0.92388f,   0.932993f,   0.941544f,   0.949528f,   0.95694f,    0.963776f,   0.970031f,   0.975702f,
    0.980785f,  0.985278f,   0.989177f,   0.99248f,    0.995185f,   0.99729f,    0.998795f,   0.999699f,
    1.0f,       0.999699f,   0.998795f,   0.99729f,    0.995185f,   0.99248f,    0.989177f,   0.985278f,
    0.980785f,  0.975702f,   0.970031f,   0.963776f,   0.95694f,    0.949528f,   0.941544f,   0.932993f,
    0.92388f,   0.91421f,    0.903989f,   0.893224f,   0.881921f,   0.870087f,   0.857729f,   0.844854f,
    0.83147f,   0.817585f,   0.803208f,   0.788346f,   0.77301f,    0.757209f,   0.740951f,   0.724247f,
    0.707107f,  0.689541f,   0.671559f,   0.653173f,   0.634393f,   0.615232f,   0.595699f,   0.575808f,
    0.55557f,   0.534998f,   0.514103f,   0.492898f,   0.471397f,   0.449611f,   0.427555f,   0.405241f,
    0.382683f,  0.359895f,   0.33689f,    0.313682f,   0.290285f,   0.266713f,   0.24298f,    0.219101f,
    0.19509f,   0.170962f,   0.14673f,    0.122411f,   0.0980171f,  0.0735646f,  0.0490677f,  0.0245412f,
    0.0f,       -0.0245412f, -0.0490677f, -0.0735646f, -0.0980171f, -0.122411f,  -0.14673f,   -0.170962f,
    -0.19509f,  -0.219101f,  -0.24298f,   -0.266713f,  -0.290285f,  -0.313682f,  -0.33689f,   -0.359895f,
    -0.382683f, -0.405241f,  -0.427555f,  -0.449611f,  -0.471397f,  -0.492898f,  -0.514103f,  -0.534998f,
    -0.55557f,  -0.575808f,  -0.595699f,  -0.615232f,  -0.634393f,  -0.653173f,  -0.671559f,  -0.689541f,
    -0.707107f, -0.724247f,  -0.740951f,  -0.757209f,  -0.77301f,   -0.788346f,  -0.803208f,  -0.817585f,
    -0.83147f,  -0.844854f,  -0.857729f,  -0.870087f,  -0.881921f,  -0.893224f,  -0.903989f,  -0.91421f,
    -0.92388f,  -0.932993f,  -0.941544f,  -0.949528f,  -0.95694f,   -0.963776f,  -0.970031f,  -0.975702f,
    -0.980785f, -0.985278f,  -0.989177f,  -0.99248f,   -0.995185f,  -0.99729f,   -0.998795f,  -0.999699f,
    -1.0f,      -0.999699f,  -0.998795f,  -0.99729f,   -0.995185f,  -0.99248f,   -0.989177f,  -0.985278f,
    -0.980785f, -0.975702f,  -0.970031f,  -0.963776f,  -0.95694f,   -0.949528f,  -0.941544f,  -0.932993f,
    -0.92388f,  -0.91421f,   -0.903989f,  -0.893224f,  -0.881921f,  -0.870087f,  -0.857729f,  -0.844854f,
    -0.83147f,  -0.817585f,  -0.803208f,  -0.788346f,  -0.77301f,   -0.757209f,  -0.740951f,  -0.724247f,
    -0.707107f, -0.689541f,  -0.671559f,  -0.653173f,  -0.634393f,  -0.615232f,  -0.595699f,  -0.575808f,
    -0.55557f,  -0.534998f,  -0.514103f,  -0.492898f,  -0.471397f,  -0.449611f,  -0.427555f,  -0.405241f,
    -0.382683f, -0.359895f,  -0.33689f,   -0.313682f,  -0.290285f,  -0.266713f,  -0.24298f,   -0.219101f,
    -0.19509f,  -0.170962f,  -0.14673f,   -0.122411f,  -0.0980171f, -0.0735646f, -0.0490677f, -0.0245412f,
};
// cos(x) = sin(x + pi / 2), a quarter of the table ahead; both round to the
// same six digits.
constexpr std::array<float, 256> quarter_turn_ahead(const float (&sine)[256]) {
    std::array<float, 256> result{};
    for (int32_t k = 0; k < 256; ++k) {
        result[static_cast<size_t>(k)] = sine[(k + 64) % 256];
    }
    return result;
}
constexpr std::array<float, 256> kBurstCosine = quarter_turn_ahead(kBurstSine);

constexpr Pixel32 spark(uint32_t blue, uint32_t green, uint32_t red, uint32_t alpha) {
    return blue | green << 8 | red << 16 | alpha << 24;
}

// Indexed by the whole part of a spark's age: a glow that reddens, then fades
// to nothing just before the spark dies at 15.
constexpr Pixel32 kSparkColours[15] = {
    spark(26, 24, 22, 20), spark(26, 24, 25, 20), spark(26, 24, 31, 20), spark(26, 24, 38, 20),
    spark(26, 24, 42, 20), spark(26, 24, 47, 20), spark(26, 24, 54, 20), spark(25, 24, 47, 20),
    spark(21, 22, 38, 20), spark(17, 20, 32, 19), spark(10, 16, 26, 17), spark(8, 5, 24, 12),
    spark(4, 3, 16, 8),    spark(1, 1, 5, 0),     spark(0, 0, 0, 0),
};

constexpr float kDeathAge = 15.0f;

// Kind 0 looks for a launch point outside the central circle. A frame much
// taller than wide leaves few such points, and the pool's values repeat, so
// the search could go on for ever. Each try takes two draws and the cursor has
// 16 bits: after 32768 tries the draws come round again, so a search that has
// not ended by then never would. It then takes the top left corner, which
// always lies outside the circle; every search that can end ends as before.
constexpr int32_t kLaunchPointTries = 32768;

// Where and how a burst starts.
struct Launch {
    float x;
    float y;
    float gravity;
    float slowest_ageing;
};

FramePoint point_outside_central_circle(const EffectContext& context, int32_t w, int32_t h) {
    const int32_t half_w = w / 2;
    const int32_t half_h = h / 2;
    const double radius_squared = static_cast<double>(half_h) * static_cast<double>(half_h);
    for (int32_t attempt = 0; attempt < kLaunchPointTries; ++attempt) {
        const int32_t cx = random_next(context) % w;
        const int32_t cy = random_next(context) % h;
        const double ox = static_cast<double>(cx - half_w);
        const double oy = static_cast<double>(cy - half_h);
        if (ox * ox + oy * oy >= radius_squared) {
            return FramePoint{cx, cy};
        }
    }
    return FramePoint{0, 0};
}

// The launch of the state's kind, adjusting strength as that kind does;
// false for the kinds that launch nothing.
bool choose_launch(const ParticleState* state, const EffectContext& context, float& strength,
                   Launch& launch) {
    const int32_t w = context.width;
    const int32_t h = context.height;
    const float zarn_power = context.sound->zarn_power;
    switch (state->launch_kind) {
    case 0: {
        // A burst anywhere outside the central circle.
        const FramePoint point = point_outside_central_circle(context, w, h);
        launch = Launch{static_cast<float>(point.x), static_cast<float>(point.y), 0.02f,
                        (1.0f - zarn_power) * state->fade_scale};
        return true;
    }
    case 1: {
        // From above one of the side edges.
        strength = strength * 1.5f;
        const int32_t side = random_next(context) % w;
        const int32_t cx = side <= w / 2 ? 0 : w;
        const int32_t third = w / 3;
        const int32_t cy = -h / 3 - (third != 0 ? random_next(context) % third : 0);
        launch = Launch{static_cast<float>(cx), static_cast<float>(cy), 0.02f, 0.002f};
        return true;
    }
    case 2:
        // A fountain from below the bottom centre.
        strength = strength + 1.0f;
        launch = Launch{static_cast<float>(w / 2), static_cast<float>(h + 2), 0.04f, 0.001f};
        return true;
    default:
        return false;
    }
}

void move_and_draw(ParticleState* state, Pixel32* target, const EffectContext& context) {
    const LineRoutine draw_line = context.line_routine;
    const int32_t w = context.width;
    const int32_t h = context.height;
    for (int32_t i = 0; i < state->live_count; ++i) {
        Particle& p = state->particles[i];
        p.x += p.vx;
        p.y += p.vy;
        p.vx += p.ax;
        p.vy += p.ay;
        p.age += p.age_rate;
        if (!(p.age < kDeathAge)) {
            continue;
        }
        // Ages only fall below 0 when an embedder sets the bomb sizes past
        // 100; such sparks take the first colour instead of reading before
        // the table.
        const Pixel32 colour = kSparkColours[p.age < 1.0f ? 0 : static_cast<int32_t>(p.age)];
        const int32_t x = line_coordinate(p.x);
        const int32_t y = line_coordinate(p.y);
        // The near part of the streak is drawn twice, so it shines brighter.
        draw_line(target, x, y, line_coordinate(p.x - 6.0f * p.vx), line_coordinate(p.y - 6.0f * p.vy),
                  colour, w, h);
        draw_line(target, x, y, line_coordinate(p.x - 2.0f * p.vx), line_coordinate(p.y - 2.0f * p.vy),
                  colour, w, h);
    }
}

bool is_dead(const Particle& p, float right_limit, float bottom) {
    // Sparks above the top edge live on: gravity brings them back.
    return p.x > right_limit || (p.vy >= 0.0f && p.y - 16.0f * p.vy > bottom) || p.x < -64.0f ||
           p.age >= kDeathAge;
}

// Removes the dead by moving the last live particle into their place.
void cull(ParticleState* state, const EffectContext& context) {
    const float right_limit = static_cast<float>(context.width + 64);
    const float bottom = static_cast<float>(context.height);
    int32_t i = 0;
    while (i < state->live_count) {
        if (is_dead(state->particles[i], right_limit, bottom)) {
            state->particles[i] = state->particles[state->live_count - 1];
            --state->live_count;
        } else {
            ++i;
        }
    }
}

// The share of the capacity in use. A capacity of 0 would divide by zero; it
// counts as full when anything is alive and as empty otherwise.
float fill_fraction(int32_t live_count, int32_t capacity) {
    if (capacity <= 0) {
        return live_count > 0 ? 1.0f : 0.0f;
    }
    return static_cast<float>(live_count) / static_cast<float>(capacity);
}

} // namespace

ParticleState* particles_create(const EffectContext& /*context*/) {
    ParticleState* state = allocate_object<ParticleState>();
    if (state == nullptr) {
        return nullptr;
    }
    state->particles = allocate_array<Particle>(kMaxParticles);
    if (state->particles == nullptr || !param_group_init(&state->param_group, "Particule System", 7)) {
        free_array(state->particles);
        free_object(state);
        return nullptr;
    }
    state->launch_kind = 0;
    state->live_count = 0;
    state->capacity = kMaxParticles;

    param_set_int_range(param_int(&state->smallest_bombs_param, "Fireworks Smallest Bombs"), 80, 0, 100, 1);
    param_set_int_range(param_int(&state->largest_bombs_param, "Fireworks Largest Bombs"), 99, 0, 100, 1);
    param_set_int_range(param_int(&state->max_particles_param, "Max Number of Particules"), 512, 0,
                        kMaxParticles, 64);
    // Below its own minimum on purpose: the first bursts are of kind 0.
    param_set_int_range(param_int(&state->fx_mode_param, "FX Mode"), 0, 1, 3, 1);
    param_feedback(&state->fill_param, "Number of Particules (% of Max)");

    Param** entries = state->param_group.entries;
    entries[0] = &state->fx_mode_param;
    entries[1] = &state->max_particles_param;
    entries[2] = nullptr;
    entries[3] = &state->largest_bombs_param;
    entries[4] = &state->smallest_bombs_param;
    entries[5] = nullptr;
    entries[6] = &state->fill_param;
    return state;
}

void particles_destroy(ParticleState* state) {
    if (state == nullptr) {
        return;
    }
    free_array(state->particles);
    param_group_free(&state->param_group);
    free_object(state);
}

void particles_launch(ParticleState& state, const EffectContext& context) {
    const float power = context.sound->zarn_power + 1.0f;
    const int32_t amount = static_cast<int32_t>(static_cast<float>(random_next(context) % 150) * power) + 100;
    float strength = static_cast<float>(random_next(context) % 150 + 50) * power / 300.0f;
    Launch launch{};
    if (!choose_launch(&state, context, strength, launch)) {
        return;
    }
    const float scale = static_cast<float>(context.height) / 200.0f;
    // No burst can add more than the whole array, and turns past the capacity
    // draw nothing, so the limit changes no result; it keeps the doubling
    // below from overflowing on enormous frames.
    int32_t count = std::min(static_cast<int32_t>(static_cast<float>(amount) * scale), kMaxParticles);
    float velocity = scale * strength;
    if (context.sound->since_big_zarn < 1) {
        velocity = velocity * 1.5f;
        count = count * 2;
    }
    const float age_rate =
        state.fade_floor > launch.slowest_ageing ? state.fade_floor : launch.slowest_ageing;
    for (int32_t turn = 0; turn < count && state.live_count < state.capacity; ++turn) {
        const int32_t a = random_next(context) % 100;
        const int32_t b = random_next(context) % 100;
        const int32_t k = random_next(context) % 256;
        const float m = (static_cast<float>(b) / 100.0f + 1.0f) * (static_cast<float>(a) * velocity / 100.0f);
        state.particles[state.live_count++] = Particle{launch.x,
                                                       launch.y,
                                                       m * kBurstCosine[static_cast<size_t>(k)],
                                                       m * kBurstSine[k] - 0.2f,
                                                       0.0f,
                                                       launch.gravity,
                                                       0.0f,
                                                       age_rate};
    }
}

void particles_render(ParticleState& state, Pixel32* target, const EffectContext& context,
                      const ParticleLook* look) {
    const ParticleLook published{state.max_particles_param.value.i, state.largest_bombs_param.value.i,
                                 state.smallest_bombs_param.value.i, state.fx_mode_param.value.i};
    const ParticleLook& frame = look != nullptr ? *look : published;
    state.fade_floor = 1.0f - static_cast<float>(frame.largest_bombs) / 100.0f;
    state.fade_scale = 1.0f - static_cast<float>(frame.smallest_bombs) / 100.0f;
    // Published before this frame's capacity is taken: the share of the
    // previous frame's capacity left after its cull.
    param_publish_float(&state.fill_param, fill_fraction(state.live_count, state.capacity));
    // An embedder may store any value; the array holds no more than its size.
    state.capacity = std::clamp(frame.capacity, 0, kMaxParticles);
    state.launch_kind = frame.kind;

    if (context.sound->since_zarn < 1) {
        particles_launch(state, context);
        // Now and then the system picks a new kind (0 to 8; 3 and up launch
        // nothing); it takes effect from the next frame.
        if (random_next(context) % 20 == 1) {
            param_publish_int(&state.fx_mode_param, random_next(context) % kFxModeDraws);
        }
    }
    move_and_draw(&state, target, context);
    cull(&state, context);
}

} // namespace zarn
