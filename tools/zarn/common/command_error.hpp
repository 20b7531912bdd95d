// Errors of the zarn command: one line for the user and the exit status that
// goes with it, thrown from wherever the problem is found and reported in main.
#pragma once

#include <stdexcept>
#include <string>

namespace zarn::cli {

enum class ExitStatus : int {
    ok = 0,
    failure = 1,       // the work could not be done: unreadable input, unwritable output, ...
    usage = 2,         // the command line asks for something impossible
    interrupted = 130, // stopped by Ctrl-C, as shells report a SIGINT
};

class CommandError : public std::runtime_error {
  public:
    CommandError(ExitStatus status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    ExitStatus status() const { return status_; }

  private:
    ExitStatus status_;
};

[[noreturn]] inline void fail(const std::string& message) {
    throw CommandError(ExitStatus::failure, message);
}
[[noreturn]] inline void usage_fail(const std::string& message) {
    throw CommandError(ExitStatus::usage, message);
}

// A file name as it appears in messages: quoted, so names with spaces read clearly.
inline std::string quote_name(const std::string& name) {
    std::string text(1, '\'');
    text.append(name).push_back('\'');
    return text;
}

} // namespace zarn::cli
