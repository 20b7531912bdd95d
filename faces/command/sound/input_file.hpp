// The file a decoder reads, opened by the command itself and handed to
// FFmpeg as a stream of bytes. A render reads the local file it is given and
// nothing else: a name is never a URL or one of FFmpeg's protocols (http:,
// concat:, pipe:), and a container that would open other files or streams
// (a playlist, a concatenation list, a session description) is refused.
// Its reads are those of a StoppableFile, which an interrupt ends.
#pragma once

#include "common/stoppable_file.hpp"
#include "sound/av_handles.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zarn::cli {

class InputFile {
  public:
    // Opens path for reading, without waiting for the writer of a FIFO.
    // Fails for a name that is no file (a URL or a protocol is said to be
    // one), a folder, or a file that cannot be opened. stop and abandon, when
    // given, end the reads as a StoppableFile's; they must outlive this.
    InputFile(const std::string& path, const std::atomic<bool>* stop,
              const std::atomic<bool>* abandon = nullptr);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    AVIOContext* io() const { return io_; }
    // Ends FFmpeg's waits (and the reads) once the stop or abandon flag is set.
    AVIOInterruptCB interrupt_callback() const {
        return AVIOInterruptCB{interrupt, const_cast<InputFile*>(this)};
    }
    bool interrupted() const { return file_.interrupted(); }
    // Reads count bytes at offset without moving the stream; false where the
    // file cannot be read so (a FIFO) or has fewer bytes there.
    bool read_at(int64_t offset, uint8_t* bytes, size_t count) const;
    // The file's size in bytes; -1 for a FIFO or a device.
    int64_t size() const;

  private:
    static int read_packet(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    static int interrupt(void* opaque);

    StoppableFile file_;
    AVIOContext* io_ = nullptr;
};

// Opens the container of an input file for decoding. Fails, in one line
// naming path, for what FFmpeg cannot read and for containers that name
// other files or streams; an interrupt is reported as such.
InputFormatPtr open_container(InputFile& input, const std::string& path);

} // namespace zarn::cli
