// What the VLC module's tests share: music made here and written as WAV,
// and a headless libvlc player with the build tree's module as its
// visualisation, whose frames arrive through libvlc's video callbacks. The
// player never reaches a sound server: its audio goes to VLC's dummy output.
#pragma once

#include "../support/raw_frames.hpp"

#include <vlc/vlc.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace zarn::vlc_test {

using Frame = std::vector<uint8_t>; // width x height pixels of 4 bytes, packed

// Interleaved float audio.
struct Audio {
    int32_t rate = 44100;
    int32_t channels = 2;
    std::vector<float> samples;
    int64_t frames() const { return static_cast<int64_t>(samples.size()) / channels; }
};

// Kick drums at 120 a minute with noise between them and a bass line;
// deterministic. silence: all zero.
Audio music(int32_t rate, int32_t channels, double seconds);
Audio silence(int32_t rate, int32_t channels, double seconds);
Audio joined(const Audio& a, const Audio& b);

// A WAV file of 32-bit float samples (format 3), which VLC decodes to floats
// unchanged, or of 16-bit integers (the samples rounded as a 16-bit file holds them).
void write_wav(const Audio& audio, const std::filesystem::path& path, bool float_samples = true);

// A scratch folder of the test, emptied first.
std::filesystem::path scratch_folder(const std::string& name);

using zarn::test::read_frames;
// The mean of the pixels' bytes: how bright a frame is.
double brightness(const Frame& frame);

// libvlc with the module of the build tree, its options, video callbacks that
// collect every frame at width x height, and audio callbacks that stand for
// a sound card: they take the samples in VLC's own format and, at the end of
// a track, let VLC wait until the last of them would have been heard, as a
// real output does (without them VLC ends a track as soon as its sound is
// handed over, up to a second before the pictures of its end are due).
class Player {
  public:
    // keep_frames false: the frames are only counted, for sizes too large to keep.
    Player(int32_t width, int32_t height, const std::vector<std::string>& options, bool keep_frames = true);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Plays the file from the start; wait_end waits until it has ended (false on a timeout).
    void play(const std::filesystem::path& file);
    bool wait_end(double seconds);
    // Waits until at least count frames arrived (false on a timeout).
    bool wait_frames(size_t count, double seconds);
    void stop();
    libvlc_media_player_t* player() { return player_; }

    std::vector<Frame> frames();
    // The pictures shown, each once: a frame that VLC shows again (it
    // refreshes its display while no new one is due) does not count.
    size_t pictures();
    // Every message VLC logged, one a line.
    std::string log();

  private:
    static void* lock(void* opaque, void** planes);
    static void display(void* opaque, void* picture);
    static int audio_setup(void** opaque, char* format, unsigned* rate, unsigned* channels);
    static void audio_play(void* opaque, const void* samples, unsigned count, int64_t pts);
    static void audio_flush(void* opaque, int64_t pts);
    static void audio_drain(void* opaque);
    static void log_message(void* data, int level, const libvlc_log_t* context, const char* format,
                            va_list args);

    int32_t width_, height_;
    bool keep_frames_;
    libvlc_instance_t* instance_ = nullptr;
    libvlc_media_player_t* player_ = nullptr;
    std::mutex mutex_;
    std::condition_variable arrived_;
    Frame buffer_;
    std::vector<Frame> frames_;
    size_t pictures_ = 0;
    size_t last_digest_ = 0; // of the last frame
    std::string log_;
    unsigned audio_rate_ = 0;
    int64_t audio_end_ = 0; // libvlc_clock() time the last sample handed over is heard
};

} // namespace zarn::vlc_test
