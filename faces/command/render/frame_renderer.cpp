#include "render/frame_renderer.hpp"

#include "common/command_error.hpp"

#include <vector>

namespace zarn::cli {

void ForceModeSchedule::add_presses(int64_t frame, int32_t presses) {
    presses_[frame] += presses;
}

int32_t ForceModeSchedule::request_for(int64_t frame) const {
    const auto found = presses_.find(frame);
    return found == presses_.end() ? ZARN_FORCED_MODE_NONE
                                   : zarn_forced_mode_press(ZARN_FORCED_MODE_NONE, found->second);
}

void render_frame(zarn_engine* engine, const SampleSpan& window, int64_t frame, int32_t forced_mode,
                  uint32_t* out) {
    if (zarn_render(engine, window.planes, window.channel_count, static_cast<uint32_t>(window.count),
                    forced_mode, out) != ZARN_OK) {
        fail("the engine could not render frame " + std::to_string(frame));
    }
}

namespace {

void check_stop(const RenderRun& run) {
    if (run.stop != nullptr && run.stop->load()) {
        interrupted_fail();
    }
}

// The engine hears the audio before the section as the whole render would
// have drawn it, with no presses: its state (and a look's) at the section's
// start is then that of the whole render's. For a warm start it hears the
// section's own beginning so, and carries on from there into the section's
// first frame. Returns the frames drawn; fewer where the audio ends first.
int64_t warm_engine(const RenderRun& run, uint32_t* pixels) {
    int64_t drawn = 0;
    for (int64_t frame = run.preroll_first; frame < run.preroll_end; ++frame) {
        check_stop(run);
        const SampleSpan window = run.audio->whole_render_window(frame);
        // Past the end: a short track warms on what it has, and a clip that
        // starts past the end is reported by its first frame.
        if (window.count == 0) {
            break;
        }
        render_frame(run.engine, window, frame, 0, pixels);
        ++drawn;
        if (run.on_progress) {
            run.on_progress(drawn);
        }
    }
    return drawn;
}

} // namespace

int64_t render_frames(const RenderRun& run, FrameSink& sink) {
    std::vector<uint32_t> pixels(run.pixel_count);
    const int64_t warmed = warm_engine(run, pixels.data());
    int64_t frame = 0;
    for (; frame < run.frame_end; ++frame) {
        check_stop(run);
        const std::optional<FrameSound> sound = run.audio->frame_sound(frame);
        if (!sound) {
            break;
        }
        render_frame(run.engine, sound->window, frame, run.force_modes->request_for(frame), pixels.data());
        if (sink.wants(frame)) {
            sink.write_frame(pixels.data(), frame, sound->heard);
        }
        if (run.on_progress) {
            run.on_progress(warmed + frame + 1);
        }
    }
    if (run.before_finish) {
        run.before_finish(frame);
    }
    sink.finish();
    return frame;
}

} // namespace zarn::cli
