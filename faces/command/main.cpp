// zarn: turn music into a music video with the Zarn engine, or watch it live.
#include "common/command_error.hpp"
#include "common/engine_handle.hpp"
#include "common/look_choice.hpp"
#include "common/options.hpp"
#include "common/params_command.hpp"
#include "common/window_commands.hpp"
#include "render/render_command.hpp"

#include <CLI/CLI.hpp>
#include <zarn/zarn.h>

#include <algorithm>

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>

namespace {

using namespace zarn::cli;

// Set by the signal handler and passed by reference to the running command, which has to look at
// it to stop. Nothing here sets it back to false.
std::atomic<bool> stop_requested{false};

// A signal handler may do very little: allocating, printing or throwing here would be undefined
// behaviour. It stores the flag and leaves the stopping to the code that reads it.
extern "C" void request_stop(int) {
    stop_requested.store(true);
}

// Problems are reported in our own words, once. The level alone leaves a
// log line possible (a library that logs below the levels, or before the
// level is read on another thread), so nothing reaches the default printer.
extern "C" void ignore_log(void* /*context*/, int /*level*/, const char* /*format*/, va_list /*arguments*/) {}

// The options as typed; parsed by our own parsers so that every bad value
// gets the same kind of message and the usage status.
struct RawOptions {
    // Fields with default text are parsed on every run, so each default must be something its
    // parser accepts. An empty string means the option was not given, and convert_options mostly
    // leaves the matching field alone.
    std::string size = size_text(FrameSize{});
    std::string fps = std::to_string(default_fps);
    std::string seed = std::to_string(default_seed);
    std::string start;
    std::string duration;
    std::string to;
    bool no_sound = false;
    std::string at;
    std::vector<std::string> force_modes;
    std::string quality = "normal";
    std::string crf;
    std::string bit_rate;
    std::string audio_bit_rate;
    std::string threads;
    std::string look = ZARN_DEFAULT_LOOK;
    std::string preroll;
};

// Called for render and again for demo with the same two structs, so both commands offer the same
// options and fill the same storage. CLI11 writes through these references during the parse, so
// options and raw must still exist then.
void add_render_options(CLI::App* command, RenderOptions& options, RawOptions& raw) {
    command
        ->add_option("--size", raw.size, "Frame size WIDTHxHEIGHT (default " + size_text(FrameSize{}) + ")")
        ->type_name("WxH");
    command
        ->add_option("--fps", raw.fps,
                     "Frames per second, 1 to " + std::to_string(ZARN_MAX_FPS) + " (default 30)")
        ->type_name("N");
    command
        ->add_option("--seed", raw.seed,
                     "Random seed: the same seed and audio give the same frames (default 1)")
        ->type_name("N");
    command->add_option("--start", raw.start, "Begin at this time of the audio, in seconds or M:SS")
        ->type_name("SECONDS");
    // The pointer is kept so that --to can exclude it. CLI11 applies an exclusion both ways, so
    // giving the two together is a parse error in either order, and convert_options never has to
    // choose between them.
    CLI::Option* duration =
        command->add_option("--duration", raw.duration, "Render only this long, in seconds or M:SS")
            ->type_name("SECONDS");
    command
        ->add_option("--to", raw.to,
                     "End at this time of the audio, in seconds or M:SS (instead of --duration)")
        ->type_name("SECONDS")
        ->excludes(duration);
    command
        ->add_option("--at", raw.at,
                     "For a .png still: the frame shown at this time of the render (default: the last frame)")
        ->type_name("SECONDS");
    command->add_option("--set", options.settings, "Set an engine parameter (repeatable)")
        ->type_name("GROUP/NAME=VALUE");
    // Each use adds one string to the vector; the SECONDS[:N] form is taken apart later, by
    // parse_force_mode.
    command
        ->add_option(
            "--force-mode", raw.force_modes,
            "Press the force-mode button N times (default 1) before the frame at SECONDS (repeatable)")
        ->type_name("SECONDS[:N]");
    command
        ->add_option("--quality", raw.quality,
                     "Video quality against speed and size (default normal); --crf or --bitrate set the rate "
                     "instead, and --quality then only the speed")
        ->type_name("draft|normal|high");
    command
        ->add_option("--codec", options.encoder.codec,
                     "Video codec, where this FFmpeg has an encoder (default: H.264, VP9 for .webm)")
        ->type_name("h264|hevc|vp9|av1");
    command
        ->add_option(
            "--crf", raw.crf,
            "Constant quality, lower is better and larger: 0 to 51 for H.264 and HEVC, 0 to 63 for VP9 "
            "and AV1")
        ->type_name("N");
    command->add_option("--bitrate", raw.bit_rate, "Video bit rate instead of constant quality, e.g. 4M")
        ->type_name("RATE");
    // Kept for the same reason as duration above: a sound bit rate makes no sense with --no-sound,
    // so the parser refuses the pair.
    CLI::Option* audio_bit_rate = command
                                      ->add_option("--audio-bitrate", raw.audio_bit_rate,
                                                   "Sound bit rate, e.g. 192k (default from --quality)")
                                      ->type_name("RATE");
    command->add_flag("--no-sound", raw.no_sound, "A video of the pictures alone, without the sound")
        ->excludes(audio_bit_rate);
    command->add_option("--threads", raw.threads, threads_help())->type_name("N");
    command->add_option("--look", raw.look, look_help())->type_name("NAME|FILE");
    command
        ->add_option("--preroll", raw.preroll,
                     "The engine first hears this much of the audio unseen: before --start, or all of it; "
                     "without --start the first seconds, so the render opens on a picture drawn from its own "
                     "music (default 10, none with --look exact; 0: the engine's own opening)")
        ->type_name("SECONDS|all");
    command->add_flag("-q,--quiet", options.quiet, "No progress bar and no summary");
}

// Turns the typed text into the values run_render works with. The order matters in two places: the
// look comes before the preroll, and the start before --to. Anything thrown here is caught in main
// and becomes a message and an exit status.
void convert_options(RenderOptions& options, const RawOptions& raw, const std::atomic<bool>& stop) {
    options.size = parse_size(raw.size);
    options.fps = parse_fps(raw.fps);
    options.seed = parse_seed(raw.seed);
    options.quality = parse_quality(raw.quality);
    if (!raw.crf.empty()) {
        options.encoder.crf = parse_crf(raw.crf);
    }
    if (!raw.bit_rate.empty()) {
        options.encoder.bit_rate = parse_bit_rate(raw.bit_rate, "--bitrate", 10'000, 1'000'000'000);
    }
    options.sound = !raw.no_sound;
    if (!raw.audio_bit_rate.empty()) {
        options.encoder.audio_bit_rate =
            parse_bit_rate(raw.audio_bit_rate, "--audio-bitrate", 16'000, 512'000);
    }
    // parse_preroll takes the chosen look, as its default differs by look. Unlike the window
    // commands, rendering keeps the whole Preroll, including its `all` flag.
    options.look = choose_look(raw.look, &stop);
    options.preroll = parse_preroll(raw.preroll, options.look);
    if (!raw.threads.empty()) {
        options.threads = parse_threads(raw.threads);
    }
    if (!raw.start.empty()) {
        options.start = parse_seconds(raw.start, "--start");
    }
    // Without the option the duration stays unset, which differs from zero: a typed 0 is refused,
    // as it would ask for a render of no length.
    if (!raw.duration.empty()) {
        options.duration = parse_seconds(raw.duration, "--duration");
        if (*options.duration == 0) {
            usage_fail("--duration must be more than 0");
        }
    }
    // An end time is stored as a duration, so options.start must already be converted. With
    // --start 60 and --to 90 the duration is 30 seconds; --to 60 is refused, since the check also
    // covers equal times and so keeps the difference above zero.
    if (!raw.to.empty()) {
        const Nanoseconds to = parse_seconds(raw.to, "--to");
        if (to <= options.start) {
            usage_fail("--to must come after --start");
        }
        options.duration = to - options.start;
    }
    if (!raw.at.empty()) {
        options.still_at = parse_seconds(raw.at, "--at");
    }
    // Requests are appended in the order typed; they are not sorted or merged here.
    for (const std::string& request : raw.force_modes) {
        options.force_modes.push_back(parse_force_mode(request));
    }
}

// Builds an engine just to question it, with the default seed and a default look. The settings go
// in before the printing, so the list shows the values as the engine holds them afterwards.
void run_params(const std::string& size_option, const std::vector<std::string>& settings) {
    const EnginePtr engine = create_engine(parse_size(size_option), default_seed, LookChoice());
    apply_settings(engine.get(), command_line_settings(settings));
    print_params(engine.get(), stdout);
}

// Flushing stdout first keeps output already produced ahead of the message when both streams go to
// the same place. An error without a location prints as `zarn: error: out of memory`; a location
// takes the place of the word "error". The status comes back as an int for main to return.
int report(const std::string& message, ExitStatus status, const std::string& location = std::string()) {
    std::fflush(stdout);
    std::fprintf(stderr, "zarn: %s: %s\n", location.empty() ? "error" : location.c_str(), message.c_str());
    return static_cast<int>(status);
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"zarn: turn music into a music video, or watch it live.", "zarn"};
    // Exactly one subcommand is accepted. That is what lets render and demo share one set of
    // options, and play and live another, without one overwriting the other.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("zarn ") + zarn_version_string());

