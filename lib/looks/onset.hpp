// What a look hears as the music's beats: its onsets, the moments a kick, a
// snare or a chord starts. The engine's own beat detection judges each
// frame's peak against the loudest it has ever heard, which in loud, dense
// music (every frame near the top) fires almost at random; a look that
// hears the onsets itself can show them, and can make them stand out in
// what the engine hears, so that its beats, bursts and scene changes land on
// the music's.
//
// Each frame's window is split into three bands (below about 150 Hz, up to
// about 4 kHz, and above) by one-pole filters; an onset is a rise of a
// band's energy from the last frame, in octaves (log2), summed over the
// bands, as a listener hears a kick's thump or a hi-hat's hiss start. Its
// strength is measured against the strongest onsets heard lately, so that
// quiet and loud music both give onsets of full strength, and small rises
// below a third of those count for nothing. Plain float arithmetic in a fixed
// order, and a logarithm of our own: the same on every machine.
#pragma once

#include "base/types.hpp"

#include <array>
#include <cstdint>

namespace zarn {

inline constexpr int32_t kOnsetBands = 3;

struct Onset {
    std::array<float, kOnsetBands> energy{}; // the last frame's, per band
    float strongest = 0.0f;                  // a slowly falling follower of the onsets' rises
    float envelope = 0.0f;                   // 0 .. 1: jumps on an onset, holds, and dies away
    int32_t held = 0;                        // frames the envelope still holds
};

struct OnsetHeard {
    float strength; // this frame's onset, 0 .. 1 (0: none)
    float envelope; // the onsets' envelope after this frame, 0 .. 1
};

// Hears one frame of the music as it is, before any look's gain; the
// envelope, once it has held an onset a few frames, keeps decay of itself
// a frame (below 1).
OnsetHeard onset_hear(Onset& onset, const SampleFrame& frame, float decay);

} // namespace zarn
