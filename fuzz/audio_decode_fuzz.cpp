// Feeds the zarn command's audio loading with arbitrary files: malformed,
// truncated or lying headers of any format the decoding library recognises.
// A file may be refused with a message, never crash, hang or leak; what is
// accepted must be audio the renderer can use.
#include "audio_decode.hpp"
#include "command_error.hpp"
#include "fuzz_input.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace {

// The input as a file without touching the disk: a memory file, opened again
// by name through /proc like any other path.
class MemoryFile {
  public:
    MemoryFile(const uint8_t* data, size_t size) : fd_(memfd_create("fuzz-audio", 0)) {
        ZARN_FUZZ_CHECK(fd_ >= 0);
        size_t written = 0;
        while (written < size) {
            const ssize_t n = write(fd_, data + written, size - written);
            ZARN_FUZZ_CHECK(n > 0);
            written += static_cast<size_t>(n);
        }
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MemoryFile file(data, size);
    int warnings = 0;
    try {
        const zarn::cli::AudioBuffer audio =
            zarn::cli::decode_audio_file(file.path(), [&warnings](const std::string&) { ++warnings; });
        ZARN_FUZZ_CHECK(warnings <= 1);
        ZARN_FUZZ_CHECK(audio.sample_rate > 0);
        ZARN_FUZZ_CHECK(audio.channel_count == 1 || audio.channel_count == 2);
        ZARN_FUZZ_CHECK(audio.sample_count() > 0);
        const size_t second = audio.channel_count == 2 ? audio.planes[0].size() : 0;
        ZARN_FUZZ_CHECK(audio.planes[1].size() == second);
    } catch (const zarn::cli::CommandError& error) {
        ZARN_FUZZ_CHECK(error.status() == zarn::cli::ExitStatus::failure);
    } catch (const std::bad_alloc&) {
        // A header may announce more than memory holds; the command reports it.
    }
    return 0;
}