    RenderOptions options;
    RawOptions raw;
    CLI::App* render =
        app.add_subcommand("render", "Render an audio file to a video, PNG pictures or raw frames");
    render->add_option("INPUT", options.input, "Any file FFmpeg reads with an audio stream")
        ->required()
        ->type_name("");
    render
        ->add_option("-o,--output", options.output,
                     "OUTPUT.mp4|.mkv|.webm|.png|.bgra, a pattern like frames/%06d.png, or - for raw frames "
                     "(default: the input's name with .mp4, here)")
        ->type_name("OUTPUT");
    add_render_options(render, options, raw);

    // The demo has no INPUT argument, so options.input stays empty when it is the command given.
    CLI::App* demo = app.add_subcommand("demo", "Render the built-in demo track");
    demo->add_option("-o,--output", options.output, "Output, as for render (default zarn-demo.mp4)")
        ->type_name("OUTPUT");
    add_render_options(demo, options, raw);

    std::string params_size = size_text(FrameSize{});
    std::vector<std::string> params_settings;
    CLI::App* params = app.add_subcommand("params", "List the engine's parameters, their values and ranges");
    params
        ->add_option("--size", params_size,
                     "Frame size of the engine asked (default " + size_text(FrameSize{}) + ")")
        ->type_name("WxH");
    params->add_option("--set", params_settings, "Set a parameter first, to see it applied (repeatable)")
        ->type_name("GROUP/NAME=VALUE");

