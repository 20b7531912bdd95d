// A file the command reads, opened without waiting for the writer of a FIFO
// and read in waits of a tenth of a second each, so that an interrupt (Ctrl-C
// or SIGTERM) ends a read that would block, on a FIFO without a writer or with
// a stalled one, at once. The input's decoder and the look file read through it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace zarn::cli {

class StoppableFile {
  public:
    // Opens path for reading; open_error() is then 0, or the errno of the
    // failure (and the file reads nothing). stop, when given, is the flag an
    // interrupt sets; abandon, when given, the flag of a reader that gives up
    // on the file from another thread. Both must outlive this.
    StoppableFile(const std::string& path, const std::atomic<bool>* stop,
                  const std::atomic<bool>* abandon = nullptr);
    ~StoppableFile();
    StoppableFile(const StoppableFile&) = delete;
    StoppableFile& operator=(const StoppableFile&) = delete;

    int open_error() const { return open_error_; }
    int descriptor() const { return descriptor_; }
    bool is_folder() const { return folder_; }
    // A file of a fixed size that can be read anywhere: a regular file or a block device.
    bool seekable() const { return seekable_; }
    bool interrupted() const { return stop_ != nullptr && stop_->load(); }
    bool abandoned() const { return abandon_ != nullptr && abandon_->load(); }

    // Reads up to count bytes, waiting for them as long as no interrupt
    // comes: the bytes read, 0 at the end of the file, or -1 with errno set;
    // -1 with interrupted() true when an interrupt ended the wait, and with
    // errno ECANCELED when the file was abandoned.
    ssize_t read_some(uint8_t* buffer, size_t count);

  private:
    int descriptor_ = -1;
    int open_error_ = 0;
    bool folder_ = false;
    bool seekable_ = false;
    const std::atomic<bool>* stop_;
    const std::atomic<bool>* abandon_;
};

} // namespace zarn::cli
