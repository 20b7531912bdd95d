// What an effect is handed each time the engine calls it: the frame size, its
// random sources, the line routine and the sound analysis, read-only. An
// effect sees nothing else of the engine; anything more it needs (a scene
// flag, the fractal's stride) comes as an argument of its own routines.
#pragma once

#include "base/draw.hpp"
#include "base/random.hpp"
#include "base/sound.hpp"

#include <cstdint>

namespace zarn {

struct EffectContext {
    int32_t width;
    int32_t height;
    int32_t pixel_count;
    RandomPool* random;           // null while the engine makes its effects: none draws then
    StandardGenerator* generator; // shared with the engine's other users of it
    LineRoutine line_routine;
    const SoundState* sound;
};

inline int32_t random_next(const EffectContext& context) {
    return random_next(*context.random);
}

inline int32_t random_below(const EffectContext& context, int32_t n) {
    return random_below(*context.random, n);
}

} // namespace zarn
