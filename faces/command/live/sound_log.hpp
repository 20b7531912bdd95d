// --sound-log: what the engine heard, one line a frame shown, for people who
// tune the sound parameters and for scripts that check the picture follows
// the sound (beats, latency).
#pragma once

#include <zarn/zarn.h>

#include <cstdio>
#include <string>

namespace zarn::cli {

// The engine's own analysis of the last frame it drew, as its "Sound" group
// publishes it.
struct SoundReading {
    double volume = 0.0; // the frame's peak over the loudest peak so far, 0 to 1
    double acceleration = 0.0;
    double speed = 0.0;
    bool zarn = false;     // a beat was detected on this frame
    bool big_zarn = false; // a big beat was detected on this frame
};

// Reads the analysis of the frame the engine drew last.
SoundReading read_sound(const zarn_engine* engine);

// A CSV file (or standard output for "-"): a header, then one line a frame,
// written through at once so that a reader following it sees each frame as
// it is shown.
class SoundLog {
  public:
    // Fails with one line when the file cannot be made.
    explicit SoundLog(const std::string& path);
    ~SoundLog();
    SoundLog(const SoundLog&) = delete;
    SoundLog& operator=(const SoundLog&) = delete;

    // seconds: the sound heard when the frame is shown.
    void write(double seconds, const SoundReading& reading);

  private:
    std::string path_;
    std::FILE* file_ = nullptr;
};

} // namespace zarn::cli
