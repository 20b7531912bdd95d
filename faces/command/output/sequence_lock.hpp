// Keeps a second render from writing into a sequence of pictures while one
// is writing it, which would leave the frames of two renders mixed: a hidden
// file beside the pictures, held with flock(2), which the kernel lets go of
// when its holder ends, however it ends (a lock left by a killed render is
// taken over, not waited for).
#pragma once

#include <string>

namespace zarn::cli {

class SequenceLock {
  public:
    // Takes the lock of pattern (frames/%06d.png); fails, naming the pattern,
    // while another render holds it.
    explicit SequenceLock(const std::string& pattern);
    // Removes the file, then lets go of the lock.
    ~SequenceLock();
    SequenceLock(const SequenceLock&) = delete;
    SequenceLock& operator=(const SequenceLock&) = delete;

  private:
    std::string path_;
    int descriptor_ = -1;
};

} // namespace zarn::cli
