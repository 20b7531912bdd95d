// PNG pictures: one still (a chosen frame) or one file per frame.
#pragma once

#include "common/options.hpp"
#include "output/frame_sink.hpp"
#include "output/sequence_lock.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zarn::cli {

// Writes width x height engine pixels as an 8-bit RGB PNG file at path.
void write_png(const std::string& path, const uint32_t* pixels, FrameSize size);
// The same, written under a temporary name and renamed over target only when
// complete, so a failure leaves no partial picture.
void save_png(const std::string& target, const uint32_t* pixels, FrameSize size);

class PngStillSink final : public FrameSink {
  public:
    // frame: the frame to keep, or none for the last one, which is known only
    // when the render ends: each frame is then held until the next arrives.
    PngStillSink(const std::string& target, FrameSize size, std::optional<int64_t> frame);

    bool wants(int64_t frame) const override { return !frame_ || frame == *frame_; }
    void write_frame(const uint32_t* pixels, int64_t frame, const SampleSpan& heard) override;
    void finish() override;

  private:
    std::string target_;
    FrameSize size_;
    std::optional<int64_t> frame_;
    std::vector<uint32_t> last_; // the latest frame, while the last is awaited
    bool written_ = false;
};

// Holds the pattern's lock (sequence_lock.hpp) from the first frame to the end.
class PngPatternSink final : public FrameSink {
  public:
    // Fails while another render writes the same pattern.
    PngPatternSink(const std::string& pattern, FrameSize size);
    // Without finish, removes every picture it wrote.
    ~PngPatternSink() override;

    void write_frame(const uint32_t* pixels, int64_t frame, const SampleSpan& heard) override;
    void finish() override { finished_ = true; }

  private:
    std::string pattern_;
    FrameSize size_;
    SequenceLock lock_;
    std::vector<std::string> written_;
    bool finished_ = false;
};

} // namespace zarn::cli
