// The beat as a bump of the camera: on an onset the picture shown drops by a
// few per cent of its height and springs back over a few frames, as a camera
// on a stage jolts with the kick. Every pixel moves, so the picture answers
// the beat in its shapes and not only in its light, and the light of any
// part of the screen hardly changes: no flash, however strong the beat. The
// engine's frames, and so the feedback, are never moved: only the frame
// going out is taken from other rows (the last pass's SourceMap, whole rows,
// so the pass runs as fast as ever), the rows above the picture's top edge
// mirrored from below it, and a frame without a bump is the frame itself.
#pragma once

#include "base/output_finish.hpp"

#include <cstdint>
#include <memory>

namespace zarn {

// The most pixels along a side a map covers: the library's largest frame.
inline constexpr int32_t kBumpMostSide = 16384;

struct BeatBump {
    std::unique_ptr<int32_t[]> rows; // kBumpMostSide, made once with the first look that bumps
    SourceMap map{};
    float envelope = 0.0f; // 0 .. 1: jumps with an onset's strength, then dies away
    bool bumped = false;   // this frame is taken through the map
};

// Makes the maps, once; false when memory runs out.
bool beat_bump_allocate(BeatBump& bump);

// Before a frame height rows high: follows the onset's strength (decay a
// frame after it) and lays the map out for a picture dropped by most (a
// share of its height) times the envelope, or none once the bump has died
// away or drops it less than a row.
void beat_bump_prepare(BeatBump& bump, float strength, float most, float decay, int32_t height);

// The frame's map for the last pass, or null when it is not bumped.
inline const SourceMap* beat_bump_map(const BeatBump& bump) {
    return bump.bumped ? &bump.map : nullptr;
}

} // namespace zarn
