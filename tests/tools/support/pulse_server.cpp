#include "support/pulse_server.hpp"

#include "support/command_harness.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zarn::cli::testing {
namespace {

using Clock = std::chrono::steady_clock;

// How long a server may take to start, and to take its default sink.
Clock::duration start_limit() {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(time_limit(10.0)));
}

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool accepts_connections(const std::filesystem::path& socket_path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// fork and execve with exactly the environment given, output to log.
pid_t spawn(std::vector<std::string> words, std::vector<std::string> environment, const std::string& log,
            const std::string& folder) {
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t process = fork();
    if (process == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in < 0 || out < 0 || chdir(folder.c_str()) != 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(out, 2) < 0) {
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return process;
}

} // namespace

const char* const PulseServer::paplay = PAPLAY_PROGRAM;
const char* const PulseServer::parec = PAREC_PROGRAM;

std::string PulseServer::missing(SoundServerKind kind) {
    std::vector<const char*> programs{XVFB_PROGRAM, PAPLAY_PROGRAM, PAREC_PROGRAM, PACTL_PROGRAM};
    if (kind == SoundServerKind::pulseaudio) {
        programs.push_back(PULSEAUDIO_PROGRAM);
    } else {
        programs.insert(programs.end(),
                        {DBUS_DAEMON_PROGRAM, PIPEWIRE_PROGRAM, WIREPLUMBER_PROGRAM, PIPEWIRE_PULSE_PROGRAM});
    }
    return missing_programs(programs);
}

PulseServer::PulseServer(SoundServerKind kind) {
    std::string name = (std::filesystem::temp_directory_path() / "zarn-pulse-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
        error_ = "cannot make a folder for the sound server";
        return;
    }
    folder_ = name;
    for (const char* sub : {"runtime", "state", "home"}) {
        std::filesystem::create_directory(folder_ / sub);
    }
    std::ofstream(folder_ / "client.conf") << "autospawn = no\n";
    // The servers' whole environment: nothing of the user's session reaches them.
    const std::string home = (folder_ / "home").string();
    const std::string runtime = (folder_ / "runtime").string();
    environment_ = {"PATH=/usr/bin:/bin",
                    "HOME=" + home,
                    "XDG_CONFIG_HOME=" + home,
                    "XDG_STATE_HOME=" + (folder_ / "state").string(),
                    "XDG_RUNTIME_DIR=" + runtime,
                    "PIPEWIRE_RUNTIME_DIR=" + runtime,
                    "PULSE_RUNTIME_PATH=" + runtime,
                    "PULSE_STATE_PATH=" + (folder_ / "state").string(),
                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder_ / "bus").string(),
                    "DBUS_SYSTEM_BUS_ADDRESS=disabled:"};
    const char* const needed[] = {PAPLAY_PROGRAM, PAREC_PROGRAM, PACTL_PROGRAM};
    for (const char* program : needed) {
        if (access(program, X_OK) != 0) {
            error_ = std::string("no ") + program + " (scripts/install-deps build installs it)";
            return;
        }
    }
    if (kind == SoundServerKind::pulseaudio) {
        start_pulseaudio();
    } else {
        start_pipewire();
    }
    if (error_.empty()) {
        add_sinks();
    }
}

