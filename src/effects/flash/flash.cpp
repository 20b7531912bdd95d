#include "effects/flash/flash.hpp"

#include "engine/memory.hpp"

#include <cstring>

namespace zarn {

namespace {

// The level as a multiplier in 1/256, truncated. Held to 0 .. 65536: below 0
// (only reachable by an embedder setting negative values) every channel is
// black instead of wrapping around, and from 65536 up every lit channel
// saturates anyway, so the bound only keeps the conversion and the products
// in range.
int32_t level_multiplier(float level) {
    const float scaled = level * 256.0f;
    if (!(scaled > 0.0f)) {
        return 0;
    }
    if (scaled >= 65536.0f) {
        return 65536;
    }
    return static_cast<int32_t>(scaled);
}

inline uint32_t scale_channel(uint32_t channel, uint32_t multiplier) {
    const uint32_t scaled = (channel * multiplier) / 256;
    return scaled < 255 ? scaled : 255;
}

void scale_frame(const Pixel32* source, Pixel32* destination, std::size_t pixel_count, uint32_t multiplier) {
    for (std::size_t p = 0; p < pixel_count; ++p) {
        const Pixel32 pixel = source[p];
        // The fourth byte of a scaled pixel is always 0.
        destination[p] = scale_channel(pixel & 0xffu, multiplier) |
                         scale_channel((pixel >> 8) & 0xffu, multiplier) << 8 |
                         scale_channel((pixel >> 16) & 0xffu, multiplier) << 16;
    }
}

} // namespace

void flash_setup(EffectSlot* slot, EngineState*) {
    FlashState* state = allocate_object<FlashState>();
    if (state == nullptr) {
        return;
    }
    param_set_float_range(param_float(&state->brightness, "Screen Brightness"), 100.0f, 0.0f, 300.0f, 1.0f);
    param_set_float_range(param_float(&state->intensity, "Flash Intensity"), 70.0f, 0.0f, 200.0f, 1.0f);
    param_feedback(&state->factor, "Factor");
    if (!param_group_init(&state->param_group, "Bright Flash", 5)) {
        free_object(state);
        return;
    }
    state->param_group.entries[0] = &state->brightness;
    state->param_group.entries[1] = &state->intensity;
    state->param_group.entries[2] = nullptr;
    state->param_group.entries[3] = &state->factor;
    state->param_group.entries[4] = nullptr;
    slot->state = state;
    slot->param_group = &state->param_group;
}

void flash_release(EffectSlot* slot) {
    auto* state = static_cast<FlashState*>(slot->state);
    if (state == nullptr) {
        return;
    }
    param_group_free(&state->param_group);
    free_object(state);
    slot->state = nullptr;
    slot->param_group = nullptr;
}

void flash_render(EffectSlot* slot, Pixel32* source, Pixel32* destination, EngineState* engine) {
    auto* state = static_cast<FlashState*>(slot->state);
    const auto pixel_count = static_cast<std::size_t>(engine->pixel_count);
    if (state == nullptr) {
        std::memcpy(destination, source, pixel_count * sizeof(Pixel32));
        return;
    }
    // The level uses the factor as it was before this frame's zarn.
    float factor = state->factor.value.f;
    const float level = (factor * state->intensity.value.f + state->brightness.value.f) / 100.0f;
    const int32_t multiplier = level_multiplier(level);

    if (engine->audio.zarn_detection_param.value.f >= 0.8f) {
        factor += 1.5f * engine->audio.zarn_power_param.value.f;
    }
    param_publish_float(&state->factor, factor * 0.955f);

    // Within 2% of 1 the flash has faded: a plain copy, fourth bytes included.
    if (level > 0.98f && level < 1.02f) {
        std::memcpy(destination, source, pixel_count * sizeof(Pixel32));
        return;
    }
    scale_frame(source, destination, pixel_count, static_cast<uint32_t>(multiplier));
}

void flash_slot_init(EffectSlot* slot) {
    slot->setup = flash_setup;
    slot->release = flash_release;
    slot->render = flash_render;
    slot->state = nullptr;
    slot->param_group = nullptr;
}

} // namespace zarn
