#include "live/play_command.hpp"

#include "common/command_error.hpp"
#include "common/progress.hpp"
#include "live/file_player.hpp"
#include "live/playback_stream.hpp"
#include "live/sdl_session.hpp"
#include "live/sound_source.hpp"
#include "live/visualiser_window.hpp"
#include "output/temp_file.hpp"
#include "render/frame_timeline.hpp"
#include "sound/audio_decoder.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace zarn::cli {
namespace {

// A device that has taken nothing for this long has stopped.
constexpr Nanoseconds stall_limit = 2 * nanoseconds_per_second;

// About 40 ms of sound per device buffer: short enough that a seek or a pause
// is heard at once, long enough not to stutter on a busy machine. With 20 ms,
// PipeWire's Pulse server (whose own period is about 21 ms) ran dry so often
// on a busy 2-core machine that two thirds of the tenths of a second of a
// file had a gap in them.
Uint16 device_buffer_frames(int64_t sample_rate) {
    Uint16 frames = 256;
    while (frames < 8192 && frames * 25 < sample_rate) {
        frames = static_cast<Uint16>(frames * 2);
    }
    return frames;
}

class PlaySource final : public SoundSource {
  public:
    PlaySource(std::unique_ptr<SampleSource> file, std::string path, std::string name)
        : path_(std::move(path)), name_(std::move(name)), expected_seconds_(file->expected_seconds()),
          sound_(std::move(file)), player_(sound_, device_buffer_frames(sound_.sample_rate())) {
        const int64_t rate = sound_.sample_rate();
        if (rate > 384000) {
            fail(quote_name(name_) + " has a sample rate of " + std::to_string(rate) +
                 " Hz, more than a sound output plays");
        }
        for (uint32_t c = 0; c < sound_.channel_count(); ++c) {
            window_[c].resize(ZARN_SAMPLE_WINDOW);
        }
        SDL_AudioSpec wanted{};
        wanted.freq = static_cast<int>(rate);
        wanted.format = AUDIO_F32SYS;
        wanted.channels = static_cast<Uint8>(sound_.channel_count());
        wanted.samples = device_buffer_frames(rate);
        wanted.callback = &PlaySource::feed;
        wanted.userdata = this;
        // No changes allowed: SDL converts to whatever the device wants, so
        // the callback always counts in samples of the file.
        device_ = std::make_unique<AudioDevice>(std::string(), false, wanted, 0, "sound output");
    }

    void start() override {
        started_ = monotonic_now();
        device_->start();
    }

    // A second decoder of the file, which leaves the player's alone; a FIFO
    // cannot be read twice, and its window starts on the engine's own opening.
    // Its warnings are the player's decoder's too, which gives them.
    std::unique_ptr<SampleSource> beginning() override {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path_, error)) {
            return nullptr;
        }
        return std::make_unique<AudioDecoder>(path_, [](const std::string&) {});
    }

    FrameAudio samples_for(Nanoseconds ahead) override {
        const int64_t first = player_.heard_at(monotonic_now()).file_sample +
                              multiply_divide_floor(ahead, sound_.sample_rate(), nanoseconds_per_second);
        float* planes[2] = {window_[0].data(), window_[1].empty() ? nullptr : window_[1].data()};
        FrameAudio frame;
        frame.channel_count = sound_.channel_count();
        frame.sample_count = static_cast<uint32_t>(sound_.copy_planes(first, planes, ZARN_SAMPLE_WINDOW));
        for (uint32_t c = 0; c < frame.channel_count && frame.sample_count > 0; ++c) {
            frame.channels[c] = planes[c];
        }
        return frame;
    }

    Nanoseconds played() override {
        return multiply_divide_floor(player_.heard_at(monotonic_now()).played, nanoseconds_per_second,
                                     sound_.sample_rate());
    }

    bool finished() override { return player_.finished_at(monotonic_now()); }
    void set_paused(bool paused) override { player_.set_paused(paused); }

    void seek_by(double seconds) override {
        player_.seek_by(static_cast<int64_t>(seconds * static_cast<double>(sound_.sample_rate())),
                        monotonic_now());
    }

    std::string describe() override {
        const auto rate = static_cast<double>(sound_.sample_rate());
        const std::optional<int64_t> length = sound_.length();
        const double total = length ? static_cast<double>(*length) / rate : expected_seconds_;
        const double at = static_cast<double>(player_.heard_at(monotonic_now()).file_sample) / rate;
        return name_ + " " + clock_text(std::min(at, total > 0.0 ? total : at)) + " / " + clock_text(total);
    }

    void check_device() override {
        sound_.check();
        if (!device_->working()) {
            fail("the sound output stopped working (was it unplugged?)");
        }
        const Nanoseconds last = std::max(player_.last_fill_time(), started_);
        if (monotonic_now() - last > stall_limit) {
            device_->abandon();
            fail("the sound output has taken no sound for 2 seconds: it is stuck or gone");
        }
    }

    uint32_t device_id() const override { return device_->id(); }

  private:
    static void SDLCALL feed(void* self, Uint8* stream, int length) {
        auto* source = static_cast<PlaySource*>(self);
        const auto frames = static_cast<int64_t>(length) / static_cast<int64_t>(sizeof(float)) /
                            static_cast<int64_t>(source->sound_.channel_count());
        source->player_.fill(reinterpret_cast<float*>(stream), frames, monotonic_now());
    }

    const std::string path_;
    const std::string name_;
    const double expected_seconds_;
    PlaybackStream sound_;
    FilePlayer player_;
    std::array<std::vector<float>, 2> window_; // the samples of the frame being drawn
    Nanoseconds started_ = 0;
    // Last, so that it closes (and its audio thread ends) before the rest goes.
    std::unique_ptr<AudioDevice> device_;
};

// Where the length is announced, a screenshot after it is refused at once;
// otherwise the window ends with the sound and says the picture was not taken.
void check_screenshot_time(const WindowOptions& options, const SampleSource& file) {
    const double length = file.expected_seconds();
    if (options.screenshot && length > 0.0 &&
        static_cast<double>(options.screenshot->at) >= length * static_cast<double>(nanoseconds_per_second)) {
        usage_fail("--screenshot-at " + duration_text(static_cast<double>(options.screenshot->at) / 1e9) +
                   " is not before the end of " + quote_name(options.input) + " (" + duration_text(length) +
                   ")");
    }
}

} // namespace

void run_play(const WindowOptions& options, const std::atomic<bool>& stop) {
    if (options.screenshot) {
        check_writable_folder(options.screenshot->path);
    }
    auto file = std::make_unique<AudioDecoder>(
        options.input,
        [](const std::string& warning) { std::fprintf(stderr, "zarn: warning: %s\n", warning.c_str()); },
        SeekAccuracy::nearby, &stop);
    check_screenshot_time(options, *file);
    SdlSession sdl;
    sdl.start_audio();
    sdl.start_video();
    PlaySource source(std::move(file), options.input,
                      std::filesystem::path(options.input).filename().string());
    run_window(source, options, stop);
}

} // namespace zarn::cli
