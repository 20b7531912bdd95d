#include "effects/zoom/zoom_filter.hpp"

#include "base/memory.hpp"

#include <algorithm>
#include <cstring>

namespace zarn {

namespace {

inline constexpr int32_t kTransitionMax = 65535;

// One weight of the bilinear table, one less when not zero so that 256 fits
// a byte and every pass darkens a little.
constexpr uint32_t packed_weight(uint32_t weight) {
    return weight == 0 ? 0 : weight - 1;
}

void free_fields(ZoomEffectState* state) {
    zoom_field_free(state->from_field);
    zoom_field_free(state->to_field);
    zoom_field_free(state->work_field);
}

// A new frame size discards every field and recentres the filter.
void follow_size(ZoomEffectState* state, int32_t width, int32_t height) {
    const auto new_width = static_cast<uint32_t>(width);
    const auto new_height = static_cast<uint32_t>(height);
    if (new_width == state->field_width && new_height == state->field_height) {
        return;
    }
    state->field_width = new_width;
    state->field_height = new_height;
    free_fields(state);
    state->centre_x = static_cast<int32_t>(new_width / 2);
    state->centre_y = static_cast<int32_t>(new_height / 2);
    state->needs_alloc = 1;
}

// Allocates the three fields and computes the first one whole, so the filter
// has a field to render on the very step it was (re)built. When memory runs
// out nothing is kept and needs_alloc stays set, so the next step retries.
bool rebuild_fields(ZoomEffectState* state, StandardGenerator& generator) {
    const uint32_t width = state->field_width;
    const uint32_t height = state->field_height;
    free_fields(state);
    if (!zoom_field_alloc(state->from_field, width, height) ||
        !zoom_field_alloc(state->to_field, width, height) ||
        !zoom_field_alloc(state->work_field, width, height)) {
        free_fields(state);
        return false;
    }
    state->needs_alloc = 0;
    state->transition = 0;
    state->next_row = 0;
    zoom_field_rows(state, generator, static_cast<int32_t>(height));
    const std::size_t bytes = static_cast<std::size_t>(width) * height * sizeof(FieldEntry);
    std::memcpy(state->from_field.entries, state->work_field.entries, bytes);
    std::memcpy(state->to_field.entries, state->work_field.entries, bytes);
    return true;
}

// Without fields the picture passes through unzoomed: the destination takes
// the source's colours and keeps its own fourth byte, as the renderer would.
void pass_through(const Pixel32* source, Pixel32* destination, std::size_t pixel_count) {
    for (std::size_t p = 0; p < pixel_count; ++p) {
        destination[p] = (destination[p] & 0xff000000u) | (source[p] & 0x00ffffffu);
    }
}

// Freezes the picture's current blend into from_field, so that the new
// target starts from exactly what is on screen. Threads share it by entries.
struct FreezeJob {
    FieldEntry* from;
    const FieldEntry* to;
    int64_t count;
    int32_t transition;
};

void freeze_band(void* context, int32_t band, int32_t band_count) {
    const auto* job = static_cast<const FreezeJob*>(context);
    const int64_t end = band_start(job->count, band + 1, band_count);
    for (int64_t p = band_start(job->count, band, band_count); p < end; ++p) {
        job->from[p].x =
            static_cast<int32_t>(zoom_blend_position(job->from[p].x, job->to[p].x, job->transition));
        job->from[p].y =
            static_cast<int32_t>(zoom_blend_position(job->from[p].y, job->to[p].y, job->transition));
    }
}

void freeze_blend(ZoomEffectState* state) {
    FreezeJob job{state->from_field.entries, state->to_field.entries,
                  static_cast<int64_t>(state->field_width) * state->field_height, state->transition};
    worker_pool_run(state->workers, freeze_band, &job);
    state->transition = 0;
}

// Renders through the engine's zoom_routine. With threads, and when that
// routine is one of the built-in renderers, the same renderer's span does
// the work by bands; an embedder's own routine always runs whole.
void render(ZoomRoutine routine, ZoomEffectState* state, Pixel32* source, Pixel32* destination) {
    const ZoomRenderer* known = state->workers != nullptr ? zoom_renderer_of(routine) : nullptr;
    if (known == nullptr) {
        routine(state->field_width, state->field_height, source, destination, state->from_field.entries,
                state->to_field.entries, state->transition, state->weights);
        return;
    }
    zoom_render_shared(state->workers, known->span, state->field_width, state->field_height, source,
                       destination, state->from_field.entries, state->to_field.entries, state->transition,
                       state->weights);
}

// A sixteenth of the frame per step; frames lower than 16 rows still get one
// row per step, or a computation there would never finish and no later
// settings would ever be accepted.
int32_t stripe_rows(uint32_t height) {
    return static_cast<int32_t>(std::max<uint32_t>(height / 16, 1));
}

// Closes a completed computation (freeze, then the new field becomes the
// target) or computes the next stripe of a running one.
void swap_or_compute(ZoomEffectState* state, StandardGenerator& generator) {
    if (state->next_row == kFieldComplete) {
        freeze_blend(state);
        std::swap(state->to_field, state->work_field);
        state->next_row = kFieldIdle;
    } else if (state->next_row >= 0) {
        zoom_field_rows(state, generator, stripe_rows(state->field_height));
    }
}

void advance_transition(ZoomEffectState* state, int32_t transition_step, float transition_keep) {
    if (transition_step != 0) {
        const int64_t advanced = static_cast<int64_t>(state->transition) + transition_step;
        state->transition = static_cast<int32_t>(std::clamp<int64_t>(advanced, INT32_MIN, kTransitionMax));
    }
    if (transition_keep != 1.0f) {
        // Keeps the fraction transition_keep of the remaining distance to the end.
        state->transition = static_cast<int32_t>((1.0f - transition_keep) * 65535.0f +
                                                 static_cast<float>(state->transition) * transition_keep);
    }
}

} // namespace

void zoom_weights_build(uint32_t* weights) {
    for (uint32_t fx = 0; fx < 16; ++fx) {
        for (uint32_t fy = 0; fy < 16; ++fy) {
            weights[fx * 16 + fy] = packed_weight((16 - fx) * (16 - fy)) |
                                    packed_weight(fx * (16 - fy)) << 8 | packed_weight((16 - fx) * fy) << 16 |
                                    packed_weight(fx * fy) << 24;
        }
    }
}

ZoomEffectState* zoom_create(const EffectContext& /*context*/) {
    ZoomEffectState* state = allocate_object<ZoomEffectState>();
    if (state == nullptr) {
        return nullptr;
    }
    param_bool(&state->enabled, "Enabled", true);
    if (!param_group_init(&state->param_group, "Zoom Filter", 1)) {
        free_object(state);
        return nullptr;
    }
    state->param_group.entries[0] = &state->enabled;
    // Until the first settings arrive the filter bulges with noise.
    state->zoom_mode = static_cast<int8_t>(ZoomMode::Bulge);
    state->noise = 2;
    state->needs_alloc = 1;
    state->next_row = kFieldIdle;
    zoom_weights_build(state->weights);
    return state;
}

void zoom_destroy(ZoomEffectState* state) {
    if (state == nullptr) {
        return;
    }
    free_fields(state);
    param_group_free(&state->param_group);
    free_object(state);
}

void zoom_step(ZoomEffectState& filter, const EffectContext& context, ZoomRoutine routine, Pixel32* source,
               Pixel32* destination, const ZoomSettings* settings, int32_t width, int32_t height,
               int32_t transition_step, float transition_keep) {
    ZoomEffectState* state = &filter;
    if (state->enabled.value.i == 0) {
        return;
    }
    follow_size(state, width, height);
    // Settings that arrive while a field is being computed are dropped, not
    // queued: the frame update offers fresh ones often enough.
    if (settings != nullptr && state->next_row == kFieldIdle) {
        zoom_field_begin(state, settings);
    }
    if (state->needs_alloc != 0 && !rebuild_fields(state, *context.generator)) {
        pass_through(source, destination, static_cast<std::size_t>(state->field_width) * state->field_height);
        return;
    }
    swap_or_compute(state, *context.generator);
    advance_transition(state, transition_step, transition_keep);
    render(routine, state, source, destination);
}

void zoom_use_workers(ZoomEffectState& state, WorkerPool* workers) {
    state.workers = workers;
}

} // namespace zarn
