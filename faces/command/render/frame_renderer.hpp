// Turns the audio of a section into frames through the public engine API and
// hands them to a sink, for `zarn render` and `zarn demo`. (The window of play
// and live draws on a thread of its own instead: live/frame_worker.)
#pragma once

#include "output/frame_sink.hpp"
#include "render/frame_timeline.hpp"
#include "render/section_audio.hpp"

#include <zarn/zarn.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>

namespace zarn::cli {

// Presses of the host's force-mode button, by the frame they come before.
class ForceModeSchedule {
  public:
    void add_presses(int64_t frame, int32_t presses);
    // The request the engine sees: presses count 1, 2, ... 10 and an eleventh wraps to 0.
    int32_t request_for(int64_t frame) const;
    bool empty() const { return presses_.empty(); }
    int64_t last_frame() const { return presses_.empty() ? -1 : presses_.rbegin()->first; }

  private:
    std::map<int64_t, int64_t> presses_;
};

// Draws frame `frame` from its window of samples into out, which holds the
// engine's width x height pixels. Throws a failure when the engine cannot render.
void render_frame(zarn_engine* engine, const SampleSpan& window, int64_t frame, int32_t forced_mode,
                  uint32_t* out);

struct RenderRun {
    zarn_engine* engine = nullptr;
    SectionAudio* audio = nullptr;
    const ForceModeSchedule* force_modes = nullptr;
    int64_t frame_end = 0; // frames 0 .. frame_end - 1 are drawn, fewer if the section ends before
    // Frames preroll_first .. preroll_end - 1 of a render of the whole audio
    // are drawn first and discarded (--preroll, before a clip or, for a
    // render from the beginning, over the beginning itself), and counted in
    // the progress.
    int64_t preroll_first = 0;
    int64_t preroll_end = 0;
    size_t pixel_count = 0; // width x height of the engine
    std::function<void(int64_t frames_done)> on_progress;
    const std::atomic<bool>* stop = nullptr; // set from a signal handler to interrupt
    // Called with the number of frames drawn before the sink is finished: the
    // last chance to refuse a render whose length only its end told.
    std::function<void(int64_t frames)> before_finish;
};

// Renders the frames of run into sink and finishes it; returns how many were
// drawn into it. Throws on failure or interruption, leaving sink unfinished (so it
// removes its partial output).
int64_t render_frames(const RenderRun& run, FrameSink& sink);

} // namespace zarn::cli
