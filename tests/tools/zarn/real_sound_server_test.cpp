// End to end: `zarn devices`, `zarn live` and `zarn play` on a real sound
// server, a private PulseAudio daemon whose default output is a null sink:
// what is played into the sink can be recorded from its monitor, by the
// command (live) or by parec (to hear what play sent).
#include "support/command_harness.hpp"
#include "support/pulse_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace zarn::cli::testing {
namespace {

using Clock = std::chrono::steady_clock;

class OnPulseAudio : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(server.error(), ""); }

    PulseServer server;
    PulseEnvironment environment{server};
    ScratchFolder folder;
};

// One line of --sound-log.
struct SoundLine {
    double seconds = 0.0;
    double volume = 0.0;
    bool zarn = false;
};

std::vector<SoundLine> read_sound_log(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "seconds,volume,acceleration,speed,zarn,big_zarn");
    std::vector<SoundLine> lines;
    while (std::getline(in, line)) {
        SoundLine entry;
        double acceleration = 0.0;
        double speed = 0.0;
        int zarn = 0;
        int big_zarn = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%d,%d", &entry.seconds, &entry.volume,
                              &acceleration, &speed, &zarn, &big_zarn),
                  6)
            << line;
        entry.zarn = zarn != 0;
        lines.push_back(entry);
    }
    return lines;
}

// The brightness that a tenth of the pixels are darker than: the dark edges
// of the picture, which the engine's flashes on loud beats light up too.
int dark_tenth(const Picture& picture) {
    std::vector<int> brightness;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
        brightness.push_back((picture.rgb[i] + picture.rgb[i + 1] + picture.rgb[i + 2]) / 3);
    }
    if (brightness.empty()) {
        return -1;
    }
    std::nth_element(brightness.begin(), brightness.begin() + brightness.size() / 10, brightness.end());
    return brightness[brightness.size() / 10];
}

TEST_F(OnPulseAudio, DevicesListsTheMonitorOfTheDefaultSinkAsWhatLiveUses) {
    const CommandResult run = run_zarn({"devices"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Sound system: pulseaudio\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::string("  ") + PulseServer::sink_description + "  [default]\n"),
              std::string::npos)
        << run.out;
    // The other sink's monitor comes first in the list, and is not the one.
    EXPECT_NE(run.out.find("  0  Monitor of Other  [monitor: what the computer plays]\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(std::string("  1  Monitor of ") + PulseServer::sink_description +
                           "  [monitor: what the computer plays]  [zarn live listens here]\n"),
              std::string::npos)
        << run.out;
}

// Live, with and without a beat track playing into the sink.
struct LiveRun {
    CommandResult run;
    Picture shot;
    std::vector<SoundLine> log;
};

LiveRun run_live(const ScratchFolder& folder, const std::string& name) {
    const std::string shot = name + ".png";
    const std::string log = name + ".csv";
    LiveRun live;
    live.run = run_zarn({"live", "--size", "96x64", "--fps", "30", "--screenshot-at", "3.5", shot,
                         "--exit-after", "3.6", "--sound-log", log},
                        folder.path());
    live.shot = read_png(folder / shot);
    live.log = read_sound_log(folder / log);
    return live;
}

