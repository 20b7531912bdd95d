/*
 * Reads a file or FIFO so that a request to stop can end the wait. The descriptor is non-blocking,
 * and read_some waits in slices of wait_slice_ms, asking interrupted() and abandoned() before each
 * one. The constructor reports failure through open_error_ and leaves descriptor_ negative, which
 * read_some and the destructor test.
 */
#include "common/stoppable_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::cli {
namespace {

// How long a read waits before it looks at the stop flag again.
constexpr int wait_slice_ms = 100;

} // namespace

StoppableFile::StoppableFile(const std::string& path, const std::atomic<bool>* stop,
                             const std::atomic<bool>* abandon)
    : stop_(stop), abandon_(abandon) {
    // Without O_NONBLOCK, opening a FIFO waits for its writer inside open(2), where no interrupt reaches.
    descriptor_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor_ < 0) {
        open_error_ = errno;
        return;
    }
    struct stat status {};
    if (fstat(descriptor_, &status) != 0) {
        // errno is saved before close, which may change it; the -1 below keeps the destructor from
        // closing the descriptor again.
        open_error_ = errno;
        close(descriptor_);
        descriptor_ = -1;
        return;
    }
    folder_ = S_ISDIR(status.st_mode);
    seekable_ = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
}

StoppableFile::~StoppableFile() {
    if (descriptor_ >= 0) {
        close(descriptor_);
    }
}

// May return fewer bytes than asked, and 0 at the end of the file. An interrupt gives EINTR and an
// abandoned read ECANCELED, so a caller can tell them apart.
ssize_t StoppableFile::read_some(uint8_t* buffer, size_t count) {
    if (descriptor_ < 0) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        if (interrupted()) {
            errno = EINTR;
            return -1;
        }
        if (abandoned()) {
            errno = ECANCELED;
            return -1;
        }
        pollfd ready{descriptor_, POLLIN, 0};
        const int polled = poll(&ready, 1, wait_slice_ms);
        if (polled < 0 && errno != EINTR) {
            return -1;
        }
        // A timeout or a signal during poll is no failure: the loop goes round to look at the
        // flags again.
        if (polled <= 0) {
            continue;
        }
        const ssize_t got = read(descriptor_, buffer, count);
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR && errno != EAGAIN) {
            return -1;
        }
    }
}

} // namespace zarn::cli
