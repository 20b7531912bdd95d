// What a look lets the engine hear: the music brought to a steady level.
//
// The engine judges every frame's peak against the loudest it has ever heard,
// so a loud intro leaves the rest of a song dark, and a quiet recording never
// lights it up. A look raises or lowers each frame so that the music sits near
// one level: a slow follower of the music's RMS (quick up, slow down) sets the
// gain, which glides to its new value so that no frame jumps. In silence the
// follower holds and the gain glides back to 1: silence stays silent.
#pragma once

#include "base/types.hpp"
#include "looks/look_table.hpp"

namespace zarn {

struct Hearing {
    float level = 0.0f; // the slow follower of the music's RMS; 0 before the first sound
    float gain = 1.0f;  // what the last frame was multiplied by
};

// Below this RMS (-60 dBFS) a frame is silence.
inline constexpr float kSilenceRms = 0.001f;

// The RMS of both channels of a frame, full scale 1.
float frame_rms(const SampleFrame& frame);

// Brings the frame to the look's level, in place; rms is the frame's own.
// emphasis (1 or more) raises this frame alone above that level: an onset
// the engine should hear as a beat.
void hearing_adjust(Hearing& hearing, const LookSettings& look, float rms, SampleFrame& frame,
                    float emphasis = 1.0f);

} // namespace zarn
