/*
 * Takes an exclusive flock on a hidden file named after the pattern, and retries until the locked
 * file is the one that bears the name. The lock lasts as long as the descriptor stays open, so the
 * object must outlive the writing of the pictures.
 */
#include "output/sequence_lock.hpp"

#include "common/command_error.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::cli {
namespace {

// "frames/%06d.png" gives "frames/.%06d.png.zarn-lock".
std::string lock_path(const std::string& pattern) {
    const std::filesystem::path path(pattern);
    std::string name = path.filename().string();
    name.insert(name.begin(), '.');
    name.append(".zarn-lock");
    return (path.parent_path() / name).string();
}

// Device and inode together identify a file. When the name no longer exists, stat fails and the
// answer is false.
bool same_file(int descriptor, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return fstat(descriptor, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

} // namespace

SequenceLock::SequenceLock(const std::string& pattern) : path_(lock_path(pattern)) {
    for (;;) {
        descriptor_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor_ < 0) {
            const int cause = errno;
            fail("cannot write the pictures " + quote_name(pattern) + ": " + std::strerror(cause));
        }
        // LOCK_NB makes a held lock fail at once instead of waiting for the other render.
        if (flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
            const int cause = errno;
            // The destructor does not run when a constructor fails, so the descriptor is closed
            // here; errno is saved first because close may change it.
            close(descriptor_);
            if (cause == EWOULDBLOCK) {
                fail("another render is writing the pictures " + quote_name(pattern) +
                     ": wait for it to end, or choose another pattern");
            }
            fail("cannot write the pictures " + quote_name(pattern) + ": " + std::strerror(cause));
        }
        // The holder before may have removed the file between its open here and
        // the lock: only the lock of the file that bears the name counts.
        if (same_file(descriptor_, path_)) {
            return;
        }
        close(descriptor_);
    }
}

SequenceLock::~SequenceLock() {
    // The name goes while the lock is still held. Closing first would let another render lock this
    // file and then lose its name to our unlink, after which a third could create and lock a new
    // one.
    unlink(path_.c_str());
    close(descriptor_);
}

} // namespace zarn::cli
