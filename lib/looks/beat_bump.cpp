#include "looks/beat_bump.hpp"

#include <new>

namespace zarn {

bool beat_bump_allocate(BeatBump& bump) {
    if (bump.rows == nullptr) {
        bump.rows.reset(new (std::nothrow) int32_t[kBumpMostSide]);
    }
    return bump.rows != nullptr;
}

void beat_bump_prepare(BeatBump& bump, float strength, float most, float decay, int32_t height) {
    bump.envelope = strength > bump.envelope * decay ? strength : bump.envelope * decay;
    const auto drop = static_cast<int32_t>(most * bump.envelope * static_cast<float>(height));
    bump.bumped = drop >= 1 && bump.rows != nullptr && height <= kBumpMostSide;
    if (!bump.bumped) {
        return;
    }
    // Row y shows row y - drop; the rows above the top edge mirror those
    // below it (a frame shorter than the drop shows its own rows, mirrored
    // as far as they go).
    int32_t* rows = bump.rows.get();
    for (int32_t y = 0; y < height; ++y) {
        const int32_t from = y - drop;
        const int32_t mirrored = from >= 0 ? from : -1 - from;
        rows[y] = mirrored < height ? mirrored : height - 1;
    }
    bump.map = SourceMap{rows};
}

} // namespace zarn
