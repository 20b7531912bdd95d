/*
 * Advances the picture by one frame. engine_update measures the sound, draws the first layers into
 * front_frame, lets the scheduling steps alter engine->schedule and engine->zoom_settings,
 * re-samples front_frame into back_frame, adds the remaining layers and swaps the two frames. The
 * scheduling steps share a send flag that says whether the zoom filter is handed the settings on
 * this frame. Nearly all choices come from one random sequence, so adding, dropping or reordering
 * a draw changes the choices that follow it.
 */
#include "engine/update.hpp"

#include "base/draw.hpp"
#include "effects/scope/scope_line.hpp"
#include "effects/zoom/zoom_filter.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace zarn {

namespace {

// Float to int32 truncating toward zero. Out-of-range values give INT32_MIN,
// as the processor's own conversion does, instead of undefined behaviour.
int32_t truncate_to_int32(float value) {
    // The lower bound is the next float below -2^31, so -2147483648 itself still converts. NaN
    // fails both comparisons, which is why the test is written negated: it then gives INT32_MIN
    // too.
    if (!(value > -2147483904.0f && value < 2147483648.0f)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// The sum is taken unsigned because signed overflow is undefined; INT32_MAX plus 1 comes out as
// INT32_MIN.
int32_t wrapping_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// --- Layers before the zoom ------------------------------------------------

void run_ifs_layer(EngineState* engine) {
    UpdateState& s = engine->schedule;
    // The fade-out counter keeps running down while idle; it stops short of
    // the bottom of its range so a plug-in left running for years never wraps.
    if (s.ifs_fade_out > INT32_MIN) {
        --s.ifs_fade_out;
    }
    // The decrement comes first, so a request of 100 gives 99 frames that each add 2 to ifs_step,
    // and the frame that reaches 0 sets it to 0.
    if (s.ifs_fade_out > 0) {
        s.ifs_step += 2;
    } else if (s.ifs_fade_out == 0) {
        s.ifs_step = 0;
    }
    if (s.ifs_fade_in != 0) {
        s.ifs_step -= 2;
        --s.ifs_fade_in;
        // The normal run from 11 ends at exactly 1. This floor covers a fade-in that ends lower,
        // since a step of 0 or less would hide the layer.
        if (s.ifs_fade_in == 0 && s.ifs_step <= 0) {
            s.ifs_step = 1;
        }
    }
    // ifs_step doubles as the visibility flag: 0 or less means not drawn, and
    // request_ifs_and_scope reads it the same way.
    if (s.ifs_step > 0) {
        ifs_layer_render(engine->effects.get<IfsEffect>(), engine->back_frame, engine->front_frame,
                         effect_context(engine), s.ifs_step, engine->shared->ifs_colour);
    }
}

void draw_point_figures(EngineState* engine) {
    const SoundState& sound = engine->audio;
    // A reference into the schedule, so the phase moves on in every round and carries over to the
    // next frame.
    int32_t& phase = engine->schedule.figure_phase;
    Pixel32* frame = engine->front_frame;
    const int32_t ws = (2 * engine->width) / 5;
    const int32_t hs = (2 * engine->height) / 5;
    // The cap bounds the sizes below: at width 640, ws is 256 and r1x goes from 5 at s = 0 to 380
    // at s = 1.5.
    const float s = std::min(1.5f, sound.speed / 150.0f + sound.volume / 1.5f);
    const float r1x = static_cast<float>(ws - 6) * s + 5.0f;
    const float r1y = static_cast<float>(hs - 6) * s + 5.0f;
    const float r2x = static_cast<float>(ws / 2) * s;
    const float r2y = static_cast<float>(hs / 2) * s;
    const float r3 = static_cast<float>(hs / 3 + 5) * s;
    const float r4 = static_cast<float>(hs / 3) * s + 20.0f;
    const float r5 = static_cast<float>(hs) * s;

    // Louder, faster music: more rounds, each with its own sizes and speeds.
    for (int32_t i = 1; sound.speed * 80.0f + 15.0f >= 15.0f * static_cast<float>(i); ++i) {
        // Speed 0 still gives one round, as 15 >= 15 holds for i = 1. Speed 0.5 gives 55, hence
        // three rounds of 26 each, taking a phase of 0 to 78.
        phase = truncate_to_int32(sound.speed * 50.0f + 1.0f + static_cast<float>(phase));
        const float fi = static_cast<float>(i);
        const float r2 = 10.0f * fi;
        draw_point_figure(frame, engine->width, engine->height, {255, 255, 51}, r1x, r1y, 152.0f * fi, 128.0f,
                          wrapping_add(phase, 2032 * i));
        draw_point_figure(frame, engine->width, engine->height, {255, 204, 5}, r2x / fi + r2, r2y / fi + r2,
                          96.0f, 80.0f * fi, phase / i);
        draw_point_figure(frame, engine->width, engine->height, {85, 5, 255}, r3 / fi + r2, r3 / fi + r2,
                          fi + 122.0f, 134.0f, phase / i);
        draw_point_figure(frame, engine->width, engine->height, {0, 0, 0}, r4, r4, 58.0f, 66.0f * fi,
                          phase / i);
        const float r5i = (r5 + r2) / fi;
        draw_point_figure(frame, engine->width, engine->height, {255, 255, 255}, r5i, r5i, 66.0f, 74.0f,
                          wrapping_add(phase, 500 * i));
    }
}

// --- Scheduling --------------------------------------------------------------

// What a row of the zoom mode draw does to the wave overlay; the draws, where
// there are any, come before the mode's own.
enum class WaveRule : uint8_t { Keep, Off, On, OneInTwo, OneInThree };

// Rows are drawn with equal weight, so repeats in the table set the odds: Plain with the wave off
// fills seven of the 34 rows.
struct ZoomModeRow {
    ZoomMode mode;
    WaveRule wave;
};

// The 34 rows of the zoom mode draw; a Ripple row also clears the reverse and
// may halve the way back to the middle speed.
constexpr ZoomModeRow kZoomModeRows[] = {
    {ZoomMode::Ripple, WaveRule::OneInTwo},  // 0
    {ZoomMode::Sphere, WaveRule::Off},       // 1
    {ZoomMode::Bulge, WaveRule::Off},        // 2
    {ZoomMode::FlatA, WaveRule::Off},        // 3
    {ZoomMode::Pinch, WaveRule::Off},        // 4
    {ZoomMode::FlatB, WaveRule::OneInThree}, // 5
    {ZoomMode::FlatC, WaveRule::Off},        // 6
    {ZoomMode::Sphere, WaveRule::OneInTwo},  // 7
    {ZoomMode::Pinch, WaveRule::On},         // 8
    {ZoomMode::Plain, WaveRule::Off},        // 9
    {ZoomMode::Ripple, WaveRule::OneInTwo},  // 10
    {ZoomMode::Sphere, WaveRule::Off},       // 11
    {ZoomMode::Bulge, WaveRule::Off},        // 12
    {ZoomMode::Ripple, WaveRule::Keep},      // 13
    {ZoomMode::Pinch, WaveRule::Off},        // 14
    {ZoomMode::FlatB, WaveRule::OneInThree}, // 15
    {ZoomMode::FlatC, WaveRule::Off},        // 16
    {ZoomMode::Sphere, WaveRule::OneInTwo},  // 17
    {ZoomMode::Pinch, WaveRule::On},         // 18
    {ZoomMode::Pinch, WaveRule::On},         // 19
    {ZoomMode::Ripple, WaveRule::Keep},      // 20
    {ZoomMode::Ripple, WaveRule::Keep},      // 21
    {ZoomMode::FlatB, WaveRule::OneInThree}, // 22
    {ZoomMode::Plain, WaveRule::Off},        // 23
    {ZoomMode::Plain, WaveRule::Off},        // 24
    {ZoomMode::Plain, WaveRule::Off},        // 25
    {ZoomMode::Plain, WaveRule::Off},        // 26
    {ZoomMode::Plain, WaveRule::Off},        // 27
    {ZoomMode::Plain, WaveRule::Off},        // 28
    {ZoomMode::FlatD, WaveRule::Keep},       // 29
    {ZoomMode::FlatD, WaveRule::Keep},       // 30
    {ZoomMode::Road, WaveRule::Keep},        // 31
    {ZoomMode::Road, WaveRule::Keep},        // 32
    {ZoomMode::Road, WaveRule::Keep},        // 33
};
constexpr int32_t kZoomModeRowCount = static_cast<int32_t>(std::size(kZoomModeRows));
// Stops the build when a row is added or lost, since the table's length is also the bound of the
// draw and changes which row each random value picks.
static_assert(kZoomModeRowCount == 34);

// The last two rules take one random value and the others take none, so the row decides how far
// the random sequence moves.
int32_t wave_for(EngineState* engine, WaveRule rule, int32_t current) {
    switch (rule) {
    case WaveRule::Keep:
        return current;
    case WaveRule::Off:
        return 0;
    case WaveRule::On:
        return 1;
    case WaveRule::OneInTwo:
        return random_below(engine, 2);
    case WaveRule::OneInThree:
        return random_below(engine, 3) == 0 ? 1 : 0;
    }
    return current;
}

void apply_zoom_mode_row(EngineState* engine, const ZoomModeRow& row) {
    ZoomSettings& z = engine->zoom_settings;
    // The wave's draw must stay ahead of the Ripple draw below, or the two would exchange random
    // values.
    z.wave = wave_for(engine, row.wave, z.wave);
    z.zoom_mode = static_cast<int8_t>(row.mode);
    if (row.mode == ZoomMode::Ripple) {
        z.reversed = 0;
        if (random_below(engine, 2) == 1) {
            // Goes half the way to 127, rounding down: 119 becomes 123 and 129 becomes 128.
            z.zoom_speed = (z.zoom_speed + 127) / 2;
        }
    }
}

void draw_zoom_mode(EngineState* engine, int32_t forced_mode) {
    // settings_age reaches 301 on the frame before decide_send re-sends and clears it, so age arms
    // the draw for one frame per cycle.
    const bool armed =
        engine->audio.since_zarn == 0 || forced_mode >= 1 || engine->schedule.settings_age > 300;
    // No random value is taken on an unarmed frame. With a forced mode within the limit, creep
    // later replaces the mode chosen here, but the row's wave, reverse and speed changes stay.
    if (armed && random_below(engine, 16) == 0) {
        apply_zoom_mode_row(engine, kZoomModeRows[random_below(engine, kZoomModeRowCount)]);
    }
}

void choose_scene(EngineState* engine) {
    UpdateState& s = engine->schedule;
    // Counts calls, not frames: after a pick the next three calls keep the scene, and from the
    // fourth on each has two chances in three of a new pick.
    if (s.scene_hold > 0) {
        --s.scene_hold;
    } else if (random_below(engine, 3) != 0) {
        // weight_total must not be 0, because random_below takes a remainder by it.
        s.scene_pick = random_below(engine, engine->scenes.weight_total);
        s.scene_hold = 3;
    }
    // A failed lookup keeps the previous scene, so current_scene is not replaced by null.
    if (const SceneEntry* scene = scene_lookup(engine->scenes, s.scene_pick)) {
        engine->current_scene = scene;
    }
}

void request_ifs_and_scope(EngineState* engine) {
    UpdateState& s = engine->schedule;
    const SceneEntry& scene = *engine->current_scene;
    // run_ifs_layer takes 2 off per frame, so five frames bring 11 down through 9, 7, 5 and 3 to
    // 1.
    if (scene.ifs_on != 0 && s.ifs_step <= 0) {
        s.ifs_fade_in = 5;
        s.ifs_step = 11;
    }
    // The test on ifs_fade_out keeps a fade that is already running from being started again at
    // 100.
    if (scene.ifs_on == 0 && s.ifs_step > 0 && s.ifs_fade_out <= 0) {
        s.ifs_fade_out = 100;
    }
    // A countdown equal to scope_period is the resting state of run_scope_lines, where it ticks
    // only after a rare draw.
    if (scene.scope_on == 0) {
        s.scope_countdown = s.scope_period;
    }
}

void choose_centre(EngineState* engine) {
    ZoomSettings& z = engine->zoom_settings;
    const int32_t w = engine->width;
    const int32_t h = engine->height;
    // Of the 25 outcomes, three give the bottom middle, two the right side, two the left side and
    // 18 the middle of the frame.
    switch (random_below(engine, 25)) {
    case 0:
    case 3:
    case 6:
        z.centre_y = h - 1;
        z.centre_x = w / 2;
        break;
    case 1:
    case 4:
        // The side cases leave centre_y alone, so a centre put at the bottom by an earlier draw
        // stays at the bottom.
        z.centre_x = w - 1;
        break;
    case 2:
    case 5:
        z.centre_x = 1;
        break;
    default:
        z.centre_x = w / 2;
        z.centre_y = h / 2;
        break;
    }
    // These modes override the draw above, which is still made, so the random sequence moves
    // equally for every mode.
    const auto mode = static_cast<ZoomMode>(z.zoom_mode);
    if (mode == ZoomMode::Bulge || mode == ZoomMode::FlatA || mode == ZoomMode::FlatD) {
        z.centre_x = w / 2;
        z.centre_y = h / 2;
    }
}

// Successive draws of random_below(n): a then b.
int32_t draw_difference(EngineState* engine, int32_t n) {
    // Two statements fix the order of the draws, which C++ leaves open for the operands of one
    // expression. With n = 3 the result lies in -2 to 2.
    const int32_t a = random_below(engine, n);
    const int32_t b = random_below(engine, n);
    return b - a;
}

void choose_planes(EngineState* engine) {
    ZoomSettings& z = engine->zoom_settings;
    switch (random_below(engine, 15)) {
    case 0:
        // The vertical plane is drawn first here but second in case 14; swapping either pair hands
        // the values to the wrong planes.
        z.v_plane = draw_difference(engine, 3);
        z.h_plane = draw_difference(engine, 3);
        break;
    case 1:
    case 2:
        z.h_plane = 0;
        z.v_plane = 0;
        break;
    case 3:
        z.v_plane = 0;
        z.h_plane = draw_difference(engine, 8);
        break;
    case 4:
    case 5:
    case 6:
    case 7: {
        // One difference serves both planes, so they are equal and opposite, from -4 to 4.
        const int32_t difference = draw_difference(engine, 5); // b - a
        z.v_plane = -difference;
        z.h_plane = difference;
        break;
    }
    case 8: {
        // Gives 5 to 12, so this case never leaves the planes level.
        const int32_t a = random_below(engine, 8);
        z.h_plane = a + 5;
        z.v_plane = -(a + 5);
        break;
    }
    case 9:
        z.v_plane = random_below(engine, 8) + 5;
        // Keeps the size of the earlier horizontal plane and only turns its sign; 0 stays 0.
        z.h_plane = -z.h_plane;
        break;
    case 13:
        z.h_plane = 0;
        z.v_plane = -draw_difference(engine, 10); // a - b
        break;
    case 14:
        z.h_plane = -draw_difference(engine, 10);
        z.v_plane = -draw_difference(engine, 10);
        break;
    default: // 10 to 12: no change
        break;
    }
}

void zarn_changes(EngineState* engine, bool& send) {
    UpdateState& s = engine->schedule;
    ZoomSettings& z = engine->zoom_settings;

    choose_scene(engine);
    request_ifs_and_scope(engine);
    // The starting lock in frames. The steps below replace it, double it or add to it, so their
    // order decides the final length.
    s.change_lock = 50;
    const int32_t target = speed_target(engine->audio.speed);

    // The tests stop at the first failure, so this generator moves only on a reversed frame whose
    // counter is a multiple of 13.
    if (z.reversed != 0 && engine->frame_counter % 13 == 0 &&
        standard_next(engine->shared->generator) % 5 == 0) {
        z.reversed = 0;
        z.zoom_speed = 126;
        s.change_lock = 75;
    }
    // Comes after the block above and can turn the reverse straight back on, replacing its lock of
    // 75.
    if (random_below(engine, 10) == 0) {
        z.reversed = 1;
        s.change_lock = 100;
    }
    if (random_below(engine, 10) == 0) {
        z.zoom_speed = 127;
    }
    // When both this draw and the one before it succeed, 129 is the speed that stays.
    if (random_below(engine, 12) == 0) {
        z.zoom_speed = 129;
    }
    choose_centre(engine);
    choose_planes(engine);
    if (random_below(engine, 5) == 0) {
        z.noise = static_cast<uint8_t>(1 + random_below(engine, 2));
        s.change_lock *= 2;
    } else {
        z.noise = 0;
    }
    // Must follow choose_planes and the noise draw, whose results it discards; a lock doubled for
    // noise stays doubled.
    if (static_cast<ZoomMode>(z.zoom_mode) == ZoomMode::Bulge) {
        z.h_plane = 0;
        z.v_plane = 0;
        z.noise = 0;
    }
    // Reads the centre that choose_centre has just set, so it has to come after that call and
    // after the planes are drawn.
    if (z.centre_x == 1 || z.centre_x == engine->width - 1) {
        z.v_plane = 0;
        if (random_below(engine, 2) == 1) {
            z.h_plane = 0;
        }
    }
    if (target < z.zoom_speed) {
        send = true;
        if (random_below(engine, 40) != 0) {
            // One eighth of the way to the target: 127 with target 122 gives 1011 / 8, so 126. As
            // the target is lower, the truncated mean drops by at least 1.
            z.zoom_speed = (7 * z.zoom_speed + target) / 8;
        } else {
            z.reversed = z.reversed == 0 ? 1 : 0;
            const int32_t a = random_below(engine, 2);
            const int32_t b = random_below(engine, 2);
            // Gives 127, 128 or 129, with 128 twice as likely as either neighbour.
            z.zoom_speed = 128 + a - b;
        }
        s.change_lock += 50;
    }
    // Only a doubled lock gets past 150: 100 + 50 does not, 2 * 100 does. When send is set,
    // decide_send overwrites both transition fields later in the frame.
    if (s.change_lock > 150) {
        s.transition_step = s.base_transition_step;
        s.transition_keep = 1.0f;
    }
}

void calm_reset(EngineState* engine, bool& send) {
    if (random_below(engine, 700) != 0) {
        return;
    }
    UpdateState& s = engine->schedule;
    send = true;
    // Adds to whatever lock is there, as zarn_changes may have set one earlier in this same frame.
    s.change_lock += 50;
    engine->zoom_settings.zoom_speed = 127;
    s.transition_step = s.base_transition_step;
    s.transition_keep = 1.0f;
}

void creep(EngineState* engine, int32_t forced_mode, bool& send) {
    ZoomSettings& z = engine->zoom_settings;
    // Close to silence the speed climbs 3 every 16 frames and stops at 124 to 126; the slower
    // climb below ends at 123.
    if (engine->audio.speed < 0.01f && z.zoom_speed < 124 && engine->frame_counter % 16 == 0) {
        z.zoom_speed += 3;
        send = true;
    }
    if (engine->frame_counter % 73 == 0 && z.zoom_speed < 123) {
        z.zoom_speed += 1;
        send = true;
    }
    // Forced modes count from 1 and stored ones from 0. This repeats on every frame, so a forced
    // mode within the limit sends the settings each time.
    if (forced_mode >= 1 && forced_mode <= kForcedModeLimit) {
        z.zoom_mode = static_cast<int8_t>(forced_mode - 1);
        send = true;
    }
}

// Decides whether this frame hands the settings to the zoom filter, and with
// which transition. Settings are re-sent at least every 302 frames.
void decide_send(EngineState* engine, int32_t forced_mode, bool& send) {
    UpdateState& s = engine->schedule;
    if (!send) {
        // A re-send by age leaves the transition fields and sent_zoom_speed as they are.
        if (s.settings_age > 300) {
            send = true;
            s.settings_age = 0;
        } else {
            ++s.settings_age;
        }
        return;
    }
    const ZoomSettings& z = engine->zoom_settings;
    s.settings_age = 0;
    const int32_t d = std::abs(z.zoom_speed - s.sent_zoom_speed);
    // Bigger speed jumps get a bigger step: a difference of 2 keeps the base, 3 doubles it and 6
    // multiplies it by 4.
    s.transition_step = d > 2 ? s.base_transition_step * ((d + 2) / 2) : s.base_transition_step;
    s.sent_zoom_speed = z.zoom_speed;
    s.transition_keep = 1.0f;
    // A zarn in a quiet window, or a forced mode, eases in slowly.
    if ((engine->audio.since_zarn == 0 && engine->audio.zarns_in_window < 2) || forced_mode >= 1) {
        // Replaces the step worked out above, so the size of the speed change has no effect here.
        s.transition_step = 0;
        s.transition_keep = s.slow_keep;
    }
}

// --- Layers after the zoom ---------------------------------------------------

void switch_scope_lines(EngineState* engine, const ScopeTarget& t, int32_t colour_a, int32_t colour_b) {
    scope_line_switch(engine->scope_a, t.shape, t.position_a, t.amplitude, colour_a);
    scope_line_switch(engine->scope_b, t.shape, t.position_b, t.amplitude, colour_b);
}

void switch_to_new_targets(EngineState* engine) {
    const ScopeTarget t = choose_scope_shape(engine, false);
    // The two colours add up to 5, an odd number, so the lines never get the same one: 2 goes with
    // 3.
    switch_scope_lines(engine, t, t.colour, 5 - t.colour);
}

void run_scope_lines(EngineState* engine, const SampleFrame& samples) {
    UpdateState& s = engine->schedule;
    const uint32_t frame = engine->frame_counter;
    const bool scope_on = engine->current_scene->scope_on != 0;
    constexpr auto black = static_cast<int32_t>(ScopeColour::Black);

    // With the scope off, a new hiding target is drawn and sent on every frame, in black whatever
    // colour was drawn.
    if (!scope_on) {
        const ScopeTarget t = choose_scope_shape(engine, true);
        switch_scope_lines(engine, t, black, black);
    }
    // Away from scope_period the countdown runs to 0 and stays there, because the -1 is put back
    // to 0 at once.
    if (s.scope_countdown != s.scope_period) {
        --s.scope_countdown;
        if (s.scope_countdown == -1) {
            s.scope_countdown = 0;
        }
    } else if (frame % 80 == 0 && random_below(engine, 5) == 0) {
        --s.scope_countdown;
    }
    // scope_on is tested last, so the random value is used up even when the scene has the scope
    // off.
    if (frame % 120 == 0 && random_below(engine, 4) == 0 && scope_on) {
        if (s.scope_countdown == 0) {
            s.scope_countdown = s.scope_period;
        } else if (s.scope_countdown == s.scope_period) {
            // Cuts the rest short: the lines take new targets and have 79 frames to run before the
            // countdown reaches 0.
            s.scope_countdown = 79;
            switch_to_new_targets(engine);
        }
    }
    // At a countdown of 0 the lines are drawn only while since_zarn is below 5.
    if (s.scope_countdown != 0 || engine->audio.since_zarn < 5) {
        engine->scope_b->brightness = engine->scope_a->brightness; // the two lines pulse together
        scope_line_draw(effect_context(engine), engine->scope_a, samples.samples[0], engine->back_frame);
        scope_line_draw(effect_context(engine), engine->scope_b, samples.samples[1], engine->back_frame);
        if (frame % 121 == 9 && random_below(engine, 3) == 1 &&
            (s.scope_countdown == 0 || s.scope_countdown == s.scope_period)) {
            switch_to_new_targets(engine);
        }
    }
}

} // namespace

int32_t speed_target(float speed) {
    // The 1 makes the logarithm 0 at speed 0, giving 129. Speed 0.15 gives 10 and 125.5, cut to
    // 125; speed 1 gives 122.
    const float argument = 60.0f * speed + 1.0f;
    return static_cast<int32_t>(129.0 - 3.5 * std::log10(static_cast<double>(argument)));
}

ScopeTarget choose_scope_shape(EngineState* engine, bool hiding) {
    const float w = static_cast<float>(engine->width);
    const float h = static_cast<float>(engine->height);
    ScopeTarget t{};
    t.shape = random_below(engine, 3);
    t.amplitude = 1.0f;
    switch (static_cast<ScopeShape>(t.shape)) {
    case ScopeShape::Circle:
        if (hiding) {
            t.position_a = t.position_b = 0.47f;
            t.amplitude = 0.8f;
        } else if (random_below(engine, 3) == 0) {
            // One chance in three; the two outcomes below share the rest evenly, so each also gets
            // a third.
            t.position_a = t.position_b = 0.0f;
            t.amplitude = 3.0f;
        } else if (random_below(engine, 2) == 1) {
            t.position_a = h * 0.4f;
            t.position_b = h * 0.22f;
        } else {
            t.position_a = t.position_b = static_cast<float>(static_cast<double>(h) * 0.35);
        }
        break;
    case ScopeShape::HorizontalLine:
        // The draw stands before the hiding test, so a hiding call uses up a value as well;
        // swapping the two would shift later draws.
        if (random_below(engine, 4) == 0 && !hiding) {
            t.position_a = t.position_b = h * 0.5f;
            t.amplitude = 2.0f;
        } else {
            // Whole-number division, unlike the vertical case: height 480 gives 68, not 68.57.
            t.position_a = static_cast<float>(engine->height / 7);
            t.position_b = h * 6.0f / 7.0f;
        }
        break;
    case ScopeShape::VerticalLine:
        if (random_below(engine, 3) == 0 && !hiding) {
            t.position_a = t.position_b = w * 0.5f;
            t.amplitude = 1.5f;
        } else {
            t.position_a = w / 7.0f;
            t.position_b = w * 6.0f / 7.0f;
        }
        break;
    }
    t.colour = random_below(engine, 6);
    return t;
}

Pixel32* engine_update(EngineState* engine, const SampleFrame& frame_samples, int32_t forced_mode) {
    UpdateState& s = engine->schedule;
    // Has to come first: the layers and the scheduling below read the speed, volume and since_zarn
    // of this frame.
    sound_analyse(frame_samples, engine->audio);

    // Layers before the zoom, into front_frame.
    run_ifs_layer(engine);
    // Runs before choose_scene, so the points follow the scene of the previous frame, while the
    // tentacles and scope lines follow a scene picked in this one.
    if (engine->current_scene->points_on != 0) {
        draw_point_figures(engine);
    }

    // Scheduling: scenes and zoom settings answer the music.
    s.change_lock = std::max(s.change_lock - 1, 0);
    // draw_zoom_mode does not get this flag, so a newly drawn mode waits in zoom_settings until
    // another step causes a send.
    bool send = false;
    draw_zoom_mode(engine, forced_mode);
    // A lock of 50 reopens 50 frames later. Until then neither function runs, though
    // draw_zoom_mode and creep still do.
    if (s.change_lock == 0) {
        if (engine->audio.since_zarn == 0) {
            zarn_changes(engine, send);
        }
        calm_reset(engine, send);
    }
    creep(engine, forced_mode, send);
    decide_send(engine, forced_mode, send);

    zoom_step(engine->effects.get<ZoomEffect>(), effect_context(engine), engine->routines.zoom_routine,
              engine->front_frame, engine->back_frame, send ? &engine->zoom_settings : nullptr, engine->width,
              engine->height, s.transition_step, s.transition_keep);

    // Layers after the zoom.
    const EffectContext context = effect_context(engine);
    tentacle_layer_render(engine->effects.get<TentaclesEffect>(), engine->front_frame, engine->back_frame,
                          context, engine->current_scene->tentacles_on);
    // Drawn into front_frame after the zoom has read it, so the particles show in this frame but
    // are not in the zoomed picture.
    particles_render(engine->effects.get<ParticlesEffect>(), engine->front_frame, context);
    // These lines go into back_frame, so they first reach the output on the next frame, after a
    // pass through the zoom.
    run_scope_lines(engine, frame_samples);

    // The composed front frame goes out through the flash pass; the zoomed
    // back frame, with what was drawn into it, feeds the next frame.
    ++engine->frame_counter;
    std::swap(engine->front_frame, engine->back_frame);
    // After the swap back_frame is the frame just composed; moving this call above the swap would
    // show the other frame.
    flash_render(engine->effects.get<FlashEffect>(), engine->back_frame, engine->output_frame,
                 effect_context(engine));
    return engine->output_frame;
}

} // namespace zarn
