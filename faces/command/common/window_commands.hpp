// The commands that open a window or a sound device: `zarn play`, `zarn live`
// and `zarn devices`. The live room defines them; a build without a window
// (ZARN_COMMAND_WINDOW=OFF, no SDL) defines them in no_window.cpp instead,
// where their names stay known so that asking for one says why it is missing.
#pragma once

#include <atomic>
#include <memory>

namespace CLI {
class App;
} // namespace CLI

namespace zarn::cli {

class WindowCommands {
  public:
    virtual ~WindowCommands() = default;
    // True when the command line asked for one of them.
    virtual bool parsed() const = 0;
    // Runs the one asked for. Throws CommandError; stop, set from a signal
    // handler, ends it as an interruption.
    virtual void run(const std::atomic<bool>& stop) = 0;
};

// Adds play, live and devices to app; the result must outlive app's parsing.
std::unique_ptr<WindowCommands> add_window_commands(CLI::App& app);

} // namespace zarn::cli