    CLI::App* looks = app.add_subcommand("looks", "List the looks that --look takes, the default marked");

    // Must be created before app.parse, as this registers play, live and devices, and must live
    // until after run, as it holds the storage their options are written to. Being declared after
    // app, it is destroyed before it.
    const std::unique_ptr<WindowCommands> window = add_window_commands(app);

    // `zarn song.mp3` is a likely slip: say what was meant rather than that a command is missing.
    const std::string first = argc > 1 ? argv[1] : "";
    // Keep this in step with the subcommands registered above and in add_window_commands: a
    // command left out here would be refused as unknown before CLI11 sees it.
    const std::vector<std::string> commands{"render", "demo", "params", "looks", "play", "live", "devices"};
    // An empty command line and a first word starting with a dash go on to CLI11, so that `zarn
    // --help` and `zarn --version` still work.
    if (!first.empty() && first[0] != '-' &&
        std::find(commands.begin(), commands.end(), first) == commands.end()) {
        return report(
            "unknown command " + quote_name(first) +
                ": the commands are render, demo, params, looks, play, live and devices (zarn render " +
                first + " renders a file, zarn play " + first + " plays it)",
            ExitStatus::usage);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 also reports --help and --version by throwing, with exit code 0. For those
        // app.exit prints the text and returns the success code.
        if (error.get_exit_code() == 0) {
            return app.exit(error);
        }
        // The options are the command's, so its own help is the one that lists them.
        const bool command_given = std::find(commands.begin(), commands.end(), first) != commands.end();
        // After `zarn render --fps` the hint is `zarn render --help shows its options`; after a
        // bare `zarn` it points to `zarn --help`.
        const std::string help =
            command_given ? "zarn " + first + " --help shows its options" : "zarn --help shows the commands";
        return report(std::string(error.what()) + " (" + help + ")", ExitStatus::usage);
    }

    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(ignore_log);
    std::signal(SIGPIPE, SIG_IGN); // a closed pipe becomes a write error with a message
    // Installed after the parse, so until here an interrupt ends the process at once by default.
    // From now on it just sets the flag, and the running command must notice it.
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    try {
        // The params, looks and window commands each return from their own branch, so the code
        // below them runs for render or demo alone.
        if (params->parsed()) {
            run_params(params_size, params_settings);
            return 0;
        }
        if (looks->parsed()) {
            print_looks(stdout);
            return 0;
        }
        if (window->parsed()) {
            window->run(stop_requested);
            return 0;
        }
        convert_options(options, raw, stop_requested);
        // Taking filename() drops the directory, so `music/song.flac` gives `song.mp4` in the
        // working directory rather than beside the input.
        if (options.output.empty()) {
            options.output =
                demo->parsed()
                    ? std::string("zarn-demo.mp4")
                    : std::filesystem::path(options.input).filename().replace_extension(".mp4").string();
        }
        // run_render is not told which command was given; an empty input is what marks the demo
        // apart from a render.
        if (demo->parsed()) {
            options.input.clear();
        }
        run_render(options, stop_requested);
        return 0;
    } catch (const CommandError& error) {
        // The handlers run from specific to general: std::exception placed first would also catch
        // std::bad_alloc. A CommandError brings its own exit status and location, while the other
        // two count as plain failures.
        return report(error.what(), error.status(), error.location());
    } catch (const std::bad_alloc&) {
        return report("out of memory", ExitStatus::failure);
    } catch (const std::exception& error) {
        return report(error.what(), ExitStatus::failure);
    }
}
