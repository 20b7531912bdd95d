// The built-in track of `zarn demo`: about thirty seconds of stereo music at
// 44.1 kHz made in code, the same on every run. A calm opening tone, then
// kicks at 120 a minute, a beat every 15 frames at the default 30 a second: a
// count-in, a groove, a quiet break, a build-up with a snare roll and a riser,
// a loud drop and a broken-beat finale, so that the picture shows beats,
// bursts of sparks, flashes and changes of zoom and scene, with the
// tentacles, the fractal and the scope lines among them.
#pragma once

#include "sound/audio_buffer.hpp"

namespace zarn::cli {

AudioBuffer synthesise_demo_track();

} // namespace zarn::cli
