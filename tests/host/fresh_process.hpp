// Runs a piece of a test in a forked child. The engine shares process-wide
// state between engines (the standard random generator, the fractal's colour
// walk), so "the same seed gives the same frames" holds for a fresh process;
// forking gives each run the state of the parent at the fork.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace zarn::test {

// 64-bit FNV-1a over a block of bytes, continued from hash.
inline uint64_t fnv1a(const void* data, std::size_t size, uint64_t hash = 14695981039346656037ull) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}

// The value work returns in a child process, or nothing when the child failed.
inline std::optional<uint64_t> run_in_fresh_process(const std::function<uint64_t()>& work) {
    int fds[2];
    if (pipe(fds) != 0) {
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const uint64_t value = work();
        const bool sent = write(fds[1], &value, sizeof value) == static_cast<ssize_t>(sizeof value);
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    uint64_t value = 0;
    const bool received =
        child > 0 && read(fds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value);
    close(fds[0]);
    int status = 0;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return value;
}

} // namespace zarn::test
