// The window of `zarn play` and `zarn live`: draws the engine's picture from
// the sound being heard, at the display's refresh rate or --fps, and answers
// the keys.
#pragma once

#include "common/options.hpp"
#include "live/sdl_session.hpp"
#include "live/sound_source.hpp"

#include <atomic>

namespace zarn::cli {

// Runs until the sound ends, the user quits, --exit-after has passed or stop
// is set (which throws an interruption). The session's video must be started.
// Failures of the window or the sound device throw a CommandError.
void run_window(SoundSource& source, const WindowOptions& options, const std::atomic<bool>& stop);

// The keys, for --help and the README.
extern const char* const window_keys_help;

} // namespace zarn::cli
