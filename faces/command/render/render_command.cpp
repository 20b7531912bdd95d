#include "render/render_command.hpp"

#include "common/command_error.hpp"
#include "common/engine_handle.hpp"
#include "common/params_command.hpp"
#include "common/progress.hpp"
#include "output/created_folders.hpp"
#include "output/output_target.hpp"
#include "output/temp_file.hpp"
#include "output/threaded_sink.hpp"
#include "output/video_codecs.hpp"
#include "render/frame_renderer.hpp"
#include "render/section_audio.hpp"
#include "sound/audio_decoder.hpp"
#include "sound/demo_track.hpp"

#include <zarn/zarn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace zarn::cli {
namespace {

void check_request(const RenderOptions& options, const OutputTarget& target) {
    const FrameSize size = options.size;
    const OutputKindRecord& kind = target.record();
    if (kind.even_sides && (size.width % 2 != 0 || size.height % 2 != 0)) {
        const FrameSize even{size.width + size.width % 2, size.height + size.height % 2};
        usage_fail("--size " + size_text(size) + " is odd, and " + quote_name(target.path) +
                   " is 4:2:0 video, which needs even sides: use --size " + size_text(even));
    }
    if (options.still_at && !kind.single_frame) {
        usage_fail("--at chooses the frame of a .png still; " + quote_name(target.path) + " is not one");
    }
    plan_encoders(target, options.encoder); // the codec and its controls, checked before the sound is opened
    if (kind.standard_output() && isatty(STDOUT_FILENO)) {
        usage_fail("raw frames are not for a terminal: redirect standard output or write to a .bgra file");
    }
    std::error_code error;
    if (!options.input.empty() && !kind.standard_output() &&
        std::filesystem::equivalent(options.input, target.path, error)) {
        usage_fail("the output " + quote_name(target.path) +
                   " would overwrite the input: choose another with -o");
    }
}

EnginePtr create_configured_engine(const RenderOptions& options) {
    EnginePtr engine = create_engine(options.size, options.seed, options.look, options.threads);
    apply_settings(engine.get(), command_line_settings(options.settings));
    return engine;
}

struct PrerollFrames {
    int64_t first = 0;
    int64_t end = 0;
    bool warm_start = false; // the frames are those of the section's own beginning
    int64_t count() const { return end - first; }
};

// The frames of a render of the whole audio that the engine draws unseen
// before the section's first frame. For a clip, max(0, N - P) .. N - 1, N
// being its frame at --start and P the frames of --preroll, so the clip
// starts as the whole render would show it there. For a render from the
// beginning (no --start, or one inside the first frame), 0 .. P - 1: a warm
// start, after which the same engine draws the section from its first frame.
// The engine starts from black and would otherwise open every song on the
// same picture for seconds; now it opens on one drawn from this music.
PrerollFrames preroll_frames(const RenderOptions& options) {
    const int64_t at_start = zarn_frame_at_time_ns(options.fps, 1, options.start);
    if (at_start == 0) {
        const Nanoseconds length = options.preroll.all ? default_preroll : options.preroll.length;
        return PrerollFrames{0, zarn_frame_at_time_ns(options.fps, 1, std::min(length, longest_warm_start)),
                             true};
    }
    if (options.preroll.all) {
        return PrerollFrames{0, at_start};
    }
    const int64_t length = zarn_frame_at_time_ns(options.fps, 1, options.preroll.length);
    return PrerollFrames{std::max<int64_t>(at_start - length, 0), at_start};
}

// The length of a file is learnt at its end, so a request after the end is
// found before anything is drawn where the length is known (the demo track,
// --duration) and otherwise once the render reaches the end, which then
// writes nothing.
void check_force_modes(const RenderOptions& options, const FrameTimeline& timeline, int64_t frames) {
    for (const ForceModeRequest& request : options.force_modes) {
        if (timeline.frame_nearest(request.at) >= frames) {
            usage_fail("--force-mode at " + duration_text(static_cast<double>(request.at) / 1e9) +
                       " is after the last frame of the render");
        }
    }
}

void check_still(const RenderOptions& options, const FrameTimeline& timeline, int64_t frames) {
    if (options.still_at && timeline.frame_shown_at(*options.still_at) >= frames) {
        usage_fail("--at " + duration_text(static_cast<double>(*options.still_at) / 1e9) +
                   " is after the last frame of the render (" +
                   duration_text(static_cast<double>(frames) / timeline.fps()) + ")");
    }
}

ForceModeSchedule schedule_force_modes(const RenderOptions& options, const FrameTimeline& timeline) {
    check_force_modes(options, timeline, timeline.frame_count());
    ForceModeSchedule schedule;
    for (const ForceModeRequest& request : options.force_modes) {
        schedule.add_presses(timeline.frame_nearest(request.at), request.presses);
    }
    return schedule;
}

// The frame a still shows: the one at --at, or the last, which is known once the section has ended.
std::optional<int64_t> still_frame(const RenderOptions& options, const FrameTimeline& timeline) {
    check_still(options, timeline, timeline.frame_count());
    if (!options.still_at) {
        return std::nullopt;
    }
    return timeline.frame_shown_at(*options.still_at);
}

SinkRequest sink_request(const RenderOptions& options, const SampleSource& audio,
                         std::optional<int64_t> still, int64_t& samples_fixed) {
    return SinkRequest{options.size,
                       options.fps,
                       options.quality,
                       options.encoder,
                       audio.sample_rate(),
                       audio.channel_count(),
                       still,
                       [&samples_fixed](int64_t count) { samples_fixed = count; },
                       options.sound};
}

// The numbered pictures of a pattern need a folder of their own more often
// than not, so the folder is made for them rather than asked for.
CreatedFolders make_pattern_folder(const OutputTarget& target) {
    if (!target.record().numbered) {
        return CreatedFolders();
    }
    return CreatedFolders(std::filesystem::path(frame_file_name(target.path, 0)).parent_path());
}

// One line for the whole render however many samples there were, after the
// progress bar has gone. The frames were drawn from the samples as they are.
void warn_samples_fixed(const std::string& input, int64_t count) {
    const char* what = count == 1 ? "sample that is not a number or out of range was"
                                  : "samples that are not numbers or out of range were";
    std::fprintf(stderr, "zarn: warning: %s: %lld %s made silent or clipped for the video's sound\n",
                 quote_name(input).c_str(), static_cast<long long>(count), what);
}

void print_summary(const OutputTarget& target, const RenderOptions& options, const FrameTimeline& timeline,
                   int64_t frames, double elapsed) {
    // The audio the rendered frames span, which a still ends early.
    const double seconds =
        static_cast<double>(timeline.samples_before(frames)) / static_cast<double>(timeline.sample_rate());
    const double speed = elapsed > 0.0 ? static_cast<double>(frames) / elapsed : 0.0;
    std::string what = quote_name(target.path);
    if (target.record().standard_output()) {
        what = "standard output";
    } else if (target.record().single_frame) {
        what += " (frame " + std::to_string(frames - 1) + ")";
    }
    std::fprintf(
        stderr,
        "zarn: wrote %s: %lld frames, %s at %d fps, %s of audio, rendered at %.1f fps (%.1fx real time)\n",
        what.c_str(), static_cast<long long>(frames), size_text(options.size).c_str(), timeline.fps(),
        duration_text(seconds).c_str(), speed, speed / timeline.fps());
}

// The sound of the render: the demo track made in memory, or the input file
// decoded as the frames need it. Warnings wait in warnings until the progress
// bar has gone.
std::unique_ptr<SampleSource> open_sound(const RenderOptions& options, std::vector<std::string>& warnings,
                                         const std::atomic<bool>& stop) {
    if (options.input.empty()) {
        return std::make_unique<MemorySource>(synthesise_demo_track());
    }
    return std::make_unique<AudioDecoder>(
        options.input, [&warnings](const std::string& warning) { warnings.push_back(warning); },
        SeekAccuracy::exact, &stop);
}

// A request for a moment after the end of a file whose length is not known yet
// is found before rendering by looking for its sample: the decoder jumps
// there, and back to the section's start.
void check_requests_reach(const RenderOptions& options, FrameTimeline& timeline, SampleSource& sound) {
    int64_t last = -1;
    for (const ForceModeRequest& request : options.force_modes) {
        last = std::max(last, timeline.frame_nearest(request.at));
    }
    if (options.still_at) {
        last = std::max(last, timeline.frame_shown_at(*options.still_at));
    }
    if (last < 0 || sound.length()) {
        return;
    }
    std::array<float, 2> sample{};
    float* planes[2] = {&sample[0], &sample[1]};
    sound.seek(timeline.window(last).first);
    if (sound.read(planes, 1) == 0 && sound.length()) {
        timeline.end_section(*sound.length() - timeline.first_sample());
        check_still(options, timeline, timeline.frame_count());
        check_force_modes(options, timeline, timeline.frame_count());
    }
    sound.seek(timeline.first_sample());
}

// Frames the progress bar expects: exact where the length is known, else from the length the file announces.
int64_t expected_frames(const SampleSource& sound, const FrameTimeline& timeline,
                        const RenderOptions& options) {
    const int64_t exact = timeline.frame_count();
    if (sound.length()) {
        return exact;
    }
    const double seconds = sound.expected_seconds() - static_cast<double>(options.start) / 1e9;
    return std::min(exact, static_cast<int64_t>(std::max(seconds, 0.0) * timeline.fps()) + 1);
}

// Sound sampled this slowly holds nothing above half the rate, 20 Hz, where hearing begins.
constexpr int64_t lowest_audible_rate = 40;

// The video's sound of such a file is as long as the video, and as silent as the file.
void note_inaudible_rate(const SampleSource& sound, const RenderOptions& options, const OutputTarget& target,
                         std::vector<std::string>& warnings) {
    if (target.record().video != nullptr && sound.sample_rate() < lowest_audible_rate) {
        warnings.push_back(quote_name(options.input) + " is sampled at " +
                           std::to_string(sound.sample_rate()) +
                           " Hz, too slowly to hold anything audible: the video's sound lasts as long but "
                           "has nothing to hear");
    }
}

void print_warnings(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "zarn: warning: %s\n", warning.c_str());
    }
}

} // namespace

