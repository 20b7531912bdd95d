// How long after a click in the sound the frame of `zarn live` that reacts
// to it is shown, on a real sound server: a private PulseAudio daemon (or PipeWire) with a
// null sink, a player that knows when each click is heard (the server's own
// latency report), and the command's --sound-log, each line read as the
// frame is shown. A measurement, not a test: it prints the delays.
//
//   cmake --build build/release --target zarn_live_latency
//   build/release/tests/tools/zarn_live_latency [CLICKS [pipewire]]
#include "support/pulse_server.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zarn::cli::testing;
using Clock = std::chrono::steady_clock;

constexpr int rate = 44100;
constexpr int block_frames = 64; // 1.5 ms: the player's step
// 20 ms: longer than a frame at 60 fps, so some frame's 512 samples always hold it.
constexpr int click_frames = rate / 50;
constexpr double click_every = 0.61; // not a whole number of frames: clicks fall anywhere in a frame

double seconds_of(Clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Frames shown: the time each log line arrived, and its volume.
struct Shown {
    double at;
    double volume;
};

class LogReader {
  public:
    explicit LogReader(std::FILE* log) : thread_([this, log] { read(log); }) {}
    ~LogReader() { thread_.join(); }
    std::vector<Shown> frames() {
        const std::lock_guard<std::mutex> guard(lock_);
        return frames_;
    }

  private:
    void read(std::FILE* log) {
        char line[256];
        while (std::fgets(line, sizeof line, log) != nullptr) {
            const double at = seconds_of(Clock::now());
            double seconds = 0.0;
            double volume = 0.0;
            if (std::sscanf(line, "%lf,%lf", &seconds, &volume) == 2) {
                const std::lock_guard<std::mutex> guard(lock_);
                frames_.push_back(Shown{at, volume});
            }
        }
    }

    std::mutex lock_;
    std::vector<Shown> frames_;
    std::thread thread_;
};

// Plays silence with a click every click_every seconds into the default sink;
// returns when each click is heard, as the server reports its latency.
std::vector<double> play_clicks(const PulseServer& server, int clicks) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 2};
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(5000, &spec)); // a short queue: a steady latency
    buffer.prebuf = static_cast<uint32_t>(-1);
    buffer.minreq = static_cast<uint32_t>(-1);
    buffer.fragsize = static_cast<uint32_t>(-1);
    int error = 0;
    const std::string address = server.address();
    pa_simple* player = pa_simple_new(address.c_str(), "zarn latency", PA_STREAM_PLAYBACK, nullptr, "clicks",
                                      &spec, nullptr, &buffer, &error);
    if (player == nullptr) {
        std::fprintf(stderr, "cannot play on the server: %s\n", pa_strerror(error));
        std::exit(1);
    }
    std::vector<double> heard;
    std::vector<float> block(2 * block_frames);
    const int64_t every = static_cast<int64_t>(click_every * rate);
    const int64_t total = every * (clicks + 1);
    for (int64_t frame = 0; frame < total; frame += block_frames) {
        const int64_t into = frame % every;
        const bool starts_click = frame >= every && into < block_frames;
        const bool in_click = frame >= every && into < click_frames;
        for (int i = 0; i < 2 * block_frames; ++i) {
            // A square wave at full scale: loud from its first sample.
            block[i] = in_click ? ((i / 2) % 20 < 10 ? 0.9f : -0.9f) : 0.0f;
        }
        if (starts_click) {
            const pa_usec_t latency = pa_simple_get_latency(player, &error);
            heard.push_back(seconds_of(Clock::now()) + static_cast<double>(latency) / 1e6 +
                            static_cast<double>(into) / rate);
        }
        if (pa_simple_write(player, block.data(), block.size() * sizeof(float), &error) < 0) {
            std::fprintf(stderr, "cannot play: %s\n", pa_strerror(error));
            std::exit(1);
        }
    }
    pa_simple_drain(player, &error);
    pa_simple_free(player);
    return heard;
}

// For each click, the first frame shown after it whose volume says it heard it.
std::vector<double> delays(const std::vector<double>& heard, const std::vector<Shown>& frames) {
    std::vector<double> result;
    for (const double click : heard) {
        const auto reacting = std::find_if(frames.begin(), frames.end(),
                                           [&](const Shown& f) { return f.at > click && f.volume > 0.5; });
        if (reacting != frames.end() && reacting->at - click < click_every) {
            result.push_back(reacting->at - click);
        }
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const int clicks = argc > 1 ? std::atoi(argv[1]) : 30;
    const bool pipewire = argc > 2 && std::string(argv[2]) == "pipewire";
    const PulseServer server(pipewire ? SoundServerKind::pipewire : SoundServerKind::pulseaudio);
    if (!server.error().empty()) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    const PulseEnvironment environment(server);
    const std::string command = std::string(ZARN_COMMAND) + " live --fps 60 --size 320x240 --sound-log -";
    std::FILE* log = popen(command.c_str(), "r");
    if (log == nullptr) {
        std::fprintf(stderr, "cannot start %s\n", command.c_str());
        return 1;
    }
    std::vector<double> heard;
    std::vector<Shown> frames;
    {
        LogReader reader(log);
        std::this_thread::sleep_for(std::chrono::seconds(2)); // the window is up and the capture running
        heard = play_clicks(server, clicks);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        frames = reader.frames();
        server.send(SIGTERM); // ends the command, and so the log
    }
    pclose(log);
    std::vector<double> found = delays(heard, frames);
    if (found.empty()) {
        std::fprintf(stderr, "no frame reacted to any of the %zu clicks (%zu frames shown)\n", heard.size(),
                     frames.size());
        return 1;
    }
    std::sort(found.begin(), found.end());
    const double frame_ms = 1000.0 / 60.0;
    std::printf(
        "zarn live at 60 fps on %s: %zu of %zu clicks seen; click to frame shown: "
        "min %.1f ms, median %.1f ms, 90th percentile %.1f ms, max %.1f ms (%.2f frames at the median)\n",
        pipewire ? "PipeWire" : "PulseAudio", found.size(), heard.size(), found.front() * 1e3,
        found[found.size() / 2] * 1e3, found[found.size() * 9 / 10] * 1e3, found.back() * 1e3,
        found[found.size() / 2] * 1e3 / frame_ms);
    return 0;
}
