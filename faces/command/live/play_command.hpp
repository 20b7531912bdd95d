// `zarn play FILE`: the file through the default sound output and its
// picture in a window, drawn from the samples being heard.
#pragma once

#include "common/options.hpp"

#include <atomic>

namespace zarn::cli {

// Throws CommandError: an unreadable file or one without sound, no sound
// output, no display, a device that goes away. stop, set from a signal
// handler, ends it as an interruption.
void run_play(const WindowOptions& options, const std::atomic<bool>& stop);

} // namespace zarn::cli