TEST_F(OnPulseAudio, LiveShowsAndHearsWhatIsPlayedIntoTheSink) {
    const LiveRun silent = run_live(folder, "silence");
    ASSERT_EQ(silent.run.status, 0) << silent.run.err;
    EXPECT_EQ(silent.run.err, "");

    make_audio(folder / "beat.wav", AudioRecipe{44100, 2, 8.0, {"-c:a", "pcm_s16le"}});
    const int player = start_program(PulseServer::paplay, {"beat.wav"}, folder.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const LiveRun beat = run_live(folder, "beat");
    kill(player, SIGTERM);
    finish_program(player);
    ASSERT_EQ(beat.run.status, 0) << beat.run.err;
    EXPECT_EQ(beat.run.err, "");

    // In silence the edges of the picture stay dark; the beats flash it all.
    EXPECT_LT(dark_tenth(silent.shot), 130);
    EXPECT_GT(dark_tenth(beat.shot), 200);

    // The engine hears nothing in silence, and the beats of the track, every
    // half second (it takes a second or so to adapt to their loudness).
    ASSERT_GT(silent.log.size(), 30u);
    ASSERT_GT(beat.log.size(), 30u);
    EXPECT_TRUE(std::all_of(silent.log.begin(), silent.log.end(),
                            [](const SoundLine& l) { return l.volume == 0.0; }));
    std::vector<double> beats;
    for (const SoundLine& line : beat.log) {
        if (line.zarn && line.seconds > 0.5) {
            beats.push_back(line.seconds);
        }
    }
    EXPECT_GE(beats.size(), 2u);
    for (size_t i = 1; i < beats.size(); ++i) {
        const double gap = beats[i] - beats[i - 1];
        EXPECT_NEAR(gap / 0.5, std::round(gap / 0.5), 0.25)
            << "beats at " << beats[i - 1] << " and " << beats[i];
    }
}

// Interleaved stereo floats, as parec records them and ffmpeg decodes them.
std::vector<float> as_floats(const std::string& bytes) {
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

size_t first_loud_frame(const std::vector<float>& stereo) {
    size_t frame = 0;
    while (2 * frame < stereo.size() && std::fabs(stereo[2 * frame]) < 0.05f) {
        ++frame;
    }
    return frame;
}

// The correlation of count frames of the file from frame `from` with the
// recording lag frames later, both channels, 1 for the same sound at any gain.
double correlation(const std::vector<float>& file, const std::vector<float>& recording, size_t from,
                   size_t count, size_t lag) {
    double both = 0.0;
    double file_power = 0.0;
    double recording_power = 0.0;
    for (size_t i = 2 * from; i < 2 * (from + count); ++i) {
        const double a = file[i];
        const double b = recording[i + 2 * lag];
        both += a * b;
        file_power += a * a;
        recording_power += b * b;
    }
    return file_power > 0.0 && recording_power > 0.0 ? both / std::sqrt(file_power * recording_power) : 0.0;
}

TEST_F(OnPulseAudio, PlaySendsTheFilesSoundToTheSink) {
    // Noise: no two stretches alike, so the recording matches the file at one lag only.
    const CommandResult made =
        run_ffmpeg({"-v", "error", "-f", "lavfi", "-i", "anoisesrc=d=3:c=pink:a=0.5:r=44100", "-af",
                    "pan=stereo|c0=c0|c1=-0.5*c0", "-c:a", "pcm_s16le", "noise.wav"},
                   folder.path());
    ASSERT_EQ(made.status, 0) << made.err;
    const int recorder = start_program(PulseServer::parec,
                                       {std::string("--device=") + PulseServer::monitor, "--format=float32le",
                                        "--rate=44100", "--channels=2", "--raw"},
                                       folder.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const CommandResult run =
        run_zarn({"play", "noise.wav", "--size", "64x48", "--fps", "30"}, folder.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(recorder, SIGTERM);
    const CommandResult recorded = finish_program(recorder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const CommandResult decoded =
        run_ffmpeg({"-v", "error", "-i", "noise.wav", "-f", "f32le", "-"}, folder.path());
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const std::vector<float> file = as_floats(decoded.out);
    const std::vector<float> recording = as_floats(recorded.out);
    ASSERT_EQ(file.size(), 2u * 3 * 44100);

    // Chunk by chunk, the recording is the file at the same gain, in order;
    // a short gap (a late buffer on a busy machine) is allowed between chunks.
    const size_t chunk = 44100 / 4;
    const size_t search = 1000;
    size_t lag = first_loud_frame(recording) - std::min(first_loud_frame(recording), first_loud_frame(file));
    for (size_t from = 0; from + chunk <= file.size() / 2; from += chunk) {
        const size_t first = from == 0 ? lag - std::min(lag, 2 * search) : lag;
        double best = -1.0;
        for (size_t candidate = first; candidate <= lag + 2 * search; ++candidate) {
            if (2 * (candidate + from + chunk) > recording.size()) {
                break;
            }
            const double c = correlation(file, recording, from, chunk, candidate);
            if (c > best) {
                best = c;
                lag = candidate;
            }
        }
        ASSERT_GT(best, 0.99) << "the sound at " << static_cast<double>(from) / 44100
                              << " s is not the file's";
    }
}

struct ServerGoneCase {
    const char* command;
    int signal;
    const char* message;
};

void PrintTo(const ServerGoneCase& c, std::ostream* out) {
    *out << "zarn " << c.command << ", server " << (c.signal == SIGKILL ? "killed" : "stopped");
}

class OnPulseAudioServerGone : public ::testing::TestWithParam<ServerGoneCase> {
  protected:
    void SetUp() override { ASSERT_EQ(server.error(), ""); }

    PulseServer server;
    PulseEnvironment environment{server};
    ScratchFolder folder;
};

// Kills the process if it has not ended by the deadline: a hang fails the
// test instead of stopping the whole run.
class Watchdog {
  public:
    Watchdog(int process, std::chrono::seconds limit)
        : thread_([this, process, limit] {
              std::unique_lock<std::mutex> guard(lock_);
              if (!changed_.wait_for(guard, limit, [this] { return done_; })) {
                  kill(process, SIGKILL);
              }
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

size_t line_count(const std::filesystem::path& file) {
    std::ifstream in(file);
    return static_cast<size_t>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// A server that goes away, or stops answering, mid-run ends the command with
// one line and status 1 within seconds.
TEST_P(OnPulseAudioServerGone, EndsTheCommandWithOneLine) {
    const ServerGoneCase& c = GetParam();
    make_audio(folder / "long.wav", AudioRecipe{8000, 1, 30.0, {"-c:a", "pcm_s16le"}});
    std::vector<std::string> args{c.command, "--size", "64x48", "--fps", "30", "--sound-log", "sound.csv"};
    if (std::string(c.command) == "play") {
        args.insert(args.begin() + 1, "long.wav");
    }
    const int process = start_zarn(args, folder.path());
    // Running: frames are being shown.
    const Clock::time_point started = Clock::now();
    while (line_count(folder / "sound.csv") < 10 && Clock::now() - started < std::chrono::seconds(15)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    server.send(c.signal);
    const Clock::time_point signalled = Clock::now();
    CommandResult run;
    {
        const Watchdog watchdog(process, std::chrono::seconds(20));
        run = finish_zarn(process, folder.path());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, std::string("zarn: error: ") + c.message + "\n");
    EXPECT_LT(seconds, 10.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnPulseAudioServerGone,
    ::testing::Values(
        ServerGoneCase{"live", SIGKILL, "the sound device was removed, or its sound server stopped"},
        ServerGoneCase{"play", SIGKILL, "the sound device was removed, or its sound server stopped"},
        ServerGoneCase{"live", SIGSTOP,
                       "the capture device 'Monitor of Zarn test sink' has given no sound for 2 seconds"},
        ServerGoneCase{"play", SIGSTOP,
                       "the sound output has taken no sound for 2 seconds: it is stuck or gone"}));

} // namespace
} // namespace zarn::cli::testing
