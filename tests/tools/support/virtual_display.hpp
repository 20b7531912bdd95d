// A virtual X display (Xvfb) for the tests of the window commands, and
// changes to the environment that the commands started by the tests inherit.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zarn::cli::testing {

// Starts Xvfb on a free display number and stops it on destruction. An Xvfb
// that is there and fails is a test failure; one that is not installed skips
// the window tests (see missing_programs).
class VirtualDisplay {
  public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when it did not start.
    const std::string& name() const { return name_; }

  private:
    int process_ = -1;
    std::string name_;
};

// Sets (or with no value, removes) an environment variable for its lifetime.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, std::optional<std::string> value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Why tests that need programs of the machine (a display server, a sound
// server) cannot run: "no <program>" for the first of programs that is not
// installed, empty when all are. Under ZARN_TEST_EVERY_HOST=1 (make test and
// CI, which install everything) it is always empty, so that a program gone
// missing fails the tests instead of skipping them.
std::string missing_programs(const std::vector<const char*>& programs);
// The same for the window tests: the virtual display.
std::string missing_display();

// The display shared by the tests of one program: started on first use,
// stopped at exit; empty when Xvfb did not start.
const std::string& shared_display_name();

// What a window command sees in a test: the shared display and no other, and
// SDL's dummy sound system, which takes and gives sound at the pace of real
// time as a sound card does. The virtual display has no graphics card, so SDL
// draws in software rather than through Mesa's software OpenGL, which is slow
// to start and, once unloaded, leaves memory that leak checkers report; and
// there is no session bus, which D-Bus (used by SDL) would try to start.
class WindowTestEnvironment {
  private:
    ScopedEnvironment display_{"DISPLAY", shared_display_name()};
    ScopedEnvironment wayland_{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnvironment video_{"SDL_VIDEODRIVER", std::nullopt};
    ScopedEnvironment sound_{"SDL_AUDIODRIVER", std::string("dummy")};
    ScopedEnvironment renderer_{"SDL_RENDER_DRIVER", std::string("software")};
    ScopedEnvironment framebuffer_{"SDL_FRAMEBUFFER_ACCELERATION", std::string("0")};
    ScopedEnvironment session_bus_{"DBUS_SESSION_BUS_ADDRESS", std::string("disabled:")};
};

} // namespace zarn::cli::testing
