// What the element's tests share: GStreamer set up on the build tree's plugin,
// music made here, the frames the C API draws from it under the rule the
// element must follow (written out again here, independently of the element),
// and the element driven through GstHarness or a parsed pipeline.
#pragma once

#include "../support/raw_frames.hpp"

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <zarn/zarn.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zarn::gst_test {

using Frame = std::vector<uint8_t>; // width x height BGRx pixels, packed

// Interleaved float audio.
struct Audio {
    int32_t rate = 44100;
    int32_t channels = 2;
    std::vector<float> samples;

    int64_t frames() const { return static_cast<int64_t>(samples.size()) / channels; }
    // frames first .. first+count-1 as a new piece.
    Audio slice(int64_t first, int64_t count) const;
    // The same audio as 16-bit integers, and back: what a 16-bit file holds.
    std::vector<int16_t> to_s16() const;
    Audio through_s16() const;
};

// Kick drums on a beat of 120 a minute with noise between them and a bass line:
// a picture that moves and changes scenes. Deterministic.
Audio music(int32_t rate, int32_t channels, double seconds);
Audio silence(int32_t rate, int32_t channels, int64_t frames);

// An engine of the C API drawing frame i of a piece from the 512 samples
// starting at floor(i x rate / fps), as `zarn render` does.
class Reference {
  public:
    Reference(int32_t width, int32_t height, uint32_t seed);
    ~Reference();
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    zarn_engine* engine() { return engine_; }
    // The frames of audio at fps: those with all 512 samples, or with
    // to_the_end every frame of the piece, the last ones from fewer samples.
    std::vector<Frame> draw(const Audio& audio, int32_t fps, bool to_the_end, int32_t forced_mode = 0);
    // Frames from .. to-1 of audio at fps, each with all its 512 samples.
    std::vector<Frame> draw_range(const Audio& audio, int32_t fps, int64_t from, int64_t to);
    void resize(int32_t width, int32_t height);

  private:
    zarn_engine* engine_;
    int32_t width_, height_;
    int32_t forced_mode_ = 0; // for the next frame drawn
};

// The element in a harness, its sink pad fed audio/x-raw F32LE, its source
// pad offering `video_caps`.
class VisHarness {
  public:
    VisHarness(const Audio& format, const std::string& video_caps, const std::string& properties = "");
    ~VisHarness();
    VisHarness(const VisHarness&) = delete;
    VisHarness& operator=(const VisHarness&) = delete;

    GstHarness* harness() { return harness_; }
    GstElement* element() { return harness_->element; }
    // Pushes the audio in buffers of `chunk` frames, the first stamped `time`
    // and each next one where the previous ends.
    GstFlowReturn push(const Audio& audio, GstClockTime time, int64_t chunk = 1000);
    void push_eos();
    // The frames that came out so far, with their buffers' times.
    std::vector<Frame> pull_frames(std::vector<GstClockTime>* times = nullptr);

  private:
    GstHarness* harness_;
};

// Runs a gst-launch description to its end. Returns "" or the error message.
std::string run_pipeline(const std::string& description);

// A scratch folder of the test, emptied first.
std::filesystem::path scratch_folder(const std::string& name);

// Writes the audio as raw 16-bit little-endian samples, and as a WAV file of the same samples.
void write_raw_s16(const Audio& audio, const std::filesystem::path& path);
void write_wav_s16(const Audio& audio, const std::filesystem::path& path);

using zarn::test::read_frames;
bool is_black(const Frame& frame);

} // namespace zarn::gst_test
