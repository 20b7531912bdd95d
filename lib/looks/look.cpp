#include "looks/look.hpp"

#include "effects/particles/particles.hpp"
#include "looks/plain_log.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zarn {

namespace {

struct ParamName {
    const char* group;
    const char* name;
};

// The engine's parameters by their published names, in the order of LentParam.
constexpr ParamName kLentParamNames[kLentParamCount] = {
    {"Bright Flash", "Screen Brightness"},
    {"Bright Flash", "Flash Intensity"},
    {"Particule System", "Max Number of Particules"},
    {"Particule System", "Fireworks Largest Bombs"},
    {"Particule System", "Fireworks Smallest Bombs"},
    {"Particule System", "FX Mode"},
};

// The particle system draws three kinds of burst (0 to 2) and, for the six
// kinds it picks at random beyond them, nothing at all, for as long as twenty
// beats or more: the kind a look lends instead keeps the engine's choice among
// the three.
constexpr int32_t kBurstKinds = 3;

Param* find_param(const EngineState* engine, ParamName wanted) {
    for (int32_t g = 0; g < engine->param_group_count; ++g) {
        const ParamGroup& group = engine->param_groups[static_cast<std::size_t>(g)];
        if (std::strcmp(group.name, wanted.group) != 0) {
            continue;
        }
        for (int32_t i = 0; i < group.count; ++i) {
            Param* param = group.entries[i];
            if (param != nullptr && std::strcmp(param->name, wanted.name) == 0) {
                return param;
            }
        }
    }
    return nullptr;
}

ParamValue published(const Look& look, LentParam which) {
    return look.params[static_cast<std::size_t>(which)]->value;
}

// The look's own value for an Int parameter, unless the person set it: then
// the person's.
int32_t own_unless_set(const Look& look, const PersonSettings& person, LentParam which, int32_t own) {
    return person.set[static_cast<std::size_t>(which)] ? published(look, which).i : own;
}

// The engine's own capacity, the least a look lends.
constexpr int32_t kEngineParticles = 512;
// The share of the look's particles in music this quiet (its RMS, full scale
// 1): all of them from -10 dBFS, a sixth at -40 and below.
constexpr float kQuietShare = 1.0f / 6.0f;

int32_t burst_kind(int32_t kind) {
    return kind >= kBurstKinds ? kind % kBurstKinds : kind;
}

// A look that adjusts needs every parameter it lends values for; an engine
// without one of them is only heard differently.
bool lends(const Look& look) {
    if (!look.settings->adjusts || look.factor == nullptr) {
        return false;
    }
    return std::all_of(look.params.begin(), look.params.end(), [](const Param* p) { return p != nullptr; });
}

// The finish a look gives the engine's last pass: the glow's, and the rows
// as shown sampled for the exposure.
void finish_rows_ahead(void* context, const Pixel32* source, int32_t width, int32_t first_row,
                       int32_t end_row, uint32_t multiplier) {
    const OutputFinish& glow = static_cast<Look*>(context)->glow_finish;
    glow.rows_ahead(glow.context, source, width, first_row, end_row, multiplier);
}

int32_t finish_light(void* context, int32_t width, int32_t y, int32_t end_row, int32_t x, int32_t count,
                     Pixel32* light) {
    const OutputFinish& glow = static_cast<Look*>(context)->glow_finish;
    return glow.light(glow.context, width, y, end_row, x, count, light);
}

const SourceMap* finish_source_map(void* context) {
    return beat_bump_map(static_cast<Look*>(context)->bump);
}

uint32_t finish_black(void* context) {
    const OutputFinish& glow = static_cast<Look*>(context)->glow_finish;
    return glow.black(glow.context);
}

void finish_rows_done(void* context, const Pixel32* frame, int32_t width, int32_t first_row,
                      int32_t end_row) {
    luma_samples_take(static_cast<Look*>(context)->samples, frame, width, first_row, end_row);
}

// The look's finish on its engine, and the curve it goes out through.
void set_finish(Look& look) {
    const LookSettings& settings = *look.settings;
    OutputFinish finish{};
    if (settings.adjusts) {
        look.tone = tone_curve(settings.tone_knee);
        look.untoned = untoned_lumas(look.tone);
        finish = OutputFinish{.rows_ahead = finish_rows_ahead,
                              .light = finish_light,
                              .black = finish_black,
                              .rows_done = finish_rows_done,
                              .tone = settings.tone_knee > 0 ? &look.tone : nullptr,
                              .source_map = finish_source_map,
                              .context = &look};
    }
    engine_set_output_finish(look.engine, finish);
}

} // namespace

int32_t look_particles(const LookSettings& settings, float loudness, int32_t height) {
    const float decibels = loudness > 0.0f ? 6.0206f * log2_plain(loudness) : -100.0f;
    const float loud = decibels >= -10.0f ? 1.0f : (decibels <= -40.0f ? 0.0f : (decibels + 40.0f) / 30.0f);
    const float share = kQuietShare + (1.0f - kQuietShare) * loud;
    const float rows = static_cast<float>(height) / 720.0f;
    const auto capacity = static_cast<int32_t>(static_cast<float>(settings.particles) * rows * share);
    return std::clamp(capacity, kEngineParticles, kMaxParticles);
}

