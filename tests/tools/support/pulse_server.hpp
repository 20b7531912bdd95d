// A private sound server that speaks PulseAudio's protocol, for the tests of
// the sound commands: PulseAudio's own daemon, or PipeWire with its session
// manager and its Pulse server (and a session bus of their own). Either has
// its own folder (runtime, state, home) and socket, and two null sinks: the
// default one, "zarn_test", and another. The commands started by the tests
// reach it through PulseEnvironment; a user's running sound server is never
// touched.
#pragma once

#include "support/virtual_display.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace zarn::cli::testing {

enum class SoundServerKind { pulseaudio, pipewire };

class PulseServer {
  public:
    // Starts the server and waits until it takes connections and has its
    // sinks (10 s at most).
    explicit PulseServer(SoundServerKind kind = SoundServerKind::pulseaudio);
    // Kills its processes (they may be stopped or gone already) and removes its folder.
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Why the tests of a server of this kind cannot run here: a program
    // it, its clients or the window need is not installed (see
    // missing_programs); empty when they can.
    static std::string missing(SoundServerKind kind);
    // Why the server did not start, with what it logged; empty when it runs.
    const std::string& error() const { return error_; }
    // "unix:<socket>", for PULSE_SERVER.
    std::string address() const;
    // The folder of its files, where a client's configuration goes too.
    const std::filesystem::path& folder() const { return folder_; }
    // How many streams of kind the server has: "sink-inputs" (players) or
    // "source-outputs" (recorders); -1 when it does not answer.
    int stream_count(const std::string& kind);
    // Sends signal to the process that serves the socket: SIGKILL for a
    // server that goes away, SIGSTOP for one that stops answering.
    void send(int signal) const;

    // The default sink, a null sink, and its monitor as the server names them.
    static constexpr const char* sink = "zarn_test";
    static constexpr const char* sink_description = "Zarn-test-sink";
    static constexpr const char* monitor = "zarn_test.monitor";
    // PulseAudio's player and recorder, as found when the tests were built.
    static const char* const paplay;
    static const char* const parec;

  private:
    // Starts program with the server's environment, its output in log; false when it ended at once.
    int start(const std::vector<std::string>& words, const std::string& log);
    // Runs pactl on the server; its exit status, its output in out.
    int pactl(const std::vector<std::string>& args, std::string* out = nullptr);
    bool wait_for_socket(const std::filesystem::path& socket_path, const std::string& log);
    void start_pulseaudio();
    void start_pipewire();
    void add_sinks();
    std::string failure(const std::string& what, const std::string& log) const;

    std::filesystem::path folder_;
    std::vector<std::string> environment_;
    std::vector<int> processes_; // in the order started; the last serves the socket
    std::string error_;
};

// What a command started by a test sees: the virtual display and the window
// settings of WindowTestEnvironment, SDL on PulseAudio's protocol, and the
// private server as the only one (no autospawn, a cookie of its own).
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
