/*
 * Opens one local path and hands its bytes to FFmpeg through callbacks, so that FFmpeg does not
 * open the path itself. The constructor turns open failures into messages and builds the I/O
 * context; open_container then probes the bytes, turns away containers that point elsewhere, and
 * opens the demuxer on that same context. The returned format keeps using the InputFile's context
 * and does not own it, so the InputFile must outlive it. Failures after probing begins go through
 * unreadable or refuse_nested, which choose the wording.
 */
#include "sound/input_file.hpp"

#include "common/command_error.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::cli {
namespace {

constexpr int io_buffer_bytes = 64 * 1024;

// "http://...", "concat:a|b", "pipe:0": a scheme of two or more letters and a colon.
bool names_a_protocol(const std::string& path) {
    const size_t colon = path.find(':');
    // A single letter before the colon, as in "C:/a.wav", does not count as a scheme. The test
    // also keeps scheme[0] below from reading an empty name.
    if (colon == std::string::npos || colon < 2) {
        return false;
    }
    const std::string_view scheme(path.data(), colon);
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return letter(scheme[0]) && std::all_of(scheme.begin(), scheme.end(), [&letter](char c) {
               return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
           });
}

// Containers whose files name other files or streams to read in their place.
struct NestedFormat {
    const char* name;
    const char* what;
};
constexpr std::array<NestedFormat, 5> nested_formats{{
    {"hls", "a playlist"},
    {"dash", "a streaming manifest"},
    {"concat", "a list of files to join"},
    {"imf", "a composition of other files"},
    {"sdp", "a session description of network streams"},
}};

[[noreturn]] void refuse_nested(const std::string& path, const char* what) {
    fail(quote_name(path) + " is " + what +
         ", which names other files or streams: zarn reads only the file it is given, so name the "
         "sound file itself");
}

// Any container not in the list above that would open another file or stream is refused too.
int refuse_to_open(AVFormatContext* /*format*/, AVIOContext** /*io*/, const char* /*url*/, int /*flags*/,
                   AVDictionary** /*options*/) {
    // This code travels back through avformat_open_input, and unreadable turns it into the
    // nested-container message.
    return AVERROR(EPERM);
}

[[noreturn]] void unreadable(const InputFile& input, const std::string& path, int error) {
    // Checked first because a stopped read also reaches here as an ordinary FFmpeg error.
    if (input.interrupted()) {
        interrupted_fail();
    }
    if (error == AVERROR(EPERM)) {
        refuse_nested(path, "a container");
    }
    if (error == AVERROR(EIO)) {
        fail("cannot read " + quote_name(path) + ": " + av_error_text(error));
    }
    // Any other error means the bytes are not a media file FFmpeg can make sense of.
    fail(quote_name(path) + " is damaged or not a media file FFmpeg can read (" + av_error_text(error) + ")");
}

} // namespace

InputFile::InputFile(const std::string& path, const std::atomic<bool>* stop, const std::atomic<bool>* abandon)
    : file_(path, stop, abandon) {
    if (const int cause = file_.open_error()) {
        // Only a missing path gets the protocol hint, so an existing file called "take:1.wav"
        // still opens.
        if (cause == ENOENT && names_a_protocol(path)) {
            fail(quote_name(path) +
                 " is not a file: zarn reads local files only, not URLs or FFmpeg protocols such as "
                 "http:, concat: or pipe:");
        }
        fail("cannot read " + quote_name(path) + ": " + std::strerror(cause));
    }
    if (file_.is_folder()) {
        fail(quote_name(path) + " is a folder, not an audio file");
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(io_buffer_bytes));
    // Without a seek callback FFmpeg treats the input as a forward-only stream, as a pipe needs.
    io_ = buffer == nullptr ? nullptr
                            : avio_alloc_context(buffer, io_buffer_bytes, 0, this, read_packet, nullptr,
                                                 file_.seekable() ? seek : nullptr);
    if (io_ == nullptr) {
        // The destructor does not run when a constructor fails, so the buffer is released here;
        // av_free accepts null.
        av_free(buffer);
        fail("cannot read " + quote_name(path) + ": out of memory");
    }
}

