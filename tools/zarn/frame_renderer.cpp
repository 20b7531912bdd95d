/*
 * Renders frames one after another from 0, looks up each frame's mode request, and offers the
 * pixels to a sink that may decline them. A failure or a stop request leaves by exception, so the
 * sink's finish is reached only after a full run.
 */
#include "frame_renderer.hpp"

#include "command_error.hpp"

#include <vector>

namespace zarn::cli {

void ForceModeSchedule::add_presses(int64_t frame, int32_t presses) {
    presses_[frame] += presses;
}

// Presses on one frame add up and wrap at 11: 13 presses give 2, and 11 give 0, the same as a
// frame without presses.
int32_t ForceModeSchedule::request_for(int64_t frame) const {
    const auto found = presses_.find(frame);
    return found == presses_.end() ? 0 : static_cast<int32_t>(found->second % 11);
}

void render_frame(zarn_engine* engine, const AudioBuffer& audio, const FrameTimeline& timeline, int64_t frame,
                  int32_t forced_mode, uint32_t* out) {
    const SampleWindow window = timeline.window(frame);
    const float* channels[2] = {audio.planes[0].data() + window.first, nullptr};
    if (audio.channel_count > 1) {
        channels[1] = audio.planes[1].data() + window.first;
    }
    if (zarn_render(engine, channels, audio.channel_count, window.count, forced_mode, out) != 0) {
        fail("the engine could not render frame " + std::to_string(frame));
    }
}

void render_frames(const RenderRun& run, FrameSink& sink) {
    // One buffer serves the whole run, so a sink has to use or copy the pixels before write_frame
    // returns.
    std::vector<uint32_t> pixels(run.pixel_count);
    for (int64_t frame = 0; frame < run.frame_end; ++frame) {
        if (run.stop != nullptr && run.stop->load()) {
            throw CommandError(ExitStatus::interrupted, "interrupted: no output written");
        }
        render_frame(run.engine, *run.audio, *run.timeline, frame, run.force_modes->request_for(frame),
                     pixels.data());
        if (sink.wants(frame)) {
            sink.write_frame(pixels.data(), frame);
        }
        if (run.on_progress) {
            run.on_progress(frame + 1);
        }
    }
    sink.finish();
}

} // namespace zarn::cli
