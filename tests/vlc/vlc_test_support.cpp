/*
 * Plays audio files through an in-process libVLC player with the zarn visualisation and captures
 * the pictures and log in memory instead of on a screen. The helpers build samples, write them to
 * a WAV file and hand its path to the player; the caller then waits for frames or for the end, and
 * reads the results. VLC calls the player's static callbacks on its own threads, so the frames,
 * picture count, log and audio times they share with the test are guarded by one mutex. A
 * replacement dlclose decides which plug-ins may really unload.
 */
#include "vlc_test_support.hpp"

#include "../support/test_music.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <dlfcn.h>
#include <link.h>

// VLC unloads its plug-ins when the last instance is released, and some of
// its own keep blocks for the life of the process in their static data:
// LeakSanitizer then reports those blocks as leaks of an unknown module,
// with no way to tell whose. The test programs keep VLC's plug-ins loaded and
// unload only the zarn module, whose unloading is the one under test. The
// program exports this dlclose (see CMakeLists.txt), so it stands for libc's
// in libvlccore too.
extern "C" int dlclose(void* handle) {
    link_map* map = nullptr;
    // The handle itself carries no name, so the module is recognised by the path in its link map.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        std::strstr(map->l_name, "libzarn_plugin.so") != nullptr) {
        // RTLD_NEXT finds the dlclose that follows this one in the search order; calling dlclose
        // by name here would recurse.
        static const auto real = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
        return real(handle);
    }
    // Zero means success: the caller believes the module is closed while it stays loaded.
    return 0;
}

