#include "live/visualiser_window.hpp"

#include "common/command_error.hpp"
#include "common/engine_handle.hpp"
#include "common/params_command.hpp"
#include "live/frame_worker.hpp"
#include "live/sound_log.hpp"
#include "output/png_sink.hpp"
#include "render/frame_renderer.hpp"
#include "render/section_audio.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace zarn::cli {

const char* const window_keys_help =
    "Keys: Space pause, F or F11 full screen, M force a zoom mode change, Left/Right seek 10 s (play), "
    "S save a PNG screenshot, I show the engine's time per frame, Escape or Q quit.";

namespace {

using Clock = std::chrono::steady_clock;

// Frames at most every interval.
class FramePacer {
  public:
    explicit FramePacer(Clock::duration interval) : interval_(interval), next_(Clock::now()) {}

    void wait() {
        next_ += interval_;
        const Clock::time_point now = Clock::now();
        if (next_ < now - interval_) {
            next_ = now; // fell behind: go on from now rather than rush to catch up
        } else if (next_ > now) {
            std::this_thread::sleep_until(next_);
        }
    }

  private:
    Clock::duration interval_;
    Clock::time_point next_;
};

// Frames shown and engine time over the current second.
struct SecondStats {
    int shown = 0;
    int drawn = 0;
    double engine_total_ms = 0.0;
    double engine_max_ms = 0.0;
    Clock::time_point since = Clock::now();
};

// A free name in the current folder: zarn-YYYYMMDD-HHMMSS.png, then -2, -3 ...
std::string screenshot_name() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = std::string("zarn-") + stamp + ".png";
    std::error_code error;
    for (int n = 2; std::filesystem::exists(name, error); ++n) {
        name = std::string("zarn-") + stamp + "-" + std::to_string(n) + ".png";
    }
    return name;
}

bool same_size(FrameSize a, FrameSize b) {
    return a.width == b.width && a.height == b.height;
}

size_t pixel_count(FrameSize size) {
    return static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
}

// The engine draws frame n + 1 on its worker while the window shows frame n,
// so a frame appears one frame interval after its samples were chosen; the
// samples are chosen that far ahead of the sound heard at the time.
class VisualiserWindow {
  public:
    VisualiserWindow(SoundSource& source, const WindowOptions& options, const std::atomic<bool>& stop);
    void run();

  private:
    void open_window();
    void warm_engine(FrameSize size);
    FrameSize output_size() const;
    Clock::duration display_period() const;
    // False when the user asked to quit.
    bool handle_events();
    bool handle_key(const SDL_KeyboardEvent& key);
    void start_frame();
    void finish_frame();
    void show_frame(const FrameResult& result);
    void present();
    void take_due_screenshot(Nanoseconds heard);
    void save_screenshot(const std::string& name);
    void show_title(double fps);
    void end_of_second();

    SoundSource& source_;
    const WindowOptions& options_;
    const std::atomic<bool>& stop_;
    WindowPtr window_;
    RendererPtr renderer_;
    TexturePtr texture_;
    FrameSize texture_size_{0, 0};
    EnginePtr engine_;
    Clock::duration period_{};     // of the display, or 1 / --fps
    Clock::duration loop_time_{};  // between frames, as measured: how far ahead samples are chosen
    Clock::time_point last_start_; // of a frame
    FrameSize refused_size_{0, 0}; // a size the engine could not take; not asked for again
    std::vector<uint32_t> shown_;  // the frame on screen
    FrameSize shown_size_{0, 0};
    Nanoseconds shown_played_ = 0;  // the sound heard when the frame on screen was due
    std::vector<uint32_t> drawing_; // the frame the worker draws
    FrameJob job_;
    Nanoseconds job_played_ = 0; // the sound heard when the frame in the worker is shown
    bool paused_ = false;
    bool redraw_ = false; // draw one frame while paused (the window changed size)
    bool show_timing_ = false;
    bool screenshot_taken_ = false;
    int32_t forced_mode_ = 0; // presses since the last frame, wrapped as the host's button does
    SecondStats stats_;
    double fps_ = 0.0; // frames drawn in the last second
    std::optional<SoundLog> sound_log_;
    // Last, so that it ends before the engine and the pixels it draws into go.
    std::unique_ptr<FrameWorker> worker_;
};

