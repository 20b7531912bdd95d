// The scope lines after the zoom: when they hide, morph to new targets or
// are drawn, from the scene, the countdown and the beats.
#include "engine/scope_decisions.hpp"

#include "effects/scope/scope_lines.hpp"

namespace zarn {

namespace {

void switch_scope_lines(EngineState* engine, const ScopeTarget& t, int32_t colour_a, int32_t colour_b) {
    ScopeLines& lines = engine->effects.get<ScopeEffect>();
    scope_line_switch(lines.a, t.shape, t.position_a, t.amplitude, colour_a);
    scope_line_switch(lines.b, t.shape, t.position_b, t.amplitude, colour_b);
}

// The colours mirror each other within 0 to 5, so the two lines never share one: 2 for the first
// gives 3 for the second.
void switch_to_new_targets(EngineState* engine) {
    const ScopeTarget t = choose_scope_shape(engine, false);
    switch_scope_lines(engine, t, t.colour, 5 - t.colour);
}

} // namespace

// The countdown rests at scope_period until a random draw starts it, then falls by one a call to 0
// and stays there. At 0 the lines are drawn only while since_zarn is below 5.
void run_scope_lines(EngineState* engine, const SampleFrame& samples) {
    UpdateState& s = engine->schedule;
    const uint32_t frame = engine->frame_counter;
    const bool scope_on = engine->current_scene->scope_on != 0;
    constexpr auto kBlack = static_cast<int32_t>(ScopeColour::Black);

    // Repeated on each call while the scene has no scope lines, so black stays their target;
    // change_scene set the countdown to the period, which keeps them drawn meanwhile.
    if (!scope_on) {
        const ScopeTarget t = choose_scope_shape(engine, true);
        switch_scope_lines(engine, t, kBlack, kBlack);
    }
    if (s.scope_countdown != s.scope_period) {
        --s.scope_countdown;
        if (s.scope_countdown == -1) {
            s.scope_countdown = 0;
        }
    } else if (frame % 80 == 0 && random_below(engine, 5) == 0) {
        --s.scope_countdown;
    }
    // The draw precedes the scope_on test and is spent even when the scope is off; swapping them
    // would shift the later random values of a seeded run.
    if (frame % 120 == 0 && random_below(engine, 4) == 0 && scope_on) {
        if (s.scope_countdown == 0) {
            s.scope_countdown = s.scope_period;
        } else if (s.scope_countdown == s.scope_period) {
            // One below the period of 80, so the countdown falls from the next call on.
            s.scope_countdown = 79;
            switch_to_new_targets(engine);
        }
    }
    if (s.scope_countdown != 0 || engine->audio.since_zarn < 5) {
        ScopeLines& lines = engine->effects.get<ScopeEffect>();
        lines.b->brightness = lines.a->brightness; // the two lines pulse together
        scope_line_draw(effect_context(engine), lines.a, samples.samples[0], engine->back_frame);
        scope_line_draw(effect_context(engine), lines.b, samples.samples[1], engine->back_frame);
        // Frames 9, 130, 251 and so on, with the countdown at either resting value; this frame's
        // lines are already drawn with the old targets.
        if (frame % 121 == 9 && random_below(engine, 3) == 1 &&
            (s.scope_countdown == 0 || s.scope_countdown == s.scope_period)) {
            switch_to_new_targets(engine);
        }
    }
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
        // Drawn before hiding is tested, so a hiding call spends this draw too, then takes the
        // separate positions.
        if (random_below(engine, 4) == 0 && !hiding) {
            t.position_a = t.position_b = h * 0.5f;
            t.amplitude = 2.0f;
        } else {
            // Integer division: height 240 gives 34, the other line about 205.7.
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

} // namespace zarn
