#include "looks/beat_bump.hpp"

#include <new>

namespace zarn {

namespace {

// Below this share of the most the bump is over: the picture is its own.
constexpr float kLeastEnvelope = 0.05f;

// Output places 0 .. count - 1 taken from source places that lie 1 / grown
// as far from the centre, at the middle of each pixel, nearest, within the side.
void lay_out_side(int32_t* places, int32_t count, float grown) {
    const float centre = static_cast<float>(count) * 0.5f;
    const float shrink = 1.0f / grown;
    for (int32_t i = 0; i < count; ++i) {
        const float from = centre + (static_cast<float>(i) + 0.5f - centre) * shrink;
        const auto place = static_cast<int32_t>(from);
        places[i] = place < 0 ? 0 : (place >= count ? count - 1 : place);
    }
}

} // namespace

bool beat_bump_allocate(BeatBump& bump) {
    if (bump.rows == nullptr) {
        bump.rows.reset(new (std::nothrow) int32_t[kBumpMostSide]);
    }
    if (bump.columns == nullptr) {
        bump.columns.reset(new (std::nothrow) int32_t[kBumpMostSide]);
    }
    return bump.rows != nullptr && bump.columns != nullptr;
}

void beat_bump_prepare(BeatBump& bump, float strength, float most, float decay, int32_t width,
                       int32_t height) {
    bump.envelope = strength > bump.envelope * decay ? strength : bump.envelope * decay;
    bump.bumped = most > 0.0f && bump.envelope >= kLeastEnvelope && bump.rows != nullptr &&
                  bump.columns != nullptr && width <= kBumpMostSide && height <= kBumpMostSide;
    if (!bump.bumped) {
        return;
    }
    const float grown = 1.0f + most * bump.envelope;
    lay_out_side(bump.rows.get(), height, grown);
    lay_out_side(bump.columns.get(), width, grown);
    bump.map = SourceMap{bump.rows.get(), bump.columns.get()};
}

} // namespace zarn
