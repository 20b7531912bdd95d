#include "support/pulse_server.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zarn::cli::testing {
namespace {

using Clock = std::chrono::steady_clock;

const char* const missing_help = " (scripts/install-deps build installs PulseAudio's daemon and tools)";

void write_text(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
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

// Only modules named here are loaded (-n): the native protocol on the
// private socket, and two null sinks. The one that is not the default comes
// first, so that a command that took the first monitor it sees would be
// caught listening to the wrong one.
std::string daemon_script(const std::filesystem::path& socket_path) {
    return "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket_path.string() + "\n" +
           "load-module module-null-sink sink_name=zarn_other sink_properties=device.description=Other\n" +
           "load-module module-null-sink sink_name=" + PulseServer::sink +
           " sink_properties='device.description=\"" + PulseServer::sink_description + "\"'\n" +
           "set-default-sink " + PulseServer::sink + "\n";
}

} // namespace

const char* const PulseServer::paplay = PAPLAY_PROGRAM;
const char* const PulseServer::parec = PAREC_PROGRAM;

PulseServer::PulseServer() {
    std::string name = (std::filesystem::temp_directory_path() / "zarn-pulse-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
        error_ = "cannot make a folder for the PulseAudio daemon";
        return;
    }
    folder_ = name;
    for (const char* program : {PULSEAUDIO_PROGRAM, PAPLAY_PROGRAM, PAREC_PROGRAM}) {
        if (access(program, X_OK) != 0) {
            error_ = std::string("no ") + program + missing_help;
            return;
        }
    }
    for (const char* sub : {"runtime", "state", "home"}) {
        std::filesystem::create_directory(folder_ / sub);
    }
    const std::filesystem::path socket_path = folder_ / "runtime" / "native";
    write_text(folder_ / "default.pa", daemon_script(socket_path));
    write_text(folder_ / "client.conf", "autospawn = no\n");

    // The daemon's whole environment: nothing of the user's session reaches it.
    std::vector<std::string> environment{"PATH=/usr/bin:/bin",
                                         "HOME=" + (folder_ / "home").string(),
                                         "XDG_CONFIG_HOME=" + (folder_ / "home").string(),
                                         "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string(),
                                         "PULSE_RUNTIME_PATH=" + (folder_ / "runtime").string(),
                                         "PULSE_STATE_PATH=" + (folder_ / "state").string(),
                                         "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                         "DBUS_SYSTEM_BUS_ADDRESS=disabled:"};
    // Run as root (as CI does) it warns that it is meant for --system, which
    // would be a system-wide server; as a private daemon it works as well.
    std::vector<std::string> words{PULSEAUDIO_PROGRAM,
                                   "--daemonize=no",
                                   "--exit-idle-time=-1",
                                   "--use-pid-file=no",
                                   "--realtime=no",
                                   "--high-priority=no",
                                   "--log-target=stderr",
                                   "-n",
                                   "-F",
                                   (folder_ / "default.pa").string()};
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
    const std::string log = (folder_ / "daemon.log").string();
    const std::string home = folder_.string();
    const pid_t process = fork();
    if (process == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || chdir(home.c_str()) != 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(out, 2) < 0) {
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    process_ = static_cast<int>(process);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (!accepts_connections(socket_path)) {
        int status = 0;
        const bool ended = process > 0 && waitpid(process, &status, WNOHANG) == process;
        if (ended) {
            process_ = -1; // reaped: its number may be another process's soon
        }
        if (process <= 0 || ended || Clock::now() > deadline) {
            error_ = std::string("the PulseAudio daemon (") + PULSEAUDIO_PROGRAM +
                     ") did not start: " + read_text(log);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PulseServer::~PulseServer() {
    if (process_ > 0) {
        // SIGKILL ends it even when a test has stopped it with SIGSTOP.
        kill(process_, SIGKILL);
        int status = 0;
        waitpid(process_, &status, 0);
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string PulseServer::address() const {
    return "unix:" + (folder_ / "runtime" / "native").string();
}

void PulseServer::send(int signal) const {
    if (process_ > 0) {
        kill(process_, signal);
    }
}

PulseEnvironment::PulseEnvironment(const PulseServer& server)
    : server_("PULSE_SERVER", server.address()),
      client_config_("PULSE_CLIENTCONFIG", (server.folder() / "client.conf").string()),
      // A client without a cookie makes one in the user's home; this one is the server's.
      cookie_("PULSE_COOKIE", (server.folder() / "cookie").string()) {}

} // namespace zarn::cli::testing