VisualiserWindow::VisualiserWindow(SoundSource& source, const WindowOptions& options,
                                   const std::atomic<bool>& stop)
    : source_(source), options_(options), stop_(stop) {
    if (!options_.sound_log.empty()) {
        sound_log_.emplace(options_.sound_log);
    }
    open_window();
    period_ = display_period();
    loop_time_ = period_;
    const FrameSize size = output_size();
    engine_ = create_engine(size, options_.seed, options_.look, options_.threads);
    warm_engine(size);
    shown_size_ = size;
    worker_ = std::make_unique<FrameWorker>(engine_.get(), size);
}

// A warm start: before the sound starts, the engine hears the file's first
// seconds by the library's frame clock at the window's rate, none of it
// shown, so the window opens on a picture drawn from this music rather than
// on the engine's own opening from black, the same for every song.
void VisualiserWindow::warm_engine(FrameSize size) {
    const std::unique_ptr<SampleSource> sound = options_.preroll > 0 ? source_.beginning() : nullptr;
    if (!sound) {
        return;
    }
    const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(period_).count();
    const auto fps = static_cast<int32_t>(std::clamp<int64_t>(
        (nanoseconds_per_second + period / 2) / std::max<int64_t>(period, 1), 1, ZARN_MAX_FPS));
    const auto rate = static_cast<int32_t>(sound->sample_rate());
    const int64_t frames = zarn_frame_at_time_ns(fps, 1, std::min(options_.preroll, longest_warm_start));
    SampleStretch stretch(*sound, section_stretch_capacity(rate, fps));
    std::vector<uint32_t> pixels(static_cast<size_t>(size.width) * static_cast<size_t>(size.height));
    SDL_SetWindowTitle(window_.get(), "Zarn: warming up");
    for (int64_t frame = 0; frame < frames; ++frame) {
        if (stop_.load()) {
            throw CommandError(ExitStatus::interrupted, "interrupted");
        }
        SDL_PumpEvents(); // so that the window is not taken for one that hangs
        const SampleSpan window =
            stretch.span(zarn_frame_first_sample(rate, fps, 1, frame), ZARN_SAMPLE_WINDOW);
        if (window.count == 0) {
            break; // a file shorter than the warm start warms on what it has
        }
        render_frame(engine_.get(), window, frame, 0, pixels.data());
    }
}

void VisualiserWindow::open_window() {
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options_.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    window_.reset(SDL_CreateWindow("Zarn", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   options_.size.width, options_.size.height, flags));
    if (!window_) {
        fail("cannot open a window of " + size_text(options_.size) + ": " + sdl_error());
    }
    const Uint32 vsync = options_.fps ? 0u : static_cast<Uint32>(SDL_RENDERER_PRESENTVSYNC);
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_ACCELERATED | vsync));
    if (!renderer_) {
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    }
    if (!renderer_) {
        fail("cannot draw in the window: " + sdl_error());
    }
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
}

// The window's size in pixels (on a high-density display more than in
// screen units); the window's asked size while it has none (minimised).
FrameSize VisualiserWindow::output_size() const {
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer_.get(), &width, &height) != 0 || width < 1 || height < 1) {
        return shown_size_.width > 0 ? shown_size_ : options_.size;
    }
    return FrameSize{width, height};
}

Clock::duration VisualiserWindow::display_period() const {
    if (options_.fps) {
        return std::chrono::nanoseconds(nanoseconds_per_second / *options_.fps);
    }
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_.get());
    int refresh = 60;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
        refresh = mode.refresh_rate;
    }
    return std::chrono::nanoseconds(nanoseconds_per_second / refresh);
}

