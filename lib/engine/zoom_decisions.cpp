// The zoom decisions of a frame: the draw of a new zoom mode, the settings a
// zarn changes, the calm reset, the creeps back toward the middle speed and
// whether this frame hands the settings to the zoom filter.
#include "engine/zoom_decisions.hpp"

#include "engine/update.hpp"

#include <cmath>
#include <cstdlib>
#include <iterator>

namespace zarn {

namespace {

// What a row of the zoom mode draw does to the wave overlay; the draws, where
// there are any, come before the mode's own.
enum class WaveRule : uint8_t { Keep, Off, On, OneInTwo, OneInThree };

// Rows are drawn by index, so a mode's weight is the number of rows it fills: Plain has 7 of the
// 34, Road 3 and Bulge 2. Adding, removing or retyping a row shifts these odds.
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
// The draw takes its bound from the table itself, so this only stops the odds from changing
// unnoticed when a row is added or lost.
static_assert(kZoomModeRowCount == 34);

// Only the two OneIn rules use up a random number; the others leave the sequence of draws alone.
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
    // Reached only by a value outside the enumerators, which then acts as Keep.
    return current;
}

void apply_zoom_mode_row(EngineState* engine, const ZoomModeRow& row) {
    ZoomSettings& z = engine->zoom_settings;
    z.wave = wave_for(engine, row.wave, z.wave);
    z.zoom_mode = static_cast<int8_t>(row.mode);
    if (row.mode == ZoomMode::Ripple) {
        z.reversed = 0;
        if (random_below(engine, 2) == 1) {
            // Integer halves round down: 120 becomes 123 and 129 becomes 128, while 126 stays at
            // 126.
            z.zoom_speed = (z.zoom_speed + 127) / 2;
        }
    }
}

// Of 25 draws, three put the centre at the bottom edge, two at the right, two at the left and
// eighteen in the middle. It reads the current zoom mode, so draw_zoom_mode has to run first.
void choose_centre(EngineState* engine) {
    ZoomSettings& z = engine->zoom_settings;
    const int32_t w = engine->width;
    const int32_t h = engine->height;
    switch (random_below(engine, 25)) {
    case 0:
    case 3:
    case 6:
        z.centre_y = h - 1;
        z.centre_x = w / 2;
        break;
    case 1:
    case 4:
        // The side cases leave centre_y as an earlier frame set it. change_zoom_on_zarn recognises
        // a side centre by exactly these x values, w - 1 and 1.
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
    const auto mode = static_cast<ZoomMode>(z.zoom_mode);
    // These modes override the draw above, which has been spent all the same.
    if (mode == ZoomMode::Bulge || mode == ZoomMode::FlatA || mode == ZoomMode::FlatD) {
        z.centre_x = w / 2;
        z.centre_y = h / 2;
    }
}

// Successive draws of random_below(n): a then b.
int32_t draw_difference(EngineState* engine, int32_t n) {
    // Two statements fix which draw comes first; inside one expression the order would be
    // unspecified. The result lies in -(n - 1) .. n - 1.
    const int32_t a = random_below(engine, n);
    const int32_t b = random_below(engine, n);
    return b - a;
}

// Draws 10 to 12 keep the planes of earlier frames, so tilts can outlast several zarns.
void choose_planes(EngineState* engine) {
    ZoomSettings& z = engine->zoom_settings;
    switch (random_below(engine, 15)) {
    case 0:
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
        // One difference serves both planes, so they are always opposite: a = 1 and b = 4 give
        // h_plane 3 and v_plane -3.
        const int32_t difference = draw_difference(engine, 5); // b - a
        z.v_plane = -difference;
        z.h_plane = difference;
        break;
    }
    case 8: {
        const int32_t a = random_below(engine, 8);
        z.h_plane = a + 5;
        z.v_plane = -(a + 5);
        break;
    }
    case 9:
        z.v_plane = random_below(engine, 8) + 5;
        // Turns round whatever the plane was before; a zero stays zero.
        z.h_plane = -z.h_plane;
        break;
    case 13:
        z.h_plane = 0;
        z.v_plane = -draw_difference(engine, 10); // a - b
        break;
    case 14:
        // Here h_plane takes the first pair of draws, where case 0 gives it to v_plane.
        z.h_plane = -draw_difference(engine, 10);
        z.v_plane = -draw_difference(engine, 10);
        break;
    default: // 10 to 12: no change
        break;
    }
}

} // namespace

