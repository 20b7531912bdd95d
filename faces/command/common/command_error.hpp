// Errors of the zarn command: one line for the user and the exit status that
// goes with it, thrown from wherever the problem is found and reported in main.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace zarn::cli {

enum class ExitStatus : int {
    ok = 0,
    failure = 1,       // the work could not be done: unreadable input, unwritable output, ...
    usage = 2,         // the command line asks for something impossible
    interrupted = 130, // stopped by Ctrl-C, as shells report a SIGINT
};

class CommandError : public std::runtime_error {
  public:
    CommandError(ExitStatus status, const std::string& message, std::string location = std::string())
        : std::runtime_error(message), status_(status), location_(std::move(location)) {}
    ExitStatus status() const { return status_; }
    // "FILE:LINE" for a problem in a file the user wrote, which the message
    // then begins with as a compiler's would; empty otherwise.
    const std::string& location() const { return location_; }

  private:
    ExitStatus status_;
    std::string location_;
};

[[noreturn]] inline void fail(const std::string& message) {
    throw CommandError(ExitStatus::failure, message);
}
[[noreturn]] inline void usage_fail(const std::string& message) {
    throw CommandError(ExitStatus::usage, message);
}

// A render stopped by Ctrl-C or SIGTERM, which leaves nothing behind.
[[noreturn]] inline void interrupted_fail() {
    throw CommandError(ExitStatus::interrupted, "interrupted: no output written");
}

[[noreturn]] inline void usage_fail_at(const std::string& location, const std::string& message) {
    throw CommandError(ExitStatus::usage, message, location);
}

// A file name as it appears in messages: quoted, so names with spaces read clearly.
inline std::string quote_name(const std::string& name) {
    std::string text(1, '\'');
    text.append(name).push_back('\'');
    return text;
}

} // namespace zarn::cli
