// A private PulseAudio daemon for the tests of the sound commands: its own
// folder (runtime, state, home), its own socket, two null sinks (the default
// one, "zarn_test", and another), no session bus. The commands started by
// the tests reach it through PulseEnvironment; a user's running sound server
// is never touched.
#pragma once

#include "support/virtual_display.hpp"

#include <filesystem>
#include <string>

namespace zarn::cli::testing {

class PulseServer {
  public:
    // Starts the daemon and waits until it takes connections (10 s at most).
    PulseServer();
    // Kills the daemon (it may be stopped or gone already) and removes its folder.
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Why the daemon did not start, with what it logged; empty when it runs.
    const std::string& error() const { return error_; }
    // "unix:<socket>", for PULSE_SERVER.
    std::string address() const;
    // The folder of its files, where a client's configuration goes too.
    const std::filesystem::path& folder() const { return folder_; }
    // Sends signal to the daemon: SIGKILL for a server that goes away,
    // SIGSTOP for one that stops answering.
    void send(int signal) const;

    // The default sink, a null sink, and its monitor as PulseAudio names them.
    static constexpr const char* sink = "zarn_test";
    static constexpr const char* sink_description = "Zarn test sink";
    static constexpr const char* monitor = "zarn_test.monitor";
    // PulseAudio's player and recorder, as found when the tests were built.
    static const char* const paplay;
    static const char* const parec;

  private:
    std::filesystem::path folder_;
    int process_ = -1;
    std::string error_;
};

// What a command started by a test sees: the virtual display and the window
// settings of WindowTestEnvironment, SDL on PulseAudio, and the private
// server as the only one (no autospawn, a cookie of its own).
class PulseEnvironment {
  public:
    explicit PulseEnvironment(const PulseServer& server);

  private:
    WindowTestEnvironment window_;
    ScopedEnvironment sound_{"SDL_AUDIODRIVER", std::string("pulseaudio")};
    ScopedEnvironment server_;
    ScopedEnvironment client_config_;
    ScopedEnvironment cookie_;
};

} // namespace zarn::cli::testing
