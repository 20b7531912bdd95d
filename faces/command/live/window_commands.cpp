// `zarn play`, `zarn live` and `zarn devices` on the command line: their
// options as typed, parsed by the command's own parsers.
#include "common/window_commands.hpp"

#include "common/engine_handle.hpp"
#include "common/look_choice.hpp"
#include "common/options.hpp"
#include "live/audio_devices.hpp"
#include "live/live_command.hpp"
#include "live/play_command.hpp"
#include "live/visualiser_window.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace zarn::cli {
namespace {

// The options of `zarn play` and `zarn live` as typed.
struct RawWindowOptions {
    // Size, seed and look start as default text because convert_window_options parses them
    // unconditionally, so an option left out takes the same path as a typed one. The fields that
    // start empty mean "not given".
    std::string size = size_text(FrameSize{});
    std::string fps;
    std::string seed = std::to_string(default_seed);
    std::vector<std::string> screenshot;
    std::string exit_after;
    std::string threads;
    std::string look = ZARN_DEFAULT_LOOK;
    std::string preroll;
};

// CLI11 keeps references to options and raw and writes to them while parsing, so both must outlive
// the parse. Plain text and flags bind straight to options; whatever needs checking lands in raw
// first.
void add_window_options(CLI::App* command, WindowOptions& options, RawWindowOptions& raw) {
    command
        ->add_option("--size", raw.size, "Window size WIDTHxHEIGHT (default " + size_text(FrameSize{}) + ")")
        ->type_name("WxH");
    command->add_flag("--fullscreen", options.fullscreen, "Start in full screen");
    command
        ->add_option("--seed", raw.seed,
                     "Random seed: the same seed and audio give the same frames (default 1)")
        ->type_name("N");
    command
        ->add_option("--fps", raw.fps,
                     "Frames per second, 1 to " + std::to_string(ZARN_MAX_FPS) +
                         " (default: the display's refresh rate)")
        ->type_name("N");
    // One use takes two words, so after `--screenshot-at 12 a.png` the vector holds "12" and
    // "a.png"; without the option it stays empty, which is what the conversion tests.
    command
        ->add_option("--screenshot-at", raw.screenshot,
                     "Save the frame shown after SECONDS of sound as a PNG picture")
        ->type_size(2)
        ->expected(1)
        ->type_name("SECONDS FILE.png");
    command->add_option("--exit-after", raw.exit_after, "Quit after SECONDS of sound")->type_name("SECONDS");
    command->add_option("--threads", raw.threads, threads_help())->type_name("N");
    command->add_option("--look", raw.look, look_help())->type_name("NAME|FILE");
    command
        ->add_option("--sound-log", options.sound_log,
                     "Write the engine's sound analysis of each frame shown (volume, acceleration, speed, "
                     "beats) as CSV lines to FILE, or to standard output for -")
        ->type_name("FILE");
    command->footer(window_keys_help);
}

// Call this after CLI11 has parsed, since until then raw holds nothing but defaults. A field whose
// text is empty is skipped and keeps the value that WindowOptions gave it.
void convert_window_options(WindowOptions& options, const RawWindowOptions& raw,
                            const std::atomic<bool>& stop) {
    options.size = parse_size(raw.size);
    options.seed = parse_seed(raw.seed);
    if (!raw.fps.empty()) {
        options.fps = parse_fps(raw.fps);
    }
    if (!raw.screenshot.empty()) {
        options.screenshot = parse_screenshot(raw.screenshot);
    }
    if (!raw.exit_after.empty()) {
        options.exit_after = parse_seconds(raw.exit_after, "--exit-after");
    }
    if (!raw.threads.empty()) {
        options.threads = parse_threads(raw.threads);
    }
    // The look must be settled before the preroll is parsed, because the default preroll depends
    // on it: none with `--look exact`.
    options.look = choose_look(raw.look, &stop);
    const Preroll preroll = parse_preroll(raw.preroll, options.look);
    // The window takes a plain length, so `all` becomes default_preroll here, while a number of
    // seconds passes through as preroll.length.
    options.preroll = preroll.all ? default_preroll : preroll.length;
    // Keep this last: it is handed the whole set, so a field converted below it would go
    // unchecked.
    check_window_options(options);
}

// Both play and live write to the same options_ and raw_, which works because main requires
// exactly one subcommand. CLI11 holds references to these members, so the object must stay at one
// address from construction until run has returned.
class LiveRoomCommands final : public WindowCommands {
  public:
    explicit LiveRoomCommands(CLI::App& app) {
        play_ = app.add_subcommand("play", "Play an audio file and show it in a window");
        // CLI11 enforces a required argument just for the subcommand that was given, so live and
        // devices run without a FILE.
        play_->add_option("FILE", options_.input, "Any file FFmpeg reads with an audio stream")
            ->required()
            ->type_name("");
        add_window_options(play_, options_, raw_);
        play_
            ->add_option(
                "--preroll", raw_.preroll,
                "The engine first hears this much of the file's beginning unseen, so the window opens "
                "on a picture drawn from its music (default 10, none with --look exact; 0, or a "
                "FIFO: the engine's own opening)")
            ->type_name("SECONDS|all");

        live_ = app.add_subcommand("live", "Show what the computer is playing (or another sound input)");
        live_
            ->add_option(
                "--device", options_.device,
                "Capture device, by number or part of its name (default: the monitor of the sound output)")
            ->type_name("NAME");
        // No --preroll is registered for live, so raw_.preroll is still empty when the shared
        // conversion reads it.
        add_window_options(live_, options_, raw_);

        devices_ = app.add_subcommand("devices", "List sound outputs and capture devices");
    }

    // Must name every subcommand the constructor adds: main asks this to decide whether to call
    // run, and one left out would fall through to the render path.
    bool parsed() const override { return play_->parsed() || live_->parsed() || devices_->parsed(); }

    void run(const std::atomic<bool>& stop) override {
        // Listing devices needs none of the window options, so it returns before any of them is
        // converted or a look is chosen.
        if (devices_->parsed()) {
            print_audio_devices(stdout);
            return;
        }
        convert_window_options(options_, raw_, stop);
        if (play_->parsed()) {
            run_play(options_, stop);
        } else {
            run_live(options_, stop);
        }
    }

  private:
    WindowOptions options_;
    RawWindowOptions raw_;
    // Not owned: the CLI::App passed to the constructor owns its subcommands, so it must outlive
    // this object.
    CLI::App* play_ = nullptr;
    CLI::App* live_ = nullptr;
    CLI::App* devices_ = nullptr;
};

} // namespace

std::unique_ptr<WindowCommands> add_window_commands(CLI::App& app) {
    return std::make_unique<LiveRoomCommands>(app);
}

} // namespace zarn::cli