// It cannot set send: a mode drawn here waits in the settings until a frame that sends them. With
// forced_mode 1 to 10, creep replaces the mode later in the same frame, but the row's wave,
// reverse and speed changes stay.
void draw_zoom_mode(EngineState* engine, int32_t forced_mode) {
    const bool armed =
        engine->audio.since_zarn == 0 || forced_mode >= 1 || engine->schedule.settings_age > 300;
    if (armed && random_below(engine, 16) == 0) {
        apply_zoom_mode_row(engine, kZoomModeRows[random_below(engine, kZoomModeRowCount)]);
    }
}

void change_zoom_on_zarn(EngineState* engine, bool& send) {
    UpdateState& s = engine->schedule;
    ZoomSettings& z = engine->zoom_settings;

    // Counted in frames, as engine_update takes off one each frame. The steps below replace,
    // double or add to it, so their order matters.
    s.change_lock = 50;
    const int32_t target = speed_target(engine->audio.speed);

    // The shared generator is stepped only when the first two conditions hold.
    if (z.reversed != 0 && engine->frame_counter % 13 == 0 &&
        standard_next(engine->shared->generator) % 5 == 0) {
        z.reversed = 0;
        z.zoom_speed = 126;
        s.change_lock = 75;
    }
    if (random_below(engine, 10) == 0) {
        z.reversed = 1;
        s.change_lock = 100;
    }
    if (random_below(engine, 10) == 0) {
        z.zoom_speed = 127;
    }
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
    // Bulge goes without planes and noise, but a lock doubled for the noise stays doubled.
    if (static_cast<ZoomMode>(z.zoom_mode) == ZoomMode::Bulge) {
        z.h_plane = 0;
        z.v_plane = 0;
        z.noise = 0;
    }
    if (z.centre_x == 1 || z.centre_x == engine->width - 1) {
        z.v_plane = 0;
        if (random_below(engine, 2) == 1) {
            z.h_plane = 0;
        }
    }
    if (target < z.zoom_speed) {
        send = true;
        if (random_below(engine, 40) != 0) {
            // Moves an eighth of the way, rounded down, so the speed falls by at least one: 128
            // with target 122 gives 1018 / 8 = 127.
            z.zoom_speed = (7 * z.zoom_speed + target) / 8;
        } else {
            z.reversed = z.reversed == 0 ? 1 : 0;
            const int32_t a = random_below(engine, 2);
            const int32_t b = random_below(engine, 2);
            z.zoom_speed = 128 + a - b;
        }
        s.change_lock += 50;
    }
    // Takes a reverse with noise (100 * 2 = 200), or 75 doubled plus 50; a plain reverse that also
    // slows stops at 150. decide_send sets both values anew if the frame sends.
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
    // Added, not assigned: a zarn in this same frame may just have set the lock.
    s.change_lock += 50;
    engine->zoom_settings.zoom_speed = 127;
    s.transition_step = s.base_transition_step;
    s.transition_keep = 1.0f;
}

void creep(EngineState* engine, int32_t forced_mode, bool& send) {
    ZoomSettings& z = engine->zoom_settings;
    // The limit keeps the jump of 3 at 126 or below. Creeping ignores change_lock.
    if (engine->audio.speed < 0.01f && z.zoom_speed < 124 && engine->frame_counter % 16 == 0) {
        z.zoom_speed += 3;
        send = true;
    }
    // Works in loud music too, but lifts the speed no further than 123.
    if (engine->frame_counter % 73 == 0 && z.zoom_speed < 123) {
        z.zoom_speed += 1;
        send = true;
    }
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
        // The timed re-send keeps the last transition and sent_zoom_speed. draw_zoom_mode has
        // already seen the same age this frame, so a new mode may go out with it.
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
    // Measured from the speed last sent, so changes that were not sent add up. A difference of 5
    // gives (5 + 2) / 2 = 3 base steps; up to 2 gives one.
    const int32_t d = std::abs(z.zoom_speed - s.sent_zoom_speed);
    s.transition_step = d > 2 ? s.base_transition_step * ((d + 2) / 2) : s.base_transition_step;
    s.sent_zoom_speed = z.zoom_speed;
    s.transition_keep = 1.0f;
    // A zarn in a quiet window, or a forced mode, eases in slowly.
    if ((engine->audio.since_zarn == 0 && engine->audio.zarns_in_window < 2) || forced_mode >= 1) {
        s.transition_step = 0;
        s.transition_keep = s.slow_keep;
    }
}

int32_t speed_target(float speed) {
    // Adding 1 keeps the logarithm at zero or above. Speed 0 gives 129; speed 1 gives 129 - 3.5 *
    // 1.785 = 122.75, cut to 122.
    const float argument = 60.0f * speed + 1.0f;
    return static_cast<int32_t>(129.0 - 3.5 * std::log10(static_cast<double>(argument)));
}

} // namespace zarn
