// The beat shown: the brightness of each frame swings a little about the
// exposure with the music's onsets, up at once on an onset and dying away
// after it, so that a steady beat pulses the picture even where the engine's
// own picture holds still. The swing never makes a flash: a flash is a change
// of a tenth of full light over a quarter of the screen and back, so the
// swing is held, for the brightest window of the frames just shown, below
// that; and while the strobe guard holds the picture dimmed there is none.
#pragma once

#include "looks/strobe_guard.hpp"

namespace zarn {

// The multiplier of this frame's brightness: 1 - q + 2 q envelope, q being
// most (a share) or less, as the brightest window allows; last is the
// multiplier of the frames the guard saw.
float beat_pulse_multiplier(const StrobeGuard& guard, float last, float most, float envelope);

} // namespace zarn