namespace zarn::vlc_test {

Audio music(int32_t rate, int32_t channels, double seconds) {
    return Audio{rate, channels, test::beat_music(rate, channels, seconds)};
}

// The length is cut to whole samples per channel before it is multiplied by the channels, so the
// last one is never partial: 0.0001 s of stereo at 44100 Hz is 4.41, so 4 per channel and 8
// floats.
Audio silence(int32_t rate, int32_t channels, double seconds) {
    return Audio{
        rate, channels,
        std::vector<float>(static_cast<size_t>(static_cast<int64_t>(seconds * rate) * channels), 0.0f)};
}

// Rate and channel count come from a, and b's samples are appended unconverted, so both must share
// the same format.
Audio joined(const Audio& a, const Audio& b) {
    Audio out = a;
    out.samples.insert(out.samples.end(), b.samples.begin(), b.samples.end());
    return out;
}

namespace {

template <typename T> void put(std::ofstream& out, T value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

void write_wav(const Audio& audio, const std::filesystem::path& path, bool float_samples) {
    const uint16_t bytes = float_samples ? 4 : 2;
    const auto data_bytes = static_cast<uint32_t>(audio.samples.size() * bytes);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data chunk's header make 36, plus the samples.
    put<uint32_t>(out, 36 + data_bytes);
    out.write("WAVEfmt ", 8);
    put<uint32_t>(out, 16);
    // Format tag 3 is IEEE float, 1 is integer PCM.
    put<uint16_t>(out, float_samples ? 3 : 1);
    put<uint16_t>(out, static_cast<uint16_t>(audio.channels));
    put<uint32_t>(out, static_cast<uint32_t>(audio.rate));
    put<uint32_t>(out, static_cast<uint32_t>(audio.rate * audio.channels * bytes));
    put<uint16_t>(out, static_cast<uint16_t>(audio.channels * bytes));
    put<uint16_t>(out, static_cast<uint16_t>(bytes * 8));
    out.write("data", 4);
    put<uint32_t>(out, data_bytes);
    for (const float sample : audio.samples) {
        if (float_samples) {
            put<float>(out, sample);
        } else {
            // Full scale 1.0 would become 32768, one more than int16_t holds, so the upper limit
            // is 32767/32768, which gives 32767; -1.0 gives -32768, which fits.
            put<int16_t>(out, static_cast<int16_t>(
                                  std::lround(std::clamp(sample, -1.0f, 32767.0f / 32768.0f) * 32768.0f)));
        }
    }
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Empties the folder first, so nothing from an earlier run remains; tests that may run at once
// need different names.
std::filesystem::path scratch_folder(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(ZARN_VLC_SCRATCH) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Mean of the three colour bytes of each 4-byte pixel, skipping the fourth: 8 bytes are 2 pixels,
// so the sum is divided by 6. An empty frame gives 0.
double brightness(const Frame& frame) {
    double sum = 0.0;
    for (size_t i = 0; i < frame.size(); i += 4) {
        sum += frame[i] + frame[i + 1] + frame[i + 2];
    }
    return frame.empty() ? 0.0 : sum / static_cast<double>(frame.size() / 4 * 3);
}

// ---------------------------------------------------------------------------
// The player

Player::Player(int32_t width, int32_t height, const std::vector<std::string>& options, bool keep_frames)
    : width_(width), height_(height), keep_frames_(keep_frames),
      buffer_(static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    // The module of the build tree beside VLC's own; no cache, so the
    // module is read afresh, and no user's configuration or sound server.
    setenv("VLC_PLUGIN_PATH", ZARN_VLC_PLUGIN_DIR, 1);
    std::vector<std::string> arguments = {"--ignore-config",
                                          "--no-plugins-cache",
                                          "--no-xlib",
                                          "--audio-visual=zarn",
                                          "--no-video-title-show",
                                          "--no-osd",
                                          "--no-drop-late-frames",
                                          "--no-stats",
                                          "--verbose=2"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // These pointers refer into the strings of arguments, which must not change until libvlc_new
    // has returned.
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    instance_ = libvlc_new(static_cast<int>(argv.size()), argv.data());
    if (instance_ == nullptr) {
        throw std::runtime_error("libvlc_new failed");
    }
    libvlc_log_set(instance_, log_message, this);
    player_ = libvlc_media_player_new(instance_);
    libvlc_video_set_callbacks(player_, lock, nullptr, display, this);
    libvlc_audio_set_callbacks(player_, audio_play, nullptr, nullptr, audio_flush, audio_drain, this);
    libvlc_audio_set_format_callbacks(player_, audio_setup, nullptr);
    libvlc_video_set_format(player_, "RV32", static_cast<unsigned>(width), static_cast<unsigned>(height),
                            static_cast<unsigned>(width) * 4);
}

// Stopping first ends playback before the members its callbacks use are destroyed, and the player
// is released before the instance it belongs to.
Player::~Player() {
    if (player_ != nullptr) {
        libvlc_media_player_stop(player_);
        libvlc_media_player_release(player_);
    }
    if (instance_ != nullptr) {
        libvlc_log_unset(instance_);
        libvlc_release(instance_);
    }
}

void Player::play(const std::filesystem::path& file) {
    libvlc_media_t* media = libvlc_media_new_path(instance_, file.c_str());
    libvlc_media_player_set_media(player_, media);
    // The player holds its own reference to the media, so this one can be dropped.
    libvlc_media_release(media);
    libvlc_media_player_play(player_);
}

// True only when playback reached its end; a playback error returns false at once, and so does
// running out of time.
bool Player::wait_end(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        const libvlc_state_t state = libvlc_media_player_get_state(player_);
        if (state == libvlc_Ended || state == libvlc_Error) {
            return state == libvlc_Ended;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Counts stored frames, so a player made with keep_frames false times out for any count above
// zero.
bool Player::wait_frames(size_t count, double seconds) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return frames_.size() >= count; });
}

void Player::stop() {
    libvlc_media_player_stop(player_);
}

std::vector<Frame> Player::frames() {
    const std::lock_guard lock(mutex_);
    return frames_;
}

size_t Player::pictures() {
    const std::lock_guard lock(mutex_);
    return pictures_;
}

std::string Player::log() {
    const std::lock_guard lock(mutex_);
    return log_;
}

// Every picture is drawn into the same buffer, so display must copy what it wants to keep. No
// picture identifier is needed, hence the null.
void* Player::lock(void* opaque, void** planes) {
    auto* self = static_cast<Player*>(opaque);
    planes[0] = self->buffer_.data();
    return nullptr;
}

void Player::display(void* opaque, void*) {
    auto* self = static_cast<Player*>(opaque);
    const size_t digest = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(self->buffer_.data()), self->buffer_.size()));
    {
        const std::lock_guard lock(self->mutex_);
        // Counts changes from one picture to the next, not distinct pictures: A, A, B, A counts 3.
        // The test for zero makes the first picture count whatever last_digest_ holds.
        if (self->pictures_ == 0 || digest != self->last_digest_) {
            ++self->pictures_;
        }
        self->last_digest_ = digest;
        if (self->keep_frames_) {
            self->frames_.push_back(self->buffer_);
        }
    }
    self->arrived_.notify_all();
}

// Accepts the format, rate and channels VLC offers, and keeps the rate to turn sample counts into
// time.
int Player::audio_setup(void** opaque, char*, unsigned* rate, unsigned*) {
    auto* self = static_cast<Player*>(*opaque);
    const std::lock_guard lock(self->mutex_);
    self->audio_rate_ = *rate;
    return 0;
}

void Player::audio_play(void* opaque, const void*, unsigned count, int64_t pts) {
    auto* self = static_cast<Player*>(opaque);
    const std::lock_guard lock(self->mutex_);
    // When this block would finish playing, in microseconds: 1024 samples at 44100 Hz end 23219
    // after pts. The count is widened before multiplying, as the product soon exceeds 32 bits; a
    // rate still at zero is taken as 1.
    self->audio_end_ = pts + static_cast<int64_t>(count) * 1000000 / std::max(self->audio_rate_, 1u);
}

void Player::audio_flush(void* opaque, int64_t) {
    auto* self = static_cast<Player*>(opaque);
    const std::lock_guard lock(self->mutex_);
    // Flushed sound will not be played, so a drain that follows has nothing to wait for.
    self->audio_end_ = 0;
}

void Player::audio_drain(void* opaque) {
    auto* self = static_cast<Player*>(opaque);
    int64_t end = 0;
    {
        const std::lock_guard lock(self->mutex_);
        end = self->audio_end_;
    }
    // Sleeps for as long as the last block would still be sounding, as a real output would, with
    // the mutex released so other callbacks can go on. A time already past gives 0, and the wait
    // is capped at 5 seconds.
    const int64_t wait = std::clamp<int64_t>(end - libvlc_clock(), 0, 5000000);
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
}

void Player::log_message(void* data, int, const libvlc_log_t*, const char* format, va_list args) {
    auto* self = static_cast<Player*>(data);
    char line[1024];
    // Longer messages are cut to 1023 characters.
    std::vsnprintf(line, sizeof line, format, args);
    const std::lock_guard lock(self->mutex_);
    self->log_ += std::string(line) + "\n";
}

} // namespace zarn::vlc_test