void run_render(const RenderOptions& options, const std::atomic<bool>& stop) {
    const OutputTarget target = classify_output(options.output);
    check_request(options, target);
    EnginePtr engine = create_configured_engine(options);
    // Declared before the sink, so a failed render removes its pictures first and then their folders.
    CreatedFolders folders = make_pattern_folder(target);
    if (target.record().numbered) {
        const std::string first_frame = frame_file_name(target.path, 0);
        remove_stale_temp_files_in(std::filesystem::path(first_frame).parent_path().string());
        // Fail before the first frame rather than after the last.
        check_writable_folder(first_frame);
    } else if (!target.record().standard_output()) {
        remove_stale_temp_files(target.path);
        check_writable_folder(target.path);
    }
    std::vector<std::string> warnings;
    const std::unique_ptr<SampleSource> sound = open_sound(options, warnings, stop);
    note_inaudible_rate(*sound, options, target, warnings);
    const std::string sound_name = options.input.empty() ? std::string("the demo track") : options.input;
    FrameTimeline timeline = select_section(sound->length(), sound->sample_rate(), options.fps, options.start,
                                            options.duration, sound_name);
    check_requests_reach(options, timeline, *sound);
    const ForceModeSchedule force_modes = schedule_force_modes(options, timeline);
    const std::optional<int64_t> still = still_frame(options, timeline);
    const bool single_frame = target.record().single_frame;
    const PrerollFrames preroll = preroll_frames(options);
    SectionAudio section(*sound, timeline, sound_name, preroll.warm_start ? preroll.end : 0);

    const size_t pixels = static_cast<size_t>(options.size.width) * static_cast<size_t>(options.size.height);
    int64_t samples_fixed = 0;
    ThreadedSink sink(make_sink(target, sink_request(options, *sound, still, samples_fixed)), pixels);
    Progress progress(preroll.count() +
                          (single_frame && still ? *still + 1 : expected_frames(*sound, timeline, options)),
                      !options.quiet && isatty(STDERR_FILENO));
    RenderRun run;
    run.engine = engine.get();
    run.audio = &section;
    run.force_modes = &force_modes;
    run.frame_end = single_frame && still ? *still + 1 : timeline.frame_count();
    run.preroll_first = preroll.first;
    run.preroll_end = preroll.end;
    run.pixel_count = pixels;
    run.on_progress = [&progress](int64_t done) { progress.update(done); };
    run.stop = &stop;
    run.before_finish = [&](int64_t frames) {
        progress.clear();
        print_warnings(warnings);
        warnings.clear();
        check_still(options, timeline, frames);
        check_force_modes(options, timeline, frames);
    };
    int64_t frames = 0;
    try {
        frames = render_frames(run, sink);
    } catch (...) {
        progress.clear();
        print_warnings(warnings);
        throw;
    }
    folders.keep();
    if (samples_fixed > 0) {
        warn_samples_fixed(options.input, samples_fixed);
    }
    if (!options.quiet) {
        print_summary(target, options, timeline, frames, progress.elapsed_seconds());
    }
}

} // namespace zarn::cli
