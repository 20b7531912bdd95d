#include "looks/look.hpp"

#include <cstddef>
#include <cstring>

namespace zarn {

namespace {

struct ParamName {
    const char* group;
    const char* name;
};

// The engine's parameters by their published names, in the order of Borrow.
constexpr ParamName kBorrowNames[kBorrowCount] = {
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

Borrowed& borrowed(Look& look, Borrow which) {
    return look.borrowed[static_cast<std::size_t>(which)];
}

void lend_float(Look& look, Borrow which, float value) {
    Borrowed& b = borrowed(look, which);
    b.own = b.param->value;
    param_publish_float(b.param, value);
    b.lent = b.param->value;
}

void lend_int(Look& look, Borrow which, int32_t value) {
    Borrowed& b = borrowed(look, which);
    b.own = b.param->value;
    param_publish_int(b.param, value);
    b.lent = b.param->value;
}

int32_t burst_kind(int32_t kind) {
    return kind >= kBurstKinds ? kind % kBurstKinds : kind;
}

// A look that adjusts needs every parameter it borrows; an engine without one
// of them is only heard differently.
bool lends(const Look& look) {
    if (!look.settings->adjusts || look.factor == nullptr) {
        return false;
    }
    for (const Borrowed& b : look.borrowed) {
        if (b.param == nullptr) {
            return false;
        }
    }
    return true;
}

} // namespace

LookSet look_set(Look& look, EngineState* engine, const char* name) {
    const LookSettings* settings = look_find(name);
    if (settings == nullptr) {
        return LookSet::unknown;
    }
    if (settings->glow > 0 && !glow_allocate(look.glow)) {
        return LookSet::out_of_memory;
    }
    // The glow's grid is kept for the next look that glows.
    std::unique_ptr<GlowGrid> grid = std::move(look.glow.grid);
    look = Look{};
    look.glow.grid = std::move(grid);
    look.settings = settings;
    look.engine = engine;
    engine_set_output_finish(engine, settings->glow > 0 ? glow_finish(look.glow) : OutputFinish{});
    for (std::size_t i = 0; i < kBorrowCount; ++i) {
        look.borrowed[i].param = find_param(engine, kBorrowNames[i]);
    }
    look.factor = find_param(engine, {"Bright Flash", "Factor"});
    return LookSet::done;
}

void look_before_frame(Look& look, SampleFrame& frame) {
    const LookSettings& settings = *look.settings;
    if (!settings.adjusts) {
        return;
    }
    const float rms = frame_rms(frame);
    hearing_adjust(look.hearing, settings, rms, frame);
    if (!lends(look)) {
        glow_prepare(look.glow, look.engine->width, look.engine->height, settings.glow_radius, settings.glow,
                     0);
        return;
    }
    const float factor = look.factor->value.f;
    const FlashSetting flash =
        exposure_plan(look.exposure, settings, rms, borrowed(look, Borrow::Brightness).param->value.f,
                      borrowed(look, Borrow::Intensity).param->value.f, factor);
    lend_float(look, Borrow::Brightness, flash.brightness);
    lend_float(look, Borrow::Intensity, flash.intensity);
    lend_int(look, Borrow::Particles, settings.particles);
    lend_int(look, Borrow::LargestBombs, settings.largest_bombs);
    lend_int(look, Borrow::SmallestBombs, settings.smallest_bombs);
    lend_int(look, Borrow::FxMode, burst_kind(borrowed(look, Borrow::FxMode).param->value.i));
    look.level = pass_level(factor, flash.intensity, flash.brightness);
    look.black = flash.black;
    glow_prepare(look.glow, look.engine->width, look.engine->height, settings.glow_radius, flash.glow,
                 flash.black);
}

void look_after_frame(Look& look, const Pixel32* shown, int32_t width, int32_t height) {
    if (!lends(look)) {
        return;
    }
    for (Borrowed& b : look.borrowed) {
        // Compared as bits: the values are those the look stored itself.
        if (std::memcmp(&b.param->value, &b.lent, sizeof(ParamValue)) == 0) {
            b.param->value = b.own;
            b.param->on_change(b.param);
        }
    }
    exposure_measure(look.exposure, shown, width, height, look.level, look.black);
}

} // namespace zarn
