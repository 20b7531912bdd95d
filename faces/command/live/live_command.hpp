// `zarn live`: the picture of what a capture device records, by default the
// monitor of the sound output, that is what the computer is playing.
#pragma once

#include "common/options.hpp"

#include <atomic>

namespace zarn::cli {

// Throws CommandError as run_play does.
void run_live(const WindowOptions& options, const std::atomic<bool>& stop);

} // namespace zarn::cli