InputFile::~InputFile() {
    // Frees the context's current buffer, not the one first allocated, since FFmpeg may have
    // replaced it while probing. avio_context_free leaves the buffer alone.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
}

int InputFile::interrupt(void* opaque) {
    const StoppableFile& file = static_cast<const InputFile*>(opaque)->file_;
    return file.interrupted() || file.abandoned() ? 1 : 0;
}

int InputFile::read_packet(void* opaque, uint8_t* buffer, int size) {
    auto* input = static_cast<InputFile*>(opaque);
    const ssize_t got = input->file_.read_some(buffer, static_cast<size_t>(size));
    if (got > 0) {
        return static_cast<int>(got);
    }
    // FFmpeg expects an explicit end-of-file code instead of a zero count.
    if (got == 0) {
        return AVERROR_EOF;
    }
    return input->interrupted() ? AVERROR_EXIT : AVERROR(errno);
}

int64_t InputFile::seek(void* opaque, int64_t offset, int whence) {
    const auto* file = static_cast<const InputFile*>(opaque);
    // A size query must not move the file position.
    if (whence & AVSEEK_SIZE) {
        return file->size() >= 0 ? file->size() : AVERROR(ENOSYS);
    }
    // AVSEEK_FORCE is FFmpeg's own flag, which lseek would not understand.
    const off_t moved = lseek(file->file_.descriptor(), static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return moved < 0 ? AVERROR(errno) : static_cast<int64_t>(moved);
}

int64_t InputFile::size() const {
    struct stat status {};
    if (!file_.seekable() || fstat(file_.descriptor(), &status) != 0) {
        return -1;
    }
    return static_cast<int64_t>(status.st_size);
}

// All or nothing: asking for 12 bytes where 8 remain reads 8, then gets 0 and returns false, with
// bytes partly written. pread leaves the position that seek moves untouched.
bool InputFile::read_at(int64_t offset, uint8_t* bytes, size_t count) const {
    if (!file_.seekable() || offset < 0) {
        return false;
    }
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(file_.descriptor(), bytes + done, count - done,
                                  static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

InputFormatPtr open_container(InputFile& input, const std::string& path) {
    const AVInputFormat* found = nullptr;
    // Probing rewinds what it read, so the demuxer still starts at the first byte.
    const int probed = av_probe_input_buffer2(input.io(), &found, path.c_str(), nullptr, 0, 0);
    if (probed < 0 || found == nullptr) {
        unreadable(input, path, probed < 0 ? probed : AVERROR_INVALIDDATA);
    }
    for (const NestedFormat& nested : nested_formats) {
        // FFmpeg's format name can be a comma-separated list, which av_match_name searches.
        if (av_match_name(nested.name, found->name)) {
            refuse_nested(path, nested.what);
        }
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        fail("cannot read " + quote_name(path) + ": out of memory");
    }
    raw->pb = input.io();
    raw->interrupt_callback = input.interrupt_callback();
    raw->io_open = refuse_to_open;
    Dictionary options;
    av_dict_set(options.address(), "protocol_whitelist", "file", 0);
    // On failure this call frees raw itself, so ownership passes to InputFormatPtr only after
    // success.
    const int opened = avformat_open_input(&raw, path.c_str(), found, options.address());
    if (opened < 0) {
        unreadable(input, path, opened);
    }
    InputFormatPtr format(raw);
    const int found_streams = avformat_find_stream_info(format.get(), nullptr);
    // An interrupted scan can still return success; unreadable checks for interruption before it
    // looks at the code.
    if (found_streams < 0 || input.interrupted()) {
        unreadable(input, path, found_streams);
    }
    return format;
}

} // namespace zarn::cli