PulseServer::~PulseServer() {
    // The last started first; SIGKILL ends them even when a test has stopped one with SIGSTOP.
    for (auto process = processes_.rbegin(); process != processes_.rend(); ++process) {
        kill(*process, SIGKILL);
        int status = 0;
        waitpid(*process, &status, 0);
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string PulseServer::address() const {
    return "unix:" + (folder_ / "runtime" / "native").string();
}

int PulseServer::stream_count(const std::string& kind) {
    std::string out;
    if (pactl({"list", "short", kind}, &out) != 0) {
        return -1;
    }
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

void PulseServer::send(int signal) const {
    if (!processes_.empty()) {
        kill(processes_.back(), signal);
    }
}

int PulseServer::start(const std::vector<std::string>& words, const std::string& log) {
    if (access(words[0].c_str(), X_OK) != 0) {
        error_ = "no " + words[0] + " (scripts/install-deps build installs it)";
        return -1;
    }
    const pid_t process = spawn(words, environment_, (folder_ / log).string(), folder_.string());
    if (process > 0) {
        processes_.push_back(static_cast<int>(process));
    }
    return static_cast<int>(process);
}

std::string PulseServer::failure(const std::string& what, const std::string& log) const {
    return what + " did not start: " + read_text(folder_ / log);
}

bool PulseServer::wait_for_socket(const std::filesystem::path& socket_path, const std::string& log) {
    const Clock::time_point deadline = Clock::now() + start_limit();
    while (!accepts_connections(socket_path)) {
        int status = 0;
        const int process = processes_.empty() ? -1 : processes_.back();
        if (process > 0 && waitpid(process, &status, WNOHANG) == process) {
            processes_.pop_back(); // reaped: its number may be another process's soon
            error_ = failure(log, log);
            return false;
        }
        if (process <= 0 || Clock::now() > deadline) {
            error_ = failure(log, log);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void PulseServer::start_pulseaudio() {
    // Only the native protocol on the private socket is loaded (-n); the sinks come after.
    std::ofstream(folder_ / "default.pa")
        << "load-module module-native-protocol-unix auth-anonymous=1 socket="
        << (folder_ / "runtime" / "native").string() << "\n";
    // Run as root (as CI does) it warns that it is meant for --system, which
    // would be a system-wide server; as a private daemon it works as well.
    start({PULSEAUDIO_PROGRAM, "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
           "--high-priority=no", "--log-target=stderr", "-n", "-F", (folder_ / "default.pa").string()},
          "pulseaudio.log");
    if (error_.empty()) {
        wait_for_socket(folder_ / "runtime" / "native", "pulseaudio.log");
    }
}

void PulseServer::start_pipewire() {
    // PipeWire's session manager needs a session bus: a private one.
    start({DBUS_DAEMON_PROGRAM, "--session", "--nofork", "--nopidfile",
           "--address=unix:path=" + (folder_ / "bus").string()},
          "dbus.log");
    if (!error_.empty() || !wait_for_socket(folder_ / "bus", "dbus.log")) {
        return;
    }
    start({PIPEWIRE_PROGRAM}, "pipewire.log");
    if (!error_.empty() || !wait_for_socket(folder_ / "runtime" / "pipewire-0", "pipewire.log")) {
        return;
    }
    // The session manager would open the machine's own sound cards, cameras
    // and Bluetooth devices, which belong to the user's session: the null
    // sinks are all it may see. Its files in the private home come after its
    // own defaults and before they are acted on.
    const std::filesystem::path config = folder_ / "home" / "wireplumber";
    std::filesystem::create_directories(config / "main.lua.d");
    std::filesystem::create_directories(config / "bluetooth.lua.d");
    std::ofstream(config / "main.lua.d" / "60-zarn-tests.lua")
        << "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n";
    std::ofstream(config / "bluetooth.lua.d" / "60-zarn-tests.lua") << "bluez_monitor.enabled = false\n";
    start({WIREPLUMBER_PROGRAM}, "wireplumber.log");
    start({PIPEWIRE_PULSE_PROGRAM}, "pipewire-pulse.log");
    if (error_.empty()) {
        wait_for_socket(folder_ / "runtime" / "native", "pipewire-pulse.log");
    }
}

int PulseServer::pactl(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> words{PACTL_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> environment = environment_;
    environment.push_back("PULSE_SERVER=" + address());
    environment.push_back("PULSE_COOKIE=" + (folder_ / "cookie").string());
    environment.push_back("PULSE_CLIENTCONFIG=" + (folder_ / "client.conf").string());
    const std::filesystem::path log = folder_ / "pactl.out";
    std::filesystem::remove(log);
    const pid_t process = spawn(words, environment, log.string(), folder_.string());
    int status = 0;
    if (process <= 0 || waitpid(process, &status, 0) != process) {
        return -1;
    }
    if (out != nullptr) {
        *out = read_text(log);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The sink that is not the default comes first, so that a command that took
// the first monitor it sees would be caught listening to the wrong one.
// PipeWire's session manager may take a moment before it takes a default.
void PulseServer::add_sinks() {
    std::string out;
    for (const std::string& sink_args :
         {std::string("sink_name=zarn_other sink_properties=device.description=Other"),
          std::string("sink_name=") + sink + " sink_properties=device.description=" + sink_description}) {
        const std::string name = sink_args.substr(0, sink_args.find(' '));
        if (pactl({"load-module", "module-null-sink", name, sink_args.substr(sink_args.find(' ') + 1)},
                  &out) != 0) {
            error_ = "the sound server refused a null sink: " + out;
            return;
        }
    }
    const Clock::time_point deadline = Clock::now() + start_limit();
    while (pactl({"set-default-sink", sink}, &out) != 0 || pactl({"get-default-sink"}, &out) != 0 ||
           out != std::string(sink) + "\n") {
        if (Clock::now() > deadline) {
            error_ = std::string("the sound server did not take ") + sink + " as its default sink: " + out;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

PulseEnvironment::PulseEnvironment(const PulseServer& server)
    : server_("PULSE_SERVER", server.address()),
      client_config_("PULSE_CLIENTCONFIG", (server.folder() / "client.conf").string()),
      // A client without a cookie makes one in the user's home; this one is the server's.
      cookie_("PULSE_COOKIE", (server.folder() / "cookie").string()) {}

} // namespace zarn::cli::testing
