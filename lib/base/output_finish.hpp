// A last touch on the frame the engine hands out, given inside the final pass
// itself: a caller that lights what is shown has its light added as the pass
// stores each pixel, so every output pixel is read and written once, and the
// engine's own frames, which the picture feeds back from, never see it.
#pragma once

#include "base/pass_scale.hpp"
#include "base/tone_curve.hpp"
#include "base/types.hpp"

#include <cstdint>

namespace zarn {

// The longest stretch of a row a finish is asked to light at once: a whole
// row up to 4096 pixels (16 KB of light), so that the pass still writes the
// rows that share the light one after the other, as one stream of memory;
// the light stays in the cache while it does.
inline constexpr int32_t kFinishSegment = 4096;

// Where the pass takes the rows of a frame from: output row y is source row
// rows[y], within the frame, each pixel from its own column, so the pass
// runs at its own speed.
struct SourceMap {
    const int32_t* rows;
};

struct OutputFinish {
    // Called before the pass writes rows first_row .. end_row - 1 of the output
    // frame, with the pass's source frame (rows of width pixels) and its
    // multiplier (base/pass_scale.hpp): what the rows will be before any
    // light is added. Called by
    // the thread that writes those rows, so it must keep to its own state for
    // them. Null: nothing to see.
    void (*rows_ahead)(void* context, const Pixel32* source, int32_t width, int32_t first_row,
                       int32_t end_row, uint32_t multiplier) = nullptr;
    // The light to add to pixels x .. x + count - 1 (count at most
    // kFinishSegment) of row y of a frame width pixels wide, written into
    // light (16-byte aligned); each byte is added to the pass's, saturating at
    // 255, the fourth byte too. Returns how many rows from y on, up to
    // end_row - 1, take the same light (at least 1), or 0 when none of them
    // gets any. Called by the thread that writes those rows, after rows_ahead
    // for them. Null: the frame goes out as the pass writes it.
    int32_t (*light)(void* context, int32_t width, int32_t y, int32_t end_row, int32_t x, int32_t count,
                     Pixel32* light) = nullptr;
    // The steps taken off every colour byte of the frame (down to 0, the
    // fourth byte untouched) before its light is added, the same for the
    // whole frame: a black point. Asked once a frame, before any rows. Null:
    // none.
    uint32_t (*black)(void* context) = nullptr;
    // Called right after the pass has written rows first_row .. end_row - 1
    // of frame (rows of width pixels), light and all, while they are still in
    // the cache: the rows as they are shown. Called by the thread that wrote
    // them. Null: nothing to see.
    void (*rows_done)(void* context, const Pixel32* frame, int32_t width, int32_t first_row,
                      int32_t end_row) = nullptr;
    // The curve every colour byte goes through last, scaled, lowered and lit
    // but not yet held at 255 (base/tone_curve.hpp): a roll-off of the
    // highlights. Read once a frame, before any rows; rows_ahead still sees
    // the rows before it. Null: the bytes are held at 255 as they are.
    const ToneCurve* tone = nullptr;
    // Where this frame's pixels come from, asked once a frame before any
    // rows (with light only): a map that moves the picture shown, or null
    // for each pixel from its own place. rows_ahead still sees the source's
    // own rows. Null: always its own place.
    const SourceMap* (*source_map)(void* context) = nullptr;
    void* context = nullptr;
};

} // namespace zarn