bool VisualiserWindow::handle_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN && !handle_key(event.key))) {
            return false;
        }
        if (event.type == SDL_AUDIODEVICEREMOVED && event.adevice.which == source_.device_id()) {
            fail("the sound device was removed, or its sound server stopped");
        }
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            redraw_ = true;
        }
    }
    return true;
}

bool VisualiserWindow::handle_key(const SDL_KeyboardEvent& key) {
    const SDL_Keycode code = key.keysym.sym;
    if (code == SDLK_LEFT || code == SDLK_RIGHT) {
        source_.seek_by(code == SDLK_LEFT ? -10.0 : 10.0); // held down, it keeps seeking
        return true;
    }
    if (key.repeat != 0) {
        return true; // a held key is one press
    }
    switch (code) {
    case SDLK_ESCAPE:
    case SDLK_q:
        return false;
    case SDLK_SPACE:
        paused_ = !paused_;
        source_.set_paused(paused_);
        show_title(fps_);
        break;
    case SDLK_f:
    case SDLK_F11: {
        const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
        SDL_SetWindowFullscreen(window_.get(),
                                full ? 0u : static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
        break;
    }
    case SDLK_m:
        // As the host's force-mode button: 1, 2, ... 10 presses, and an eleventh is none again.
        forced_mode_ = zarn_forced_mode_press(forced_mode_, 1);
        break;
    case SDLK_s:
        save_screenshot(screenshot_name());
        break;
    case SDLK_i:
        show_timing_ = !show_timing_;
        break;
    default:
        break;
    }
    return true;
}

void VisualiserWindow::start_frame() {
    FrameSize size = output_size();
    if (same_size(size, refused_size_)) {
        size = shown_size_;
    }
    // The frame is shown one turn of the loop from now: a display period when
    // the engine keeps up, longer when it does not.
    const Clock::time_point now = Clock::now();
    if (last_start_ != Clock::time_point{}) {
        const Clock::duration turn =
            std::min<Clock::duration>(now - last_start_, std::chrono::milliseconds(100));
        loop_time_ = (loop_time_ * 7 + turn) / 8;
    }
    last_start_ = now;
    const Nanoseconds ahead = std::chrono::duration_cast<std::chrono::nanoseconds>(loop_time_).count();
    drawing_.resize(pixel_count(size));
    job_.audio = source_.samples_for(ahead);
    job_.forced_mode = forced_mode_;
    job_.size = size;
    job_.out = drawing_.data();
    job_.read_sound = sound_log_.has_value();
    job_played_ = source_.played() + ahead;
    forced_mode_ = 0;
    redraw_ = false;
    worker_->submit(job_);
}

void VisualiserWindow::finish_frame() {
    const FrameResult result = worker_->wait();
    if (!result.drawn) {
        // The picture keeps its size and is stretched to the window.
        std::fprintf(stderr, "zarn: warning: the engine cannot draw at %s (out of memory): staying at %s\n",
                     size_text(job_.size).c_str(), size_text(shown_size_).c_str());
        refused_size_ = job_.size;
        // The engine did not see these presses: they join those made since.
        forced_mode_ = zarn_forced_mode_press(job_.forced_mode, forced_mode_);
        redraw_ = true;
        return;
    }
    show_frame(result);
}

void VisualiserWindow::show_frame(const FrameResult& result) {
    std::swap(shown_, drawing_);
    shown_size_ = job_.size;
    ++stats_.drawn;
    stats_.engine_total_ms += result.engine_ms;
    stats_.engine_max_ms = std::max(stats_.engine_max_ms, result.engine_ms);
    if (!same_size(texture_size_, shown_size_)) {
        // The engine's pixels are 32-bit values with red in bits 16..23:
        // ARGB8888 in SDL's words, whatever the byte order. Their top byte is
        // unspecified, so the texture is drawn without blending.
        texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, shown_size_.width, shown_size_.height));
        if (!texture_) {
            fail("cannot show a picture of " + size_text(shown_size_) + " in the window: " + sdl_error());
        }
        SDL_SetTextureBlendMode(texture_.get(), SDL_BLENDMODE_NONE);
        texture_size_ = shown_size_;
    }
    if (SDL_UpdateTexture(texture_.get(), nullptr, shown_.data(), shown_size_.width * 4) != 0) {
        fail("cannot show the picture: " + sdl_error());
    }
    if (sound_log_) {
        sound_log_->write(static_cast<double>(job_played_) / 1e9, result.sound);
    }
    shown_played_ = job_played_;
}

