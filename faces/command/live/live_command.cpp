#include "live/live_command.hpp"

#include "common/command_error.hpp"
#include "live/audio_devices.hpp"
#include "live/capture_ring.hpp"
#include "live/sdl_session.hpp"
#include "live/sound_source.hpp"
#include "live/visualiser_window.hpp"
#include "output/temp_file.hpp"
#include "render/frame_timeline.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace zarn::cli {
namespace {

constexpr Nanoseconds stall_limit = 2 * nanoseconds_per_second;

// A small device buffer keeps the picture close behind the sound: 256
// samples are about 6 ms, and PulseAudio hands over the sound in pieces of
// that length. With 512 the median delay from a click to its frame at 60 fps
// was 32 ms on a real server, with 256 it is 26 ms (docs/performance.md).
constexpr Uint16 capture_buffer_frames = 256;

class CaptureSource final : public SoundSource {
  public:
    explicit CaptureSource(const CaptureChoice& choice) : name_(choice.name) {
        SDL_AudioSpec preferred{};
        SDL_AudioSpec wanted{};
        wanted.freq = 48000;
        if (choice.index >= 0 && SDL_GetAudioDeviceSpec(choice.index, 1, &preferred) == 0 &&
            preferred.freq > 0) {
            wanted.freq = preferred.freq;
        }
        wanted.format = AUDIO_F32SYS;
        wanted.channels = 2;
        wanted.samples = capture_buffer_frames;
        wanted.callback = &CaptureSource::take;
        wanted.userdata = this;
        // The device's own rate and channels are fine: the picture needs no conversion.
        device_ = std::make_unique<AudioDevice>(
            choice.index >= 0 ? choice.name : std::string(), true, wanted,
            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE, "capture device");
        // The callback runs only once the device is started, after this.
        ring_.emplace(device_->spec().channels);
    }

    void start() override {
        started_ = monotonic_now();
        device_->start();
    }

    FrameAudio samples_for(Nanoseconds) override {
        FrameAudio frame;
        frame.channel_count = ring_->channel_count();
        frame.sample_count = ring_->copy_latest(planes_, ZARN_SAMPLE_WINDOW);
        for (uint32_t c = 0; c < frame.channel_count && frame.sample_count > 0; ++c) {
            frame.channels[c] = planes_[c].data();
        }
        return frame;
    }

    Nanoseconds played() override {
        return multiply_divide_floor(ring_->recorded(), nanoseconds_per_second, device_->spec().freq);
    }

    bool finished() override { return false; }
    // The picture stands still; the device keeps recording so the picture resumes with the present.
    void set_paused(bool) override {}
    void seek_by(double) override {}
    std::string describe() override { return name_; }

    void check_device() override {
        if (!device_->working()) {
            fail("the capture device " + quote_name(name_) + " stopped working (was it unplugged?)");
        }
        const Nanoseconds last = std::max(ring_->last_push_time(), started_);
        if (monotonic_now() - last > stall_limit) {
            device_->abandon();
            fail("the capture device " + quote_name(name_) + " has given no sound for 2 seconds");
        }
    }

    uint32_t device_id() const override { return device_->id(); }

  private:
    static void SDLCALL take(void* self, Uint8* stream, int length) {
        auto* source = static_cast<CaptureSource*>(self);
        const auto frames = static_cast<int64_t>(length) / static_cast<int64_t>(sizeof(float)) /
                            static_cast<int64_t>(source->device_->spec().channels);
        source->ring_->push(reinterpret_cast<const float*>(stream), frames, monotonic_now());
    }

    const std::string name_;
    std::array<std::vector<float>, 2> planes_;
    std::optional<CaptureRing> ring_;
    Nanoseconds started_ = 0;
    // Last, so that it closes (and its audio thread ends) before the ring goes.
    std::unique_ptr<AudioDevice> device_;
};

} // namespace

void run_live(const WindowOptions& options, const std::atomic<bool>& stop) {
    if (options.screenshot) {
        check_writable_folder(options.screenshot->path);
    }
    show_monitor_devices();
    SdlSession sdl;
    sdl.start_audio();
    const CaptureChoice choice =
        choose_capture_device(audio_device_names(true), default_output_name(), options.device);
    sdl.start_video();
    CaptureSource source(choice);
    if (!choice.note.empty()) {
        std::fprintf(stderr, "zarn: note: %s\n", choice.note.c_str());
    }
    run_window(source, options, stop);
}

} // namespace zarn::cli
