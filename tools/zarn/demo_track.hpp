// The built-in track of `zarn demo`: about thirty seconds of stereo music at
// 44.1 kHz made in code, the same on every run. A quiet intro of pads and soft
// hi-hats, a build-up where kicks, bass, a snare roll and a noise riser grow,
// a one-beat gap and a loud drop, so that the picture shows beats, big beats
// and scene changes.
#pragma once

#include "audio_buffer.hpp"

namespace zarn::cli {

AudioBuffer synthesise_demo_track();

} // namespace zarn::cli