// --screenshot-at: the first frame on screen whose time has come, or, when the
// sound's clock has passed the time first (a device reports its progress in
// whole buffers, which can be longer than a frame), the frame on screen then.
// Called with the same reading of the clock that --exit-after and the end of
// the sound are judged by, and before them, so that a picture due when the
// window closes is always taken.
void VisualiserWindow::take_due_screenshot(Nanoseconds heard) {
    const auto& shot = options_.screenshot;
    if (!shot || screenshot_taken_ || shown_.empty() || (shown_played_ < shot->at && heard < shot->at)) {
        return;
    }
    save_png(shot->path, shown_.data(), shown_size_);
    screenshot_taken_ = true;
}

void VisualiserWindow::present() {
    SDL_RenderClear(renderer_.get());
    if (texture_) {
        SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
    }
    SDL_RenderPresent(renderer_.get());
    ++stats_.shown;
}

void VisualiserWindow::save_screenshot(const std::string& name) {
    if (shown_.empty()) {
        return;
    }
    // A key press must not end the show: a picture that cannot be saved is a warning.
    try {
        save_png(name, shown_.data(), shown_size_);
        std::fprintf(stderr, "zarn: saved %s\n", quote_name(name).c_str());
    } catch (const CommandError& error) {
        std::fprintf(stderr, "zarn: warning: %s\n", error.what());
    }
}

void VisualiserWindow::show_title(double fps) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f fps", fps);
    const std::string title =
        "Zarn - " + source_.describe() + " - " + (paused_ ? std::string("paused") : rate);
    SDL_SetWindowTitle(window_.get(), title.c_str());
}

void VisualiserWindow::end_of_second() {
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - stats_.since).count();
    if (seconds < 1.0) {
        return;
    }
    fps_ = stats_.drawn / seconds;
    show_title(fps_);
    if (show_timing_ && stats_.drawn > 0) {
        std::fprintf(stderr, "zarn: %s: engine %.1f ms a frame (slowest %.1f ms), %.1f frames a second\n",
                     size_text(shown_size_).c_str(), stats_.engine_total_ms / stats_.drawn,
                     stats_.engine_max_ms, fps_);
    }
    stats_ = SecondStats{};
    stats_.since = now;
}

void VisualiserWindow::run() {
    source_.start();
    show_title(fps_);
    // With vsync the display sets the pace; the pacer's slightly shorter
    // interval only keeps a display that does not wait (a virtual one) from
    // being drawn to as fast as the machine goes.
    FramePacer pacer(options_.fps ? period_ : period_ * 9 / 10);
    start_frame();
    while (true) {
        if (stop_.load()) {
            throw CommandError(ExitStatus::interrupted, "interrupted");
        }
        if (!handle_events()) {
            break;
        }
        source_.check_device();
        if (worker_->has_job()) {
            finish_frame();
        }
        // The end of the sound first: the clock read after it has passed it.
        const bool finished = source_.finished();
        const Nanoseconds heard = source_.played();
        take_due_screenshot(heard);
        if (finished || (options_.exit_after && heard >= *options_.exit_after)) {
            break;
        }
        if (!paused_ || redraw_) {
            start_frame(); // drawn while this one is shown
        }
        present();
        end_of_second();
        pacer.wait();
    }
    if (options_.screenshot && !screenshot_taken_) {
        std::fprintf(stderr, "zarn: warning: no screenshot was saved to %s: the window closed first\n",
                     quote_name(options_.screenshot->path).c_str());
    }
}

} // namespace

void run_window(SoundSource& source, const WindowOptions& options, const std::atomic<bool>& stop) {
    VisualiserWindow window(source, options, stop);
    window.run();
}

} // namespace zarn::cli
