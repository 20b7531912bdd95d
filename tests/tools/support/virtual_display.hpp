// A virtual X display (Xvfb) for the tests of the window commands, and
// changes to the environment that the commands started by the tests inherit.
#pragma once

#include <optional>
#include <string>

namespace zarn::cli::testing {

// Starts Xvfb on a free display number and stops it on destruction. A
// missing or failing Xvfb is a test failure, never a skip.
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
