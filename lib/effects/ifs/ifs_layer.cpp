#include "effects/ifs/ifs_layer.hpp"

#include "base/draw.hpp"
#include "base/memory.hpp"

#include <cstddef>
#include <cstdint>

namespace zarn {

namespace {

constexpr int32_t kPulsePeriod = 80;
constexpr int32_t kModeHold = 250;

// The brightness shift of this frame: 0, 1, 2, 3, 3, 2, 1, 0 for ten frames each.
int32_t advance_pulse(IfsColourState& colour) {
    int32_t c = colour.ifs_pulse + 1;
    if (c >= kPulsePeriod) {
        c = 0;
    }
    colour.ifs_pulse = c;
    return c < kPulsePeriod / 2 ? c / 10 : 7 - c / 10;
}

// Every byte shifted right on its own, so no bit falls into the byte below.
Pixel32 shifted_colour(uint32_t colour, int32_t shift) {
    return (colour >> shift) & (0x01010101u * (0xffu >> shift));
}

// ---- Colour walk -----------------------------------------------------------

// Channels 0 to 3 are blue, green, red and alpha (Pixel32 byte order).
struct Channels {
    int32_t c[4];
};

Channels load_channels(uint32_t colour) {
    return {{static_cast<int32_t>(colour & 0xffu), static_cast<int32_t>((colour >> 8) & 0xffu),
             static_cast<int32_t>((colour >> 16) & 0xffu), static_cast<int32_t>(colour >> 24)}};
}

uint32_t pack_channels(const Channels& ch) {
    return static_cast<uint32_t>(ch.c[0]) | static_cast<uint32_t>(ch.c[1]) << 8 |
           static_cast<uint32_t>(ch.c[2]) << 16 | static_cast<uint32_t>(ch.c[3]) << 24;
}

// Steps the channel and bounces it off lo..hi with a fresh random speed.
void bounce(const EffectContext& context, int32_t& value, int32_t& step, int32_t lo, int32_t hi) {
    value += step;
    if (value > hi) {
        value = hi;
        step = -1 - random_below(context, 4);
    } else if (value < lo) {
        value = lo;
        step = 1 + random_below(context, 4);
    }
}

// Channel 1 has its own ceiling of 200 and bounces off it and off its floor
// with speeds of 2 to 4.
void green_ceiling(const EffectContext& context, int32_t& value, int32_t& step) {
    if (value > 200) {
        value = 200;
        step = -2 - random_below(context, 3);
    }
}

void green_floor(const EffectContext& context, int32_t& value, int32_t& step, int32_t lo) {
    if (value < lo) {
        value = lo;
        step = 2 + random_below(context, 3);
    }
}

// Draws the change only as far as its conditions hold: the chance of 1 in 20
// is drawn even while the hold forbids a change.
void maybe_change_mode(const EffectContext& context, IfsColourState& colour, int32_t choices, int32_t on_zero,
                       int32_t otherwise) {
    if (random_below(context, 20) == 0 && colour.ifs_mode_hold < 0) {
        colour.ifs_colour_mode = random_below(context, choices) == 0 ? on_zero : otherwise;
        colour.ifs_mode_hold = kModeHold;
    }
}

// Green and red close together over a dark blue: time to leave the mode.
bool ready_to_leave(const Channels& ch) {
    return ch.c[1] > 32 && ch.c[2] < ch.c[1] + 40 && ch.c[1] < ch.c[2] + 20 && ch.c[0] < 64;
}

// Modes 0 and 2 differ only in their bounds and in which channel caps green:
// mode 0 keeps blue high, red low and alpha at 0 with green below the new
// blue; mode 2 moves all four channels with green below the alpha as loaded.
struct CappedWalk {
    int32_t blue_lo;
    int32_t blue_hi;
    int32_t cap_channel;
    int32_t red_hi;
    int32_t alpha_hi;
    int32_t mode_on_zero;
    int32_t mode_otherwise;
};

constexpr CappedWalk kMode0Walk{32, 255, 0, 64, 0, 2, 1};
constexpr CappedWalk kMode2Walk{16, 128, 3, 128, 255, 0, 1};

// The cap reads its channel when green is stepped: blue is already updated
// by then, alpha is not yet.
void walk_capped(const EffectContext& context, IfsColourState& colour, Channels& ch, const CappedWalk& walk) {
    int32_t* step = colour.ifs_colour_steps;
    bounce(context, ch.c[0], step[0], walk.blue_lo, walk.blue_hi);
    ch.c[1] += step[1];
    green_ceiling(context, ch.c[1], step[1]);
    if (ch.c[1] > ch.c[walk.cap_channel]) {
        ch.c[1] = ch.c[walk.cap_channel];
        step[1] = step[walk.cap_channel];
    }
    green_floor(context, ch.c[1], step[1], 32);
    bounce(context, ch.c[2], step[2], 0, walk.red_hi);
    bounce(context, ch.c[3], step[3], 0, walk.alpha_hi);
    if (ready_to_leave(ch)) {
        maybe_change_mode(context, colour, 3, walk.mode_on_zero, walk.mode_otherwise);
    }
}

// Red high, green trailing it, blue low, alpha held at 0.
void walk_mode_1(const EffectContext& context, IfsColourState& colour, Channels& ch) {
    int32_t* step = colour.ifs_colour_steps;
    const int32_t loaded_red = ch.c[2];
    bounce(context, ch.c[0], step[0], 0, 64);
    ch.c[1] += step[1];
    green_ceiling(context, ch.c[1], step[1]);
    if (ch.c[1] > loaded_red + 20) {
        ch.c[1] = loaded_red + 20;
        step[1] = -2 - random_below(context, 3);
        step[2] = 1 + random_below(context, 4);
        step[0] = 1 + random_below(context, 4);
    }
    green_floor(context, ch.c[1], step[1], 0);
    ch.c[2] += step[2];
    if (ch.c[2] > 255) {
        ch.c[2] = 255;
        step[2] = -1 - random_below(context, 4);
    }
    if (ch.c[2] > ch.c[1] + 40) {
        ch.c[2] = ch.c[1] + 40;
        step[2] = -1 - random_below(context, 4);
    }
    if (ch.c[2] < 0) {
        ch.c[2] = 0;
        step[2] = 1 + random_below(context, 4);
    }
    bounce(context, ch.c[3], step[3], 0, 0);
    if (ch.c[2] < 64 && ch.c[1] > 32 && ch.c[1] < ch.c[0] && ch.c[0] > 32) {
        maybe_change_mode(context, colour, 2, 2, 0);
    }
}

void walk_colour(const EffectContext& context, IfsColourState& colour) {
    Channels ch = load_channels(colour.ifs_colour);
    switch (colour.ifs_colour_mode) {
    case 0:
        walk_capped(context, colour, ch, kMode0Walk);
        break;
    case 1:
        walk_mode_1(context, colour, ch);
        break;
    case 2:
        walk_capped(context, colour, ch, kMode2Walk);
        break;
    default:
        break;
    }
    colour.ifs_colour = pack_channels(ch);
}

} // namespace

IfsLayerState* ifs_layer_create(const EffectContext& /*context*/) {
    return allocate_object<IfsLayerState>();
}

void ifs_layer_destroy(IfsLayerState* state) {
    if (state == nullptr) {
        return;
    }
    if (state->fractal != nullptr) {
        ifs_free_point_buffers(state->fractal);
        free_object(state->fractal);
    }
    free_object(state);
}

void ifs_layer_render(IfsLayerState& state, Pixel32* source, Pixel32* destination,
                      const EffectContext& context, int32_t step, IfsColourState& colour) {
    if (state.initialised == 0) {
        state.initialised = 1;
        ifs_setup(context, &state);
    }
    ifs_draw_layer(context, destination, source, step, &state, colour);
}

void ifs_draw_layer(const EffectContext& context, Pixel32* destination, const Pixel32* source, int32_t step,
                    IfsLayerState* state, IfsColourState& colour) {
    const int32_t shift = advance_pulse(colour);
    const Pixel32 plot_colour = shifted_colour(colour.ifs_colour, shift);
    int32_t count = 0;
    const FramePoint* points = ifs_next_points(context, state, &count);
    if (points != nullptr) {
        ifs_plot_points(context, destination, source, points, count, step, plot_colour);
    }
    // Held at the bottom rather than wrapping after 2^31 frames without a change.
    if (colour.ifs_mode_hold > INT32_MIN) {
        --colour.ifs_mode_hold;
    }
    walk_colour(context, colour);
}

void ifs_plot_points(const EffectContext& context, Pixel32* destination, const Pixel32* source,
                     const FramePoint* points, int32_t count, int32_t step, Pixel32 colour) {
    if (step < 1) {
        return;
    }
    const auto width = static_cast<uint32_t>(context.width);
    const auto height = static_cast<uint32_t>(context.height);
    // The last point of the list is never plotted.
    const int64_t end = static_cast<int64_t>(count) - 1;
    for (int64_t i = 0; i < end; i += step) {
        const auto x = static_cast<uint32_t>(points[i].x);
        const auto y = static_cast<uint32_t>(points[i].y);
        if (x < width && y < height) {
            const std::size_t index = static_cast<std::size_t>(y) * width + x;
            destination[index] = add_saturated(source[index], colour);
        }
    }
}

} // namespace zarn
