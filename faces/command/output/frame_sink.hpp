// Where the frames of a render go: a video file, pictures or raw bytes (the
// window of play and live draws its own: live/frame_worker). Frames arrive in
// order, each width x height 32-bit pixels with red in bits 16..23, green
// 8..15 and blue 0..7, as the engine writes them.
#pragma once

#include "sound/sample_source.hpp"

#include <cstdint>

namespace zarn::cli {

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // A sink that keeps only some frames (a still picture) says so, which
    // spares handing it the others; they must be rendered all the same.
    virtual bool wants(int64_t frame) const {
        (void)frame;
        return true;
    }
    // heard: the samples played while the frame is shown, for a sink that
    // keeps the sound too; valid during the call only.
    virtual void write_frame(const uint32_t* pixels, int64_t frame, const SampleSpan& heard) = 0;
    // Completes the output. A sink destroyed without finish removes what it
    // wrote, so a failed render leaves nothing behind, where it can: raw
    // frames on standard output are gone, and a still of a chosen frame is
    // saved as that frame arrives.
    virtual void finish() = 0;
};

} // namespace zarn::cli
