// End to end: `zarn devices`, `zarn live` and `zarn play` on real sound
// servers, private ones, PulseAudio's daemon and PipeWire's Pulse server,
// whose default output is a null sink: what is played into the sink can be
// recorded from its monitor, by the command (live) or by parec (to hear what
// play sent).
#include "support/command_harness.hpp"
#include "support/pulse_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>

namespace zarn::cli::testing {
namespace {

using Clock = std::chrono::steady_clock;

class OnSoundServer : public ::testing::TestWithParam<SoundServerKind> {
  protected:
    void SetUp() override {
        if (const std::string why = PulseServer::missing(GetParam()); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_EQ(server.error(), "");
    }

    PulseServer server{GetParam()};
    PulseEnvironment environment{server};
    ScratchFolder folder;
};

std::string server_name(SoundServerKind kind) {
    return kind == SoundServerKind::pulseaudio ? "PulseAudio" : "PipeWire";
}

} // namespace

void PrintTo(SoundServerKind kind, std::ostream* out) {
    *out << server_name(kind);
}

namespace {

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

double mean_difference(const Picture& a, const Picture& b) {
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) {
        return -1.0;
    }
    double total = 0.0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        total += std::abs(a.rgb[i] - b.rgb[i]);
    }
    return total / static_cast<double>(a.rgb.size());
}

TEST_P(OnSoundServer, DevicesListsTheMonitorOfTheDefaultSinkAsWhatLiveUses) {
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
    // The exact look: the engine hears the sound as it comes, and the
    // differences measured below are those of its own picture.
    live.run = run_zarn({"live", "--size", "96x64", "--fps", "60", "--screenshot-at", "4", shot,
                         "--exit-after", "4.1", "--sound-log", log, "--look", "exact"},
                        folder.path());
    live.shot = read_png(folder / shot);
    live.log = read_sound_log(folder / log);
    return live;
}

TEST_P(OnSoundServer, LiveShowsAndHearsWhatIsPlayedIntoTheSink) {
    const LiveRun silent = run_live(folder, "silence");
    ASSERT_EQ(silent.run.status, 0) << silent.run.err;
    EXPECT_EQ(silent.run.err, "");

    // A loud burst every half second, silence between: every beat as loud as
    // the last, even through PipeWire's resampling (a square wave's peaks
    // would not be).
    const CommandResult made = run_ffmpeg({"-v", "error", "-f", "lavfi", "-i",
                                           "aevalsrc=exprs=0.8*sin(2*PI*440*t)*lt(mod(t\\,0.5)\\,0.1)"
                                           ":s=44100:d=8",
                                           "-ac", "2", "-c:a", "pcm_s16le", "beat.wav"},
                                          folder.path());
    ASSERT_EQ(made.status, 0) << made.err;
    const int player = start_program(PulseServer::paplay, {"beat.wav"}, folder.path());
    EXPECT_TRUE(wait_until([this] { return server.stream_count("sink-inputs") > 0; }, 10))
        << "paplay never played";
    const LiveRun beat = run_live(folder, "beat");
    kill(player, SIGTERM);
    finish_program(player);
    ASSERT_EQ(beat.run.status, 0) << beat.run.err;
    EXPECT_EQ(beat.run.err, "");

    // The picture follows the beats, through changes of zoom mode and
    // flashes: different each run, but far from any picture of silence.
    // (Measured: two runs in silence differ by 10 to 45 a byte, a run in
    // silence and one with the beats by 80 to 160.)
    EXPECT_GT(mean_difference(silent.shot, beat.shot), 60.0);

    // The engine hears nothing in silence, and the beats of the track, from
    // the first or second second on, as its threshold adapts to them. (At
    // the start, before any sound has come, it sees a weak beat in every
    // frame, as its threshold falls below zero in silence.)
    ASSERT_GT(silent.log.size(), 60u);
    ASSERT_GT(beat.log.size(), 60u);
    EXPECT_TRUE(std::all_of(silent.log.begin(), silent.log.end(),
                            [](const SoundLine& l) { return l.volume == 0.0; }));
    std::vector<double> beats; // the first frame of each beat heard
    double last = -1.0;
    for (const SoundLine& line : beat.log) {
        if (line.zarn && line.volume > 0.5) {
            if (line.seconds - last > 0.2) {
                beats.push_back(line.seconds);
            }
            last = line.seconds;
        }
    }
    EXPECT_GE(beats.size(), 4u);
    for (size_t i = 1; i < beats.size(); ++i) {
        const double gap = beats[i] - beats[i - 1];
        EXPECT_NEAR(gap, 0.5 * std::round(gap / 0.5), 0.1)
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

TEST_P(OnSoundServer, PlaySendsTheFilesSoundToTheSink) {
    // Noise: no two stretches alike, so the recording matches the file at one lag only.
    const CommandResult made =
        run_ffmpeg({"-v", "error", "-f", "lavfi", "-i", "anoisesrc=d=3:c=pink:a=0.5:r=44100", "-af",
                    "pan=stereo|c0=c0|c1=-0.5*c0", "-c:a", "pcm_s16le", "noise.wav"},
                   folder.path());
    ASSERT_EQ(made.status, 0) << made.err;
    const int recorder = start_program(PulseServer::parec,
                                       {std::string("--device=") + PulseServer::monitor, "--format=float32le",
                                        "--rate=44100", "--channels=2", "--raw", "--latency-msec=20"},
                                       folder.path());
    EXPECT_TRUE(wait_until([this] { return server.stream_count("source-outputs") > 0; }, 10))
        << "parec never recorded";
    const CommandResult run =
        run_zarn({"play", "noise.wav", "--size", "64x48", "--fps", "30"}, folder.path());
    // What the sink still held when play ended reaches the recording: a
    // tenth of a second more of it, 20 ms of latency and then some.
    const uintmax_t recorded_at_end = output_size(recorder);
    EXPECT_TRUE(wait_until(
        [&] { return output_size(recorder) >= recorded_at_end + 44100 / 10 * 2 * sizeof(float); }, 10));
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

    // Stretch by stretch, the recording is the file, in order (PipeWire
    // resamples it to its own rate and back, hence not exactly). Where the
    // sound came late, the server played a moment of silence: the rest comes
    // later in the recording, and the stretch with the gap does not match.
    // On a machine as busy as CI's, 25 to 30 of the 30 stretches are whole
    // on either server: half must match, in order, which no other sound than
    // the file's would.
    const size_t stretch = 44100 / 10;
    size_t lag = first_loud_frame(recording) - std::min(first_loud_frame(recording), first_loud_frame(file));
    size_t stretches = 0;
    size_t matching = 0;
    std::string missing; // the stretches not found, for the message
    for (size_t from = 0; from + stretch <= file.size() / 2; from += stretch) {
        const auto best_in = [&](size_t first, size_t last) {
            std::pair<double, size_t> best{-1.0, lag};
            for (size_t candidate = first; candidate <= last; ++candidate) {
                if (2 * (candidate + from + stretch) > recording.size()) {
                    break;
                }
                best = std::max(best,
                                std::pair{correlation(file, recording, from, stretch, candidate), candidate});
            }
            return best;
        };
        std::pair<double, size_t> best =
            best_in(lag - std::min<size_t>(lag, from == 0 ? 2000 : 100), lag + (from == 0 ? 2000 : 100));
        if (best.first < 0.95) {
            best = best_in(lag, lag + 44100 / 2); // after a gap of up to half a second
        }
        ++stretches;
        if (best.first >= 0.95) {
            ++matching;
            lag = best.second;
        } else {
            char at[24];
            std::snprintf(at, sizeof at, " %.1f", static_cast<double>(from) / 44100);
            missing += at;
        }
    }
    EXPECT_GE(matching, stretches / 2)
        << "of " << stretches << " tenths of a second of the file, " << matching << " are in the recording ("
        << recording.size() / 2 << " frames recorded); missing at" << missing << " s";
}

INSTANTIATE_TEST_SUITE_P(Servers, OnSoundServer,
                         ::testing::Values(SoundServerKind::pulseaudio, SoundServerKind::pipewire),
                         [](const auto& info) { return server_name(info.param); });

struct ServerGoneCase {
    const char* command;
    int signal;
    const char* message;
};

void PrintTo(const ServerGoneCase& c, std::ostream* out) {
    *out << "zarn " << c.command << ", server " << (c.signal == SIGKILL ? "killed" : "stopped");
}

class ServerGone : public ::testing::TestWithParam<std::tuple<SoundServerKind, ServerGoneCase>> {
  protected:
    void SetUp() override {
        if (const std::string why = PulseServer::missing(std::get<0>(GetParam())); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_EQ(server.error(), "");
    }

    PulseServer server{std::get<0>(GetParam())};
    PulseEnvironment environment{server};
    ScratchFolder folder;
};

// Kills the process if it has not ended by the deadline: a hang fails the
// test instead of stopping the whole run.
class Watchdog {
  public:
    Watchdog(int process, double seconds)
        : thread_([this, process, seconds] {
              std::unique_lock<std::mutex> guard(lock_);
              if (!changed_.wait_for(guard, std::chrono::duration<double>(time_limit(seconds)),
                                     [this] { return done_; })) {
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

std::string server_gone_name(const ::testing::TestParamInfo<ServerGone::ParamType>& info) {
    const ServerGoneCase& c = std::get<1>(info.param);
    return server_name(std::get<0>(info.param)) + "_" + c.command +
           (c.signal == SIGKILL ? "_Killed" : "_Stopped");
}

// A server that goes away, or stops answering, mid-run ends the command with
// one line and status 1 within seconds.
TEST_P(ServerGone, EndsTheCommandWithOneLine) {
    const ServerGoneCase& c = std::get<1>(GetParam());
    make_audio(folder / "long.wav", AudioRecipe{8000, 1, 30.0, {"-c:a", "pcm_s16le"}});
    std::vector<std::string> args{c.command, "--size", "64x48", "--fps", "30", "--sound-log", "sound.csv"};
    if (std::string(c.command) == "play") {
        args.insert(args.begin() + 1, "long.wav");
    }
    const int process = start_zarn(args, folder.path());
    // Running: frames are being shown.
    wait_until([this] { return line_count(folder / "sound.csv") >= 10; }, 15);
    server.send(c.signal);
    const Clock::time_point signalled = Clock::now();
    CommandResult run;
    {
        const Watchdog watchdog(process, 20);
        run = finish_zarn(process, folder.path());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, std::string("zarn: error: ") + c.message + "\n");
    EXPECT_LT(seconds, time_limit(10.0));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ServerGone,
    ::testing::Combine(
        ::testing::Values(SoundServerKind::pulseaudio, SoundServerKind::pipewire),
        ::testing::Values(
            ServerGoneCase{"live", SIGKILL, "the sound device was removed, or its sound server stopped"},
            ServerGoneCase{"play", SIGKILL, "the sound device was removed, or its sound server stopped"},
            ServerGoneCase{"live", SIGSTOP,
                           "the capture device 'Monitor of Zarn-test-sink' has given no sound for 2 seconds"},
            ServerGoneCase{"play", SIGSTOP,
                           "the sound output has taken no sound for 2 seconds: it is stuck or gone"})),
    server_gone_name);

// A server that stopped answering before the command began: SDL's start of
// the sound would wait for it for ever; the command gives up with one line.
class ServerFrozenFirst : public ::testing::TestWithParam<std::tuple<SoundServerKind, std::string>> {
  protected:
    void SetUp() override {
        if (const std::string why = PulseServer::missing(std::get<0>(GetParam())); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_EQ(server.error(), "");
    }

    PulseServer server{std::get<0>(GetParam())};
    PulseEnvironment environment{server};
    ScratchFolder folder;
};

TEST_P(ServerFrozenFirst, EndsTheCommandWithOneLine) {
    const std::string command = std::get<1>(GetParam());
    std::vector<std::string> args{command, "--size", "64x48"};
    if (command == "play") {
        make_audio(folder / "in.wav", AudioRecipe{8000, 1, 5.0, {"-c:a", "pcm_s16le"}});
        args.insert(args.begin() + 1, "in.wav");
    }
    server.send(SIGSTOP);
    // The command's wait is made short here; its usual 5 s is the same code.
    setenv("ZARN_SOUND_START_SECONDS", "1", 1);
    const int process = start_zarn(args, folder.path());
    unsetenv("ZARN_SOUND_START_SECONDS");
    CommandResult run;
    {
        const Watchdog watchdog(process, 60);
        run = finish_zarn(process, folder.path());
    }
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err,
              "zarn: error: cannot start the sound: the sound server has not answered for 1 second (it is "
              "stuck)\n");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ServerFrozenFirst,
    ::testing::Combine(::testing::Values(SoundServerKind::pulseaudio, SoundServerKind::pipewire),
                       ::testing::Values(std::string("play"), std::string("live"))),
    [](const auto& info) { return server_name(std::get<0>(info.param)) + "_" + std::get<1>(info.param); });

} // namespace
} // namespace zarn::cli::testing
