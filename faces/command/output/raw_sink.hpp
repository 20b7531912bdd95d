// Raw frames: each frame's width x height 32-bit pixels exactly as the engine
// wrote them (little-endian: blue, green, red, unused), one after another.
#pragma once

#include "output/frame_sink.hpp"
#include "output/temp_file.hpp"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace zarn::cli {

class RawSink final : public FrameSink {
  public:
    // Writes to a file, through a temporary file renamed at the end.
    RawSink(const std::string& target, size_t pixel_count);
    // Writes to standard output (nothing can be taken back there).
    explicit RawSink(size_t pixel_count);
    ~RawSink() override;

    void write_frame(const uint32_t* pixels, int64_t frame, const SampleSpan& heard) override;
    void finish() override;

  private:
    [[noreturn]] void write_failed(int cause) const;

    std::unique_ptr<TempFile> file_;
    std::FILE* stream_ = nullptr;
    size_t pixel_count_;
};

} // namespace zarn::cli
