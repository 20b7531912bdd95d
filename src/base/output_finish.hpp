// A last touch on the frame the engine hands out, rows at a time, right after
// the final pass wrote them: a caller that brightens or softens what is shown
// does it while the rows are still in the cache, and the engine's own frames,
// which the picture feeds back from, never see it.
#pragma once

#include "base/types.hpp"

#include <cstdint>

namespace zarn {

struct OutputFinish {
    // Called for rows first_row .. end_row - 1 of the output frame, by whichever
    // thread wrote them, so it must touch only those rows (and its own state
    // for them). Null: the frame goes out as the pass wrote it.
    void (*rows)(void* context, Pixel32* frame, int32_t width, int32_t first_row, int32_t end_row) = nullptr;
    void* context = nullptr;
};

} // namespace zarn
