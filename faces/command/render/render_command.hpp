// `zarn render` and `zarn demo`: audio in, frames drawn by the engine, a
// video, pictures or raw frames out.
#pragma once

#include "common/options.hpp"

#include <atomic>

namespace zarn::cli {

// Renders options.input (the demo track when it is empty) to options.output.
// Throws CommandError; stop, set from a signal handler, interrupts the render.
void run_render(const RenderOptions& options, const std::atomic<bool>& stop);

} // namespace zarn::cli
