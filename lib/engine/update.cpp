// The road of one frame: the steps of engine_update in their order. The
// scene, zoom and scope decisions it takes on the way have files of their own.
#include "engine/update.hpp"

#include "effects/zoom/zoom_filter.hpp"
#include "engine/scene_decisions.hpp"
#include "engine/scope_decisions.hpp"
#include "engine/zoom_decisions.hpp"

#include <algorithm>
#include <climits>
#include <utility>

namespace zarn {

namespace {

// --- Layers before the zoom ------------------------------------------------

void run_ifs_layer(EngineState* engine) {
    UpdateState& s = engine->schedule;
    // The fade-out counter keeps running down while idle; it stops short of
    // the bottom of its range so a plug-in left running for years never wraps.
    if (s.ifs_fade_out > INT32_MIN) {
        --s.ifs_fade_out;
    }
    if (s.ifs_fade_out > 0) {
        s.ifs_step += 2;
    } else if (s.ifs_fade_out == 0) {
        s.ifs_step = 0;
    }
    if (s.ifs_fade_in != 0) {
        s.ifs_step -= 2;
        --s.ifs_fade_in;
        if (s.ifs_fade_in == 0 && s.ifs_step <= 0) {
            s.ifs_step = 1;
        }
    }
    if (s.ifs_step > 0) {
        ifs_layer_render(engine->effects.get<IfsEffect>(), engine->back_frame, engine->front_frame,
                         effect_context(engine), s.ifs_step, engine->shared->ifs_colour);
    }
}

} // namespace

Pixel32* engine_update(EngineState* engine, const SampleFrame& frame_samples, int32_t forced_mode,
                       const FrameLook* look) {
    UpdateState& s = engine->schedule;
    // 1. What the music does now.
    sound_analyse(frame_samples, engine->audio);

    // 2. Layers before the zoom, into front_frame.
    run_ifs_layer(engine);
    if (engine->current_scene->points_on != 0) {
        point_figures_render(engine->effects.get<PointFiguresEffect>(), engine->front_frame,
                             effect_context(engine));
    }

    // 3. Scheduling: scenes and zoom settings answer the music.
    s.change_lock = std::max(s.change_lock - 1, 0);
    bool send = false;
    draw_zoom_mode(engine, forced_mode);
    if (s.change_lock == 0) {
        if (engine->audio.since_zarn == 0) {
            change_scene(engine);
            change_zoom_on_zarn(engine, send);
        }
        calm_reset(engine, send);
    }
    creep(engine, forced_mode, send);
    decide_send(engine, forced_mode, send);

    // 4. The zoom: front_frame re-sampled into back_frame.
    zoom_step(engine->effects.get<ZoomEffect>(), effect_context(engine), engine->routines.zoom_routine,
              engine->front_frame, engine->back_frame, send ? &engine->zoom_settings : nullptr, engine->width,
              engine->height, s.transition_step, s.transition_keep);

    // 5. Layers after the zoom.
    const EffectContext context = effect_context(engine);
    tentacle_layer_render(engine->effects.get<TentaclesEffect>(), engine->front_frame, engine->back_frame,
                          context, engine->current_scene->tentacles_on);
    // A look lends the sparks its capacity, lives and kind of burst here, for
    // this frame only: the parameters keep what was set.
    particles_render(engine->effects.get<ParticlesEffect>(), engine->front_frame, context,
                     look != nullptr ? &look->particles : nullptr);
    run_scope_lines(engine, frame_samples);

    // 6. The composed front frame goes out through the flash pass; the zoomed
    // back frame, with what was drawn into it, feeds the next frame.
    ++engine->frame_counter;
    std::swap(engine->front_frame, engine->back_frame);
    // A look's exposure acts here: the pass takes its brightness and flash
    // for this frame, and the frames that feed back never see them.
    flash_render(engine->effects.get<FlashEffect>(), engine->back_frame, engine->output_frame,
                 effect_context(engine), look != nullptr ? &look->flash : nullptr);
    return engine->output_frame;
}

} // namespace zarn
