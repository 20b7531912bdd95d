/*
 * Runs an Xvfb child process for the window tests and changes environment variables for a scope.
 * The display's constructor checks that the program is installed, forks it with the write end of a
 * pipe, and builds the display name from the number that comes back. A missing program leaves the
 * name empty without a failure, while a failed start also records a test failure.
 */
#include "support/virtual_display.hpp"

#include "support/command_harness.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zarn::cli::testing {
namespace {

// Reads the display number Xvfb writes when it is ready, within ten seconds (time_limit).
std::string read_display_number(int fd) {
    std::string number;
    char c = 0;
    while (true) {
        pollfd ready{fd, POLLIN, 0};
        // A timeout or end of file leaves the last digit in c, not a newline, so a number cut
        // short is dropped: "9" then end of file gives "", "99\n" gives "99".
        if (poll(&ready, 1, static_cast<int>(time_limit(10.0) * 1000)) <= 0 || read(fd, &c, 1) != 1 ||
            c == '\n') {
            return c == '\n' ? number : std::string();
        }
        number.push_back(c);
    }
}

} // namespace

VirtualDisplay::VirtualDisplay() {
    if (!missing_display().empty()) {
        return; // the window tests skip
    }
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        ADD_FAILURE() << "no pipe for Xvfb";
        return;
    }
    // Made before the fork, because building a string may allocate, which the child must not do.
    // The descriptor stays open across execl, so its number is still valid in Xvfb.
    const std::string fd = std::to_string(pipe_ends[1]);
    const pid_t process = fork();
    if (process == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int quiet = open("/dev/null", O_RDWR);
        if (quiet < 0 || dup2(quiet, 0) < 0 || dup2(quiet, 1) < 0 || dup2(quiet, 2) < 0) {
            _exit(126);
        }
        close(pipe_ends[0]);
        execl(XVFB_PROGRAM, XVFB_PROGRAM, "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-noreset",
              "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy closed, an Xvfb that exits early ends the read at once instead of at
    // the time limit.
    close(pipe_ends[1]);
    process_ = static_cast<int>(process);
    const std::string number = process > 0 ? read_display_number(pipe_ends[0]) : std::string();
    close(pipe_ends[0]);
    if (number.empty()) {
        ADD_FAILURE() << "Xvfb (" << XVFB_PROGRAM << ") did not start: the window tests need it "
                      << "(scripts/install-deps installs it)";
        return;
    }
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    // Skips -1, left by a skipped start or a failed fork: kill(-1) would signal every process the
    // user may signal.
    if (process_ > 0) {
        kill(process_, SIGTERM);
        int status = 0;
        waitpid(process_, &status, 0);
    }
}

std::string missing_programs(const std::vector<const char*>& programs) {
    const char* every_host = std::getenv("ZARN_TEST_EVERY_HOST");
    if (every_host != nullptr && std::string(every_host) == "1") {
        return {};
    }
    for (const char* program : programs) {
        if (access(program, X_OK) != 0) {
            return std::string("no ") + program + " on this machine (scripts/install-deps build installs it)";
        }
    }
    return {};
}

std::string missing_display() {
    return missing_programs({XVFB_PROGRAM});
}

const std::string& shared_display_name() {
    static const VirtualDisplay display;
    return display.name();
}

ScopedEnvironment::ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied before setenv, which may invalidate the pointer getenv gave.
    if (const char* old = std::getenv(name)) {
        previous_ = old;
    }
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    // A variable that was set but empty is restored as empty, not removed. Nested changes to one
    // variable must end in reverse order to bring back the first value.
    if (previous_) {
        setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

} // namespace zarn::cli::testing
