/*
 * Draws five coloured figures per round, on radii worked out once per frame from the frame size
 * and the sound. The phase outlives the call in the caller's state, so the motion carries on from
 * frame to frame, and the rounds of one frame share it, each starting where the last left it.
 */
#include "effects/figures/point_figures.hpp"

#include "base/draw.hpp"
#include "base/memory.hpp"

#include <algorithm>
#include <climits>

namespace zarn {

namespace {

// Float to int32 truncating toward zero. Out-of-range values give INT32_MIN,
// as the processor's own conversion does, instead of undefined behaviour.
int32_t truncate_to_int32(float value) {
    // The lower bound is the next float below -2^31, so -2^31 itself still converts; the negated
    // test also catches NaN.
    if (!(value > -2147483904.0f && value < 2147483648.0f)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// Adds as unsigned because signed overflow is undefined, and phase can lie anywhere in the int32
// range.
int32_t wrapping_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

} // namespace

PointFigures* point_figures_create(const EffectContext& /*context*/) {
    return allocate_object<PointFigures>();
}

void point_figures_destroy(PointFigures* figures) {
    free_object(figures);
}

void point_figures_render(PointFigures& figures, Pixel32* frame, const EffectContext& context) {
    const SoundState& sound = *context.sound;
    int32_t& phase = figures.phase;
    const int32_t width = context.width;
    const int32_t height = context.height;
    const int32_t ws = (2 * width) / 5;
    const int32_t hs = (2 * height) / 5;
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
        // The fraction is dropped every round: at speed 0.25 the step is 13.5, taking phase from 0
        // to 13, then 26.
        phase = truncate_to_int32(sound.speed * 50.0f + 1.0f + static_cast<float>(phase));
        const float fi = static_cast<float>(i);
        const float r2 = 10.0f * fi;
        draw_point_figure(frame, width, height, {255, 255, 51}, r1x, r1y, 152.0f * fi, 128.0f,
                          wrapping_add(phase, 2032 * i));
        // With r2x at 120 the rounds get 130, 80, 70. Dividing phase by i slows later rounds, and
        // i starts at 1, so it is never zero.
        draw_point_figure(frame, width, height, {255, 204, 5}, r2x / fi + r2, r2y / fi + r2, 96.0f,
                          80.0f * fi, phase / i);
        draw_point_figure(frame, width, height, {85, 5, 255}, r3 / fi + r2, r3 / fi + r2, fi + 122.0f, 134.0f,
                          phase / i);
        draw_point_figure(frame, width, height, {0, 0, 0}, r4, r4, 58.0f, 66.0f * fi, phase / i);
        // Here r2 is divided as well, leaving r5 / i + 10: 202, 106, 74 for an r5 of 192.
        const float r5i = (r5 + r2) / fi;
        draw_point_figure(frame, width, height, {255, 255, 255}, r5i, r5i, 66.0f, 74.0f,
                          wrapping_add(phase, 500 * i));
    }
}

} // namespace zarn
