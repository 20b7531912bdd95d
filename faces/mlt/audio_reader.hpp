// The audio a filter draws from, read by sample number: a private copy of
// the clip's producer (the same service and resource, its video off) that
// hands out any stretch of samples at the source's own rate as planar float.
//
// MLT counts the samples of frame p as round(p x rate / fps) with fps in
// single precision, which is not the library's frame clock (floor, exact): a
// frame's own audio would give other windows than `zarn render` reads, and
// at high frame rates a window reaches into the frames after it. So the
// reader does not use the frames of the main playback at all. Its producer
// runs on a profile of its own of rate / 1024 frames a second (below one at
// rates under 1024 Hz), where MLT's arithmetic is exact and a frame is a
// chunk of 1024 samples, and is read forward chunk after chunk; reading
// elsewhere seeks it. The main playback is never touched.
#pragma once

#include <framework/mlt.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zarn::mlt {

class AudioReader {
  public:
    AudioReader() = default;
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // The producer whose audio a frame of `clip` should be drawn from: the
    // clip itself, or the producer a cut of it was made from.
    static mlt_producer source_of(mlt_producer clip);
    // What identifies a source: its service, resource and audio stream.
    static std::string key_of(mlt_producer source);

    // Opens a copy of source unless the reader has one of the same key.
    // Returns "" or a one-line reason it cannot read the source.
    std::string open(mlt_producer source);
    bool is_open() const { return producer_ != nullptr; }
    // Changes whenever the reader opens another source.
    uint64_t generation() const { return generation_; }
    int32_t rate() const { return rate_; }
    // 1 or 2: more channels are mixed down to two, as the zarn command does.
    uint32_t channel_count() const { return channels_; }

    // Planes of samples first .. first + count - 1 (count at most
    // `most_window`), zeros before sample 0 and past the source's end; valid
    // until the next call.
    const float* const* window(int64_t first, uint32_t count);

    static constexpr int32_t chunk = 1024;
    static constexpr uint32_t most_window = 4096;

  private:
    void close();
    void close_copy();
    std::string open_copy();
    // Reads chunk `wanted` into targets, seeking or reading through to it.
    void read_chunk(int64_t wanted, float* const* targets);
    bool read_next(float* const* targets);

    std::string key_;
    std::string service_, resource_, audio_index_;
    uint64_t generation_ = 0;
    mlt_producer last_source_ = nullptr;
    const char* resource_seen_ = nullptr; // the string last_source_ held as its resource
    mlt_profile profile_ = nullptr;
    mlt_producer producer_ = nullptr;
    int32_t rate_ = 0;
    uint32_t channels_ = 0;
    bool mix_down_ = false; // the source has more than two channels
    std::array<std::vector<float>, 2> planes_;
    std::array<std::vector<float>, 2> skipped_; // a chunk read through
    std::vector<float> silence_;                // the window of samples no copy holds
    std::array<const float*, 2> window_{};
    int64_t base_ = 0;        // the sample at planes_[c][0], a multiple of chunk
    int64_t filled_ = 0;      // samples held from base_ on
    int64_t next_chunk_ = -1; // the chunk the producer gives next; -1: not read yet
};

} // namespace zarn::mlt
