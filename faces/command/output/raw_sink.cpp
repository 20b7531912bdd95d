/*
 * Writes frames unchanged to a temporary file or to standard output. file_ tells the two apart: it
 * is set only for a file, and closing the stream and renaming depend on it.
 */
#include "output/raw_sink.hpp"

#include "common/command_error.hpp"

#include <cerrno>
#include <cstring>

namespace zarn::cli {

RawSink::RawSink(const std::string& target, size_t pixel_count)
    : file_(std::make_unique<TempFile>(target)), pixel_count_(pixel_count) {
    stream_ = std::fopen(file_->path().c_str(), "wb");
    if (stream_ == nullptr) {
        write_failed(errno);
    }
}

RawSink::RawSink(size_t pixel_count) : stream_(stdout), pixel_count_(pixel_count) {}

// Standard output is not ours to close. For a file, the stream is closed here before file_ is
// destroyed and removes an uncommitted file.
RawSink::~RawSink() {
    if (file_ && stream_ != nullptr) {
        std::fclose(stream_);
    }
}

void RawSink::write_failed(int cause) const {
    const std::string where = file_ ? quote_name(file_->target()) : std::string("to standard output");
    fail("cannot write " + where + ": " + std::strerror(cause));
}

void RawSink::write_frame(const uint32_t* pixels, int64_t frame, const SampleSpan& /*heard*/) {
    (void)frame;
    if (std::fwrite(pixels, sizeof(uint32_t), pixel_count_, stream_) != pixel_count_) {
        write_failed(errno);
    }
}

void RawSink::finish() {
    if (std::fflush(stream_) != 0) {
        write_failed(errno);
    }
    if (file_) {
        std::FILE* stream = stream_;
        // fclose ends the stream even when it fails, so the pointer is cleared first to keep the
        // destructor from closing it again. The rename follows only a successful close, which can
        // still report a write error.
        stream_ = nullptr;
        if (std::fclose(stream) != 0) {
            write_failed(errno);
        }
        file_->commit();
    }
}

} // namespace zarn::cli