void person_settings_mark(PersonSettings& person, const EngineState* engine, const Param* param) {
    for (std::size_t i = 0; i < kLentParamCount; ++i) {
        if (param != nullptr && find_param(engine, kLentParamNames[i]) == param) {
            person.set[i] = true;
        }
    }
}

LookSet look_set(Look& look, EngineState* engine, const char* name) {
    const LookSettings* settings = look_find(name);
    if (settings == nullptr) {
        return LookSet::unknown;
    }
    if ((settings->glow > 0 && !glow_allocate(look.glow)) ||
        (settings->adjusts && !luma_samples_allocate(look.samples)) ||
        (settings->beat_bump > 0.0f && !beat_bump_allocate(look.bump))) {
        return LookSet::out_of_memory;
    }
    if (look.drawn && look.settings->adjusts && settings->adjusts) {
        // A look that follows one on a running engine takes over its hearing,
        // exposure, black point and glow, and moves from there to its own
        // targets at its own pace: starting afresh would show the engine's
        // unadjusted picture for a moment, a flash.
        look.settings = settings;
        set_finish(look);
        return LookSet::done;
    }
    const bool drawn = look.drawn;
    // The grids are kept for the next look that needs them.
    std::unique_ptr<GlowGrid> grid = std::move(look.glow.grid);
    std::unique_ptr<uint8_t[]> luma = std::move(look.samples.luma);
    BeatBump bump{.rows = std::move(look.bump.rows)};
    look = Look{};
    look.glow.grid = std::move(grid);
    look.samples.luma = std::move(luma);
    look.bump = std::move(bump);
    look.glow_finish = glow_finish(look.glow);
    look.settings = settings;
    look.engine = engine;
    set_finish(look);
    for (std::size_t i = 0; i < kLentParamCount; ++i) {
        look.params[i] = find_param(engine, kLentParamNames[i]);
    }
    look.factor = find_param(engine, {"Bright Flash", "Factor"});
    look.drawn = drawn;
    if (drawn) {
        // After exact: the picture exact showed is the exposure's own start
        // (no adjustment), and the glow it did not have grows from nothing.
        look.exposure.glow = 0.0f;
    }
    return LookSet::done;
}

const FrameLook* look_before_frame(Look& look, SampleFrame& frame, const PersonSettings& person) {
    const LookSettings& settings = *look.settings;
    look.drawn = true;
    if (!settings.adjusts) {
        return nullptr;
    }
    luma_samples_lay_out(look.samples, look.engine->width, look.engine->height);
    const float rms = frame_rms(frame);
    const OnsetHeard beat = onset_hear(look.onset, frame, settings.beat_decay);
    hearing_adjust(look.hearing, settings, rms, frame, 1.0f + settings.beat_emphasis * beat.strength);
    beat_bump_prepare(look.bump, beat.strength, settings.beat_bump, settings.bump_decay, look.engine->height);
    if (!lends(look)) {
        glow_prepare(look.glow, look.engine->width, look.engine->height, settings.glow_radius, settings.glow,
                     0);
        return nullptr;
    }
    const float factor = look.factor->value.f;
    const FlashSetting flash =
        exposure_plan(look.exposure, settings, rms, published(look, LentParam::Brightness).f,
                      published(look, LentParam::Intensity).f, factor);
    // The beat rides on the exposure, the flash, the black point and the glow alike.
    look.pulse = beat_pulse_multiplier(look.exposure.guard, look.pulse, settings.beat_pulse, beat.envelope);
    const float brightness = flash.brightness * look.pulse;
    const float intensity = flash.intensity * look.pulse;
    const auto black = static_cast<uint32_t>(static_cast<float>(flash.black) * look.pulse);
    const auto glow = static_cast<uint32_t>(static_cast<float>(flash.glow) * look.pulse);
    look.lent.flash = FlashLook{.brightness = brightness, .intensity = intensity};
    look.lent.particles = ParticleLook{
        .capacity = own_unless_set(look, person, LentParam::Particles,
                                   look_particles(settings, look.exposure.loudness, look.engine->height)),
        .largest_bombs = own_unless_set(look, person, LentParam::LargestBombs, settings.largest_bombs),
        .smallest_bombs = own_unless_set(look, person, LentParam::SmallestBombs, settings.smallest_bombs),
        .kind =
            own_unless_set(look, person, LentParam::FxMode, burst_kind(published(look, LentParam::FxMode).i)),
    };
    look.level = pass_level(factor, intensity, brightness);
    look.black = black < 255u ? black : 255u;
    glow_prepare(look.glow, look.engine->width, look.engine->height, settings.glow_radius, glow, look.black);
    return &look.lent;
}

void look_after_frame(Look& look) {
    if (!lends(look)) {
        return;
    }
    exposure_measure(look.exposure, look.samples, look.level, look.black,
                     look.settings->tone_knee > 0 ? &look.untoned : nullptr);
}

} // namespace zarn
