// How a render looks against the music it shows: dark frames while music
// plays, white-outs, calm in silence, how brightness and motion follow the
// loudness, and flashes by the usual photosensitivity thresholds.
//
//   look_metrics [--zarn PATH] [--size WxH] [--fps N] [--start T] [--duration T] [--trace]
//                [--kick-rate K] [--against FILE2] FILE [ZARN OPTION ...]
//
// It runs `zarn render FILE -o -` for the frames (the options after FILE go to
// the command, `--look NAME` say) and the ffmpeg tool for the sound heard with
// them (a mono mix at 48 kHz), and prints one figure a line, "name value";
// --trace adds a line a frame on standard error. --kick-rate K (kicks a
// second, of a track of bench/make_kick_track) adds the beat pulse at K;
// --against FILE2 renders the first 10 s of FILE2 too, with the same options,
// side by side through a second pipe, and adds how alike the openings look.
//
// The definitions:
//   frame audio   the samples heard while frame i is shown, [floor(i R / fps), floor((i + 1) R / fps))
//   music frame   RMS of the frame audio >= -40 dBFS; silent frame: < -60 dBFS
//   luma          0.2126 R + 0.7152 G + 0.0722 B of the 8-bit values
//   dark          mean luma - 5th-percentile luma < 20 and mean luma < 128
//   white-out     at least half of the pixels at luma >= 230
//   motion        mean |luma(i) - luma(i - 1)|
//   following     Spearman correlation over the whole seconds that are mostly
//                 music of the second's mean loudness (dB) with its mean luma
//                 and with its mean motion
//   flash         two opposing transitions of >= 0.1 in relative luminance
//                 (the darker side below 0.8) of the mean over a quarter of the
//                 screen: any of nine windows, each half the width and height,
//                 on a 3x3 grid; a red flash likewise on the saturated red
//                 (R - G - B) x 320 of pixels at least 80 % red, changes over 20.
//                 Fails: more than three flashes in any second, or two or three
//                 a second in four of five seconds.
//   onset         o(i): in four bands (20-150, 150-800, 800-4000, 4000-16000 Hz)
//                 the energy E(i) of a 2048-sample Hann-windowed FFT from the
//                 frame audio's first sample; o(i) = the sum over the bands of
//                 max(0, log10 E(i) - log10 E(i - 1)), E floored at 1e-12 of a
//                 full-scale sine's so that silence gives 0; o(0) = 0
//   high-passed   a series minus its mean over the 2 floor(fps / 2) + 1 frames
//                 centred on each frame (fewer at the ends), from frame 1
//   beat response the largest Pearson correlation, over lags k = 0..6 frames,
//                 of the high-passed onset o(i) with the high-passed
//                 motion(i + k), over the pairs whose frame i >= 1 is a music frame;
//                 and the lag that gave it
//   beat pulse    with --kick-rate K: 2|X| / N of the single-bin DFT at K of the
//                 mean luma over the N music frames (their mean removed, frame i
//                 at i / fps seconds), as a share of their mean luma
//   clipped       the share of a frame's pixels at luma >= 250, in per cent:
//                 the mean over music frames and the largest mean of a whole
//                 second (frames [s fps, (s + 1) fps); the whole render if it
//                 is shorter)
//   same opening  with --against: over the first 10 s (or the shorter render)
//                 the Pearson correlation of the two frames' luma images, 0 for
//                 a flat frame: the mean, and the largest mean of a whole second
#include <zarn/zarn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kAudioRate = 48000;
constexpr int kWindows = 9;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "look_metrics: %s\n", message.c_str());
    std::exit(1);
}

// A single-quoted word for the shell: every ' becomes '\''.
std::string quoted(const std::string& word) {
    std::string out(1, '\'');
    for (const char c : word) {
        if (c == '\'') {
            out.append("'\\''");
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

struct Options {
    std::string zarn = "build/release/faces/command/zarn";
    int width = 1280, height = 720, fps = 30;
    std::string start, duration, file;
    bool trace = false;   // one line a frame on standard error
    double kick_rate = 0; // kicks a second; 0: no beat pulse
    std::string against;  // a second track whose opening is compared
    std::vector<std::string> zarn_options;
};

Options parse(int argc, char** argv) {
    Options options;
    int i = 1;
    auto value = [&](const char* name) -> std::string {
        if (i + 1 >= argc) {
            fail(std::string(name) + " needs a value");
        }
        return argv[++i];
    };
    for (; i < argc && options.file.empty(); ++i) {
        const std::string word = argv[i];
        if (word == "--zarn") {
            options.zarn = value("--zarn");
        } else if (word == "--size") {
            if (std::sscanf(value("--size").c_str(), "%dx%d", &options.width, &options.height) != 2) {
                fail("--size takes WxH");
            }
        } else if (word == "--fps") {
            options.fps = std::atoi(value("--fps").c_str());
        } else if (word == "--start") {
            options.start = value("--start");
        } else if (word == "--duration") {
            options.duration = value("--duration");
        } else if (word == "--trace") {
            options.trace = true;
        } else if (word == "--kick-rate") {
            options.kick_rate = std::atof(value("--kick-rate").c_str());
            if (!(options.kick_rate > 0)) {
                fail("--kick-rate takes kicks a second, more than 0");
            }
        } else if (word == "--against") {
            options.against = value("--against");
        } else {
            options.file = word;
        }
    }
    if (options.file.empty() || options.width < 1 || options.height < 1 || options.fps < 1) {
        fail("usage: look_metrics [--zarn PATH] [--size WxH] [--fps N] [--start T] [--duration T] [--trace] "
             "[--kick-rate K] [--against FILE2] FILE [ZARN OPTION ...]");
    }
    for (; i < argc; ++i) {
        options.zarn_options.emplace_back(argv[i]);
    }
    return options;
}

std::string section_options(const Options& o) {
    std::string text;
    if (!o.start.empty()) {
        text += " --start " + quoted(o.start);
    }
    if (!o.duration.empty()) {
        text += " --duration " + quoted(o.duration);
    }
    return text;
}

// The sound as ffmpeg hears it: a mono mix at 48 kHz. ffmpeg's -ss and -t
// take the same forms of time as the command (12.5, 1:30).
std::vector<float> read_sound(const Options& o) {
    std::string command = "ffmpeg -v error -nostdin";
    if (!o.start.empty()) {
        command += " -ss " + quoted(o.start);
    }
    if (!o.duration.empty()) {
        command += " -t " + quoted(o.duration);
    }
    command += " -i " + quoted(o.file) + " -vn -ac 1 -ar " + std::to_string(kAudioRate) + " -f f32le -";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        fail("cannot run ffmpeg");
    }
    std::vector<float> samples;
    float block[4096];
    size_t got;
    while ((got = std::fread(block, sizeof(float), 4096, pipe)) > 0) {
        samples.insert(samples.end(), block, block + got);
    }
    if (pclose(pipe) != 0 || samples.empty()) {
        fail("ffmpeg could not read the sound of " + o.file);
    }
    return samples;
}

// ---------------------------------------------------------------------------
// What one frame shows

struct FrameFigures {
    double mean_luma = 0, p5_luma = 0, white_share = 0, clipped_share = 0, motion = 0;
    std::array<double, kWindows> light{}, red{};
};

double luma_of(uint8_t r, uint8_t g, uint8_t b) {
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

double linear(double srgb) {
    return srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4);
}

class FrameReader {
  public:
    FrameReader(int width, int height)
        : width_(width), height_(height), luma_(pixels()), previous_(pixels()) {
        for (int v = 0; v < 256; ++v) {
            linear_[static_cast<size_t>(v)] = linear(v / 255.0);
        }
    }

    // bgra: the engine's pixels, blue, green, red, unused.
    FrameFigures read(const uint8_t* bgra) {
        FrameFigures f;
        std::array<uint32_t, 256> histogram{};
        double sum = 0, moved = 0;
        size_t white = 0, clipped = 0;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const size_t i =
                    static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
                const uint8_t b = bgra[4 * i], g = bgra[4 * i + 1], r = bgra[4 * i + 2];
                const double luma = luma_of(r, g, b);
                luma_[i] = luma;
                sum += luma;
                moved += std::fabs(luma - previous_[i]);
                histogram[static_cast<size_t>(std::min(255.0, luma))] += 1;
                white += luma >= 230.0 ? 1 : 0;
                clipped += luma >= 250.0 ? 1 : 0;
                // Quarters of the screen in a 4x4 grid of cells; the windows are 2x2 blocks of them.
                const size_t cell = static_cast<size_t>(4 * (4 * y / height_) + 4 * x / width_);
                const double light = 0.2126 * linear_[r] + 0.7152 * linear_[g] + 0.0722 * linear_[b];
                const int total = r + g + b;
                const double red =
                    total > 0 && r * 5 >= total * 4 ? std::max(0, r - g - b) * 320.0 / 255.0 : 0.0;
                cell_light_[cell] += light;
                cell_red_[cell] += red;
            }
        }
        const double n = static_cast<double>(pixels());
        f.mean_luma = sum / n;
        f.motion = frames_ > 0 ? moved / n : 0.0;
        f.white_share = static_cast<double>(white) / n;
        f.clipped_share = static_cast<double>(clipped) / n;
        uint64_t seen = 0;
        for (size_t v = 0; v < 256; ++v) {
            seen += histogram[v];
            if (static_cast<double>(seen) >= 0.05 * n) {
                f.p5_luma = static_cast<double>(v);
                break;
            }
        }
        windows(f);
        std::swap(luma_, previous_);
        frames_ += 1;
        return f;
    }

    // The luma image of the frame read last.
    const std::vector<double>& luma() const { return previous_; }

  private:
    size_t pixels() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }

    // Means over the nine windows of a quarter of the screen, from the 16 cells.
    void windows(FrameFigures& f) {
        const double per_window = static_cast<double>(pixels()) / 4.0;
        for (int wy = 0; wy < 3; ++wy) {
            for (int wx = 0; wx < 3; ++wx) {
                double light = 0, red = 0;
                for (int cy = wy; cy < wy + 2; ++cy) {
                    for (int cx = wx; cx < wx + 2; ++cx) {
                        light += cell_light_[static_cast<size_t>(4 * cy + cx)];
                        red += cell_red_[static_cast<size_t>(4 * cy + cx)];
                    }
                }
                f.light[static_cast<size_t>(3 * wy + wx)] = light / per_window;
                f.red[static_cast<size_t>(3 * wy + wx)] = red / per_window;
            }
        }
        cell_light_.fill(0);
        cell_red_.fill(0);
    }

    int width_, height_;
    std::vector<double> luma_, previous_;
    std::array<double, 256> linear_{};
    std::array<double, 16> cell_light_{}, cell_red_{};
    int64_t frames_ = 0;
};

// ---------------------------------------------------------------------------
// Onsets: how much the sound's energy rose, band by band, since the last frame

// An in-place radix-2 FFT of kSize points, with its twiddles and bit reversal
// worked out once.
class Fft {
  public:
    static constexpr size_t kSize = 2048;

    Fft() : reversed_(kSize), twiddle_(kSize / 2) {
        size_t bits = 0;
        while ((size_t{1} << bits) < kSize) {
            ++bits;
        }
        for (size_t i = 0; i < kSize; ++i) {
            size_t r = 0;
            for (size_t b = 0; b < bits; ++b) {
                r |= ((i >> b) & 1) << (bits - 1 - b);
            }
            reversed_[i] = r;
        }
        for (size_t k = 0; k < kSize / 2; ++k) {
            const double angle = -2.0 * M_PI * static_cast<double>(k) / static_cast<double>(kSize);
            twiddle_[k] = {std::cos(angle), std::sin(angle)};
        }
    }

    void transform(std::vector<std::complex<double>>& x) const {
        for (size_t i = 0; i < kSize; ++i) {
            if (i < reversed_[i]) {
                std::swap(x[i], x[reversed_[i]]);
            }
        }
        for (size_t half = 1; half < kSize; half *= 2) {
            const size_t stride = kSize / (2 * half);
            for (size_t start = 0; start < kSize; start += 2 * half) {
                for (size_t k = 0; k < half; ++k) {
                    const std::complex<double> a = x[start + k];
                    const std::complex<double> b = x[start + k + half] * twiddle_[k * stride];
                    x[start + k] = a + b;
                    x[start + k + half] = a - b;
                }
            }
        }
    }

  private:
    std::vector<size_t> reversed_;
    std::vector<std::complex<double>> twiddle_;
};

// o(i) frame by frame: the rises of log energy in four bands, summed.
class OnsetFinder {
  public:
    OnsetFinder() : window_(Fft::kSize), spectrum_(Fft::kSize) {
        const double n = static_cast<double>(Fft::kSize);
        for (size_t k = 0; k < Fft::kSize; ++k) {
            // Periodic Hann: its sum is n / 2.
            window_[k] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(k) / n);
        }
        // A full-scale sine on a bin gives |X| = n / 4 there and n / 8 on each
        // neighbour: an energy of 3 n^2 / 32.
        floor_ = 1e-12 * 3.0 * n * n / 32.0;
    }

    // The onset of the frame whose audio starts at sample first (zeros past the end).
    double step(const std::vector<float>& sound, size_t first) {
        for (size_t k = 0; k < Fft::kSize; ++k) {
            const size_t at = first + k;
            spectrum_[k] = at < sound.size() ? window_[k] * static_cast<double>(sound[at]) : 0.0;
        }
        fft_.transform(spectrum_);
        std::array<double, kBands.size()> level{};
        for (size_t b = 0; b < kBands.size(); ++b) {
            double energy = 0;
            for (size_t k = 1; k < Fft::kSize / 2; ++k) {
                const double hz = static_cast<double>(k * kAudioRate) / static_cast<double>(Fft::kSize);
                if (hz >= kBands[b].low && hz < kBands[b].high) {
                    energy += std::norm(spectrum_[k]);
                }
            }
            level[b] = std::log10(std::max(energy, floor_));
        }
        double onset = 0;
        if (started_) {
            for (size_t b = 0; b < kBands.size(); ++b) {
                onset += std::max(0.0, level[b] - previous_[b]);
            }
        }
        previous_ = level;
        started_ = true;
        return onset;
    }

  private:
    struct Band {
        double low, high; // Hz, [low, high)
    };
    static constexpr std::array<Band, 4> kBands{{{20, 150}, {150, 800}, {800, 4000}, {4000, 16000}}};

    Fft fft_;
    std::vector<double> window_;
    std::vector<std::complex<double>> spectrum_;
    std::array<double, kBands.size()> previous_{};
    double floor_ = 0;
    bool started_ = false;
};

// ---------------------------------------------------------------------------
// Flashes: the transitions of one window's value, and the flashes they make

// A transition: the value moved from one turning point to the next by at
// least the threshold, with the darker side below the ceiling. Reversals
// smaller than the threshold do not end a transition.
struct Transition {
    int64_t start, end;
};

class TransitionFinder {
  public:
    TransitionFinder(double threshold, double ceiling) : threshold_(threshold), ceiling_(ceiling) {}

    void step(int64_t frame, double value) {
        if (frame == 0) {
            pivot_ = extreme_ = {0, value};
            return;
        }
        const bool further = direction_ >= 0 ? value > extreme_.value : value < extreme_.value;
        if (direction_ == 0 ? value != extreme_.value : further) {
            if (direction_ == 0) {
                direction_ = value > extreme_.value ? 1 : -1;
            }
            extreme_ = {frame, value};
        } else if (std::fabs(value - extreme_.value) >= threshold_) {
            // The value turned back far enough: the extreme was a turning point.
            close_leg();
            pivot_ = extreme_;
            extreme_ = {frame, value};
            direction_ = -direction_;
        }
    }

    // The transitions, the one still running included.
    std::vector<Transition> finish() {
        close_leg();
        return transitions_;
    }

  private:
    struct Point {
        int64_t frame;
        double value;
    };

    void close_leg() {
        if (std::fabs(extreme_.value - pivot_.value) >= threshold_ &&
            std::min(extreme_.value, pivot_.value) < ceiling_) {
            transitions_.push_back({pivot_.frame, extreme_.frame});
        }
    }

    double threshold_, ceiling_;
    Point pivot_{}, extreme_{};
    int direction_ = 0;
    std::vector<Transition> transitions_;
};

struct FlashVerdict {
    int most_in_a_second = 0;
    bool general_fail = false, extended_fail = false;
};

// Flashes in the second that ends at each frame: half the transitions that
// start and end within it, the most of any window.
std::vector<int> flashes_per_second(const std::vector<std::vector<Transition>>& windows, size_t frames,
                                    int fps) {
    std::vector<int> most(frames, 0);
    for (const std::vector<Transition>& transitions : windows) {
        std::vector<int> count(frames + 1, 0); // a difference array over the second's last frame
        for (const Transition& t : transitions) {
            const int64_t last = std::min<int64_t>(t.start + fps - 1, static_cast<int64_t>(frames) - 1);
            if (last >= t.end) {
                count[static_cast<size_t>(t.end)] += 1;
                count[static_cast<size_t>(last) + 1] -= 1;
            }
        }
        int running = 0;
        for (size_t i = 0; i < frames; ++i) {
            running += count[i];
            most[i] = std::max(most[i], running / 2);
        }
    }
    return most;
}

// More than three flashes in any second, or two or three a second in four of five seconds.
FlashVerdict judge_flashes(const std::vector<int>& per_second, int fps) {
    FlashVerdict verdict;
    for (const int flashes : per_second) {
        verdict.most_in_a_second = std::max(verdict.most_in_a_second, flashes);
    }
    verdict.general_fail = verdict.most_in_a_second > 3;
    const auto second = static_cast<size_t>(fps);
    for (size_t end = 5 * second; end <= per_second.size(); ++end) {
        int busy = 0;
        for (size_t s = 0; s < 5; ++s) {
            busy += per_second[end - 1 - s * second] >= 2 ? 1 : 0;
        }
        verdict.extended_fail = verdict.extended_fail || busy >= 4;
    }
    return verdict;
}

// ---------------------------------------------------------------------------
// Statistics

std::vector<double> ranks(const std::vector<double>& values) {
    std::vector<size_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
    std::vector<double> rank(values.size());
    for (size_t i = 0; i < order.size();) {
        size_t j = i;
        while (j + 1 < order.size() && values[order[j + 1]] == values[order[i]]) {
            ++j;
        }
        for (size_t k = i; k <= j; ++k) {
            rank[order[k]] = 0.5 * static_cast<double>(i + j);
        }
        i = j + 1;
    }
    return rank;
}

// Pearson's correlation of n pairs; flat when either side is.
double pearson(const double* a, const double* b, size_t n, double flat = 0.0) {
    if (n == 0) {
        return flat;
    }
    double mean_a = 0, mean_b = 0;
    for (size_t i = 0; i < n; ++i) {
        mean_a += a[i];
        mean_b += b[i];
    }
    mean_a /= static_cast<double>(n);
    mean_b /= static_cast<double>(n);
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += (a[i] - mean_a) * (b[i] - mean_b);
        aa += (a[i] - mean_a) * (a[i] - mean_a);
        bb += (b[i] - mean_b) * (b[i] - mean_b);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : flat;
}

double spearman(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() < 3) {
        return NAN;
    }
    const std::vector<double> ra = ranks(a), rb = ranks(b);
    return pearson(ra.data(), rb.data(), ra.size(), NAN);
}

// The series from frame 1 on (frame 0 has no onset or motion) minus its mean
// over the 2 half + 1 frames centred on each frame, fewer at the ends; frame
// 0 is left at 0.
std::vector<double> high_passed(const std::vector<double>& series, size_t half) {
    std::vector<double> sums(series.size() + 1, 0.0);
    for (size_t i = 0; i < series.size(); ++i) {
        sums[i + 1] = sums[i] + series[i];
    }
    std::vector<double> out(series.size(), 0.0);
    for (size_t i = 1; i < series.size(); ++i) {
        const size_t low = std::max<size_t>(1, i > half ? i - half : 0);
        const size_t high = std::min(series.size(), i + half + 1);
        out[i] = series[i] - (sums[high] - sums[low]) / static_cast<double>(high - low);
    }
    return out;
}

struct BeatResponse {
    double correlation = NAN;
    int lag = 0;
};

// The best correlation of the onsets with the motion up to max_lag frames
// later, over the pairs whose first frame (from 1) is a music frame.
BeatResponse beat_response(const std::vector<double>& onset, const std::vector<double>& motion,
                           const std::vector<bool>& music, int fps, int max_lag) {
    const auto half = static_cast<size_t>(fps / 2);
    const std::vector<double> o = high_passed(onset, half), m = high_passed(motion, half);
    BeatResponse best;
    std::vector<double> a, b;
    for (int lag = 0; lag <= max_lag; ++lag) {
        a.clear();
        b.clear();
        for (size_t i = 1; i + static_cast<size_t>(lag) < o.size(); ++i) {
            if (music[i]) {
                a.push_back(o[i]);
                b.push_back(m[i + static_cast<size_t>(lag)]);
            }
        }
        if (a.size() < 3) {
            break;
        }
        const double r = pearson(a.data(), b.data(), a.size());
        if (std::isnan(best.correlation) || r > best.correlation) {
            best = {r, lag};
        }
    }
    return best;
}

// The amplitude of the series' component at hz (frame i at i / fps seconds)
// over the frames chosen, as a share of their mean: 2|X| / N of a single-bin
// DFT, the mean removed.
double pulse_share(const std::vector<double>& series, const std::vector<bool>& chosen, double hz, int fps) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < series.size(); ++i) {
        if (chosen[i]) {
            sum += series[i];
            n += 1;
        }
    }
    if (n == 0 || sum <= 0) {
        return 0.0;
    }
    const double mean = sum / static_cast<double>(n);
    std::complex<double> x = 0;
    for (size_t i = 0; i < series.size(); ++i) {
        if (chosen[i]) {
            const double angle = -2.0 * M_PI * hz * static_cast<double>(i) / fps;
            x += (series[i] - mean) * std::complex<double>(std::cos(angle), std::sin(angle));
        }
    }
    return 2.0 * std::abs(x) / static_cast<double>(n) / mean;
}

// The largest mean of fps consecutive values from frame s fps; the mean of
// them all if there is not a whole second of them.
double largest_second_mean(const std::vector<double>& values, int fps) {
    const auto second = static_cast<size_t>(fps);
    if (values.empty()) {
        return 0.0;
    }
    if (values.size() < second) {
        return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    }
    double largest = -HUGE_VAL;
    for (size_t start = 0; start + second <= values.size(); start += second) {
        const auto from = values.begin() + static_cast<std::ptrdiff_t>(start);
        largest = std::max(largest, std::accumulate(from, from + fps, 0.0) / fps);
    }
    return largest;
}

double decibels(double rms) {
    return rms > 0 ? 20.0 * std::log10(rms) : -200.0;
}

struct Second {
    int frames = 0, music = 0;
    double loudness = 0, luma = 0, motion = 0;
};

double share(size_t part, size_t whole) {
    return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// The command that renders file as raw frames with the options given.
std::string render_command(const Options& o, const std::string& file, const std::string& section) {
    std::string command = quoted(o.zarn) + " render " + quoted(file) + " -o - -q --size " +
                          std::to_string(o.width) + "x" + std::to_string(o.height) + " --fps " +
                          std::to_string(o.fps) + section;
    for (const std::string& word : o.zarn_options) {
        command.push_back(' ');
        command.append(quoted(word));
    }
    return command;
}

// The render of --against, read a frame at a time beside the first one, so
// that neither is ever held whole: the correlation of each pair of luma images
// over the opening.
class Opening {
  public:
    static constexpr int kSeconds = 10;

    Opening(const Options& o)
        : command_(render_command(o, o.against,
                                  (o.start.empty() ? "" : " --start " + quoted(o.start)) + " --duration " +
                                      std::to_string(kSeconds))),
          limit_(static_cast<size_t>(kSeconds) * static_cast<size_t>(o.fps)),
          pixels_(4 * static_cast<size_t>(o.width) * static_cast<size_t>(o.height)),
          luma_(pixels_.size() / 4) {
        pipe_ = popen(command_.c_str(), "r");
        if (pipe_ == nullptr) {
            fail("cannot run " + o.zarn);
        }
    }

    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;

    // Beside the first render's next frame, whose luma image is given.
    void compare(const std::vector<double>& luma) {
        if (ended_ || correlations_.size() >= limit_ ||
            std::fread(pixels_.data(), 1, pixels_.size(), pipe_) != pixels_.size()) {
            ended_ = true;
            return;
        }
        for (size_t i = 0; i < luma_.size(); ++i) {
            luma_[i] = luma_of(pixels_[4 * i + 2], pixels_[4 * i + 1], pixels_[4 * i]);
        }
        correlations_.push_back(pearson(luma.data(), luma_.data(), luma_.size()));
    }

    // The correlations so far, a frame each.
    const std::vector<double>& correlations() const { return correlations_; }

    // The correlations, once the second render has ended well.
    std::vector<double> finish() {
        while (std::fread(pixels_.data(), 1, pixels_.size(), pipe_) == pixels_.size()) {
        }
        const int status = pclose(pipe_);
        if (status != 0 || correlations_.empty()) {
            fail("the render failed: " + command_);
        }
        return correlations_;
    }

  private:
    std::string command_;
    size_t limit_;
    FILE* pipe_ = nullptr;
    std::vector<uint8_t> pixels_;
    std::vector<double> luma_;
    std::vector<double> correlations_;
    bool ended_ = false;
};

} // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const std::vector<float> sound = read_sound(o);

    const std::string command = render_command(o, o.file, section_options(o));
    FILE* frames = popen(command.c_str(), "r");
    if (frames == nullptr) {
        fail("cannot run " + o.zarn);
    }

    const size_t frame_bytes = 4 * static_cast<size_t>(o.width) * static_cast<size_t>(o.height);
    std::vector<uint8_t> pixels(frame_bytes);
    FrameReader reader(o.width, o.height);
    // Light flashes need the darker side below 0.8; red flashes have no such bound.
    std::vector<TransitionFinder> light(kWindows, TransitionFinder(0.1, 0.8));
    std::vector<TransitionFinder> red(kWindows, TransitionFinder(20.0, HUGE_VAL));
    std::vector<Second> seconds;
    OnsetFinder onsets;
    // Frame by frame, for the figures that look across frames.
    std::vector<double> frame_onset, frame_motion, frame_luma, frame_clipped;
    std::vector<bool> frame_music;
    std::optional<Opening> opening;
    if (!o.against.empty()) {
        opening.emplace(o);
    }
    size_t count = 0, music = 0, silent = 0, dark_in_music = 0, white = 0, white_early = 0;
    double motion_music = 0, motion_silent = 0, luma_silent = 0;

    while (std::fread(pixels.data(), 1, frame_bytes, frames) == frame_bytes) {
        const int64_t i = static_cast<int64_t>(count);
        const auto first = static_cast<size_t>(zarn_frame_first_sample(kAudioRate, o.fps, 1, i));
        const auto end =
            std::min(sound.size(), static_cast<size_t>(zarn_frame_first_sample(kAudioRate, o.fps, 1, i + 1)));
        double energy = 0;
        for (size_t k = first; k < end; ++k) {
            energy += static_cast<double>(sound[k]) * static_cast<double>(sound[k]);
        }
        const double level =
            decibels(end > first ? std::sqrt(energy / static_cast<double>(end - first)) : 0.0);
        const bool is_music = level >= -40.0;
        const bool is_silent = level < -60.0;

        const FrameFigures f = reader.read(pixels.data());
        if (opening) {
            opening->compare(reader.luma());
        }
        frame_onset.push_back(onsets.step(sound, first));
        frame_motion.push_back(f.motion);
        frame_luma.push_back(f.mean_luma);
        frame_clipped.push_back(100.0 * f.clipped_share);
        frame_music.push_back(is_music);
        const bool dark = f.mean_luma - f.p5_luma < 20.0 && f.mean_luma < 128.0;
        const bool white_out = f.white_share >= 0.5;
        for (size_t w = 0; w < static_cast<size_t>(kWindows); ++w) {
            light[w].step(i, f.light[w]);
            red[w].step(i, f.red[w]);
        }
        if (o.trace) {
            const bool compared = opening && opening->correlations().size() > count;
            std::fprintf(stderr,
                         "%6lld %7.2f dB  onset %5.2f  luma %6.2f  p5 %3.0f  white %4.2f  clipped %4.2f  "
                         "motion %6.2f%s%s",
                         static_cast<long long>(i), level, frame_onset.back(), f.mean_luma, f.p5_luma,
                         f.white_share, f.clipped_share, f.motion, is_music && dark ? "  dark" : "",
                         white_out ? "  white-out" : "");
            std::fprintf(stderr, compared ? "  alike %.3f\n" : "\n",
                         compared ? opening->correlations()[count] : 0.0);
        }

        music += is_music ? 1 : 0;
        silent += is_silent ? 1 : 0;
        dark_in_music += is_music && dark ? 1 : 0;
        white += white_out ? 1 : 0;
        white_early += white_out && i < 5 * o.fps ? 1 : 0;
        if (count > 0) {
            motion_music += is_music ? f.motion : 0.0;
            motion_silent += is_silent ? f.motion : 0.0;
        }
        luma_silent += is_silent ? f.mean_luma : 0.0;

        const auto s = static_cast<size_t>(i / o.fps);
        if (seconds.size() <= s) {
            seconds.resize(s + 1);
        }
        seconds[s].frames += 1;
        seconds[s].music += is_music ? 1 : 0;
        seconds[s].loudness += level;
        seconds[s].luma += f.mean_luma;
        seconds[s].motion += f.motion;
        count += 1;
    }
    if (pclose(frames) != 0 || count == 0) {
        fail("the render failed: " + command);
    }
    // Before any figure is printed, so that a failed second render prints none.
    const std::vector<double> alike = opening ? opening->finish() : std::vector<double>();

    std::vector<double> loud, luma, motion;
    for (const Second& s : seconds) {
        if (2 * s.music > s.frames) {
            loud.push_back(s.loudness / s.frames);
            luma.push_back(s.luma / s.frames);
            motion.push_back(s.motion / s.frames);
        }
    }
    std::vector<std::vector<Transition>> transitions;
    for (TransitionFinder& finder : light) {
        transitions.push_back(finder.finish());
    }
    for (TransitionFinder& finder : red) {
        transitions.push_back(finder.finish());
    }
    const std::vector<int> per_second = flashes_per_second(transitions, count, o.fps);
    const FlashVerdict flashes = judge_flashes(per_second, o.fps);
    if (o.trace && flashes.most_in_a_second > 0) {
        // The transitions of the second with the most flashes, window by window (9 to 17: red).
        const auto worst =
            static_cast<int64_t>(std::max_element(per_second.begin(), per_second.end()) - per_second.begin());
        for (size_t w = 0; w < transitions.size(); ++w) {
            for (const Transition& t : transitions[w]) {
                if (t.end <= worst && t.start > worst - o.fps) {
                    std::fprintf(stderr,
                                 "flash second ending at frame %lld: window %zu, frames %lld to %lld\n",
                                 static_cast<long long>(worst), w, static_cast<long long>(t.start),
                                 static_cast<long long>(t.end));
                }
            }
        }
    }
    const double music_motion = music > 0 ? motion_music / static_cast<double>(music) : 0.0;
    const double silent_motion = silent > 0 ? motion_silent / static_cast<double>(silent) : 0.0;

    std::printf("frames %zu\n", count);
    std::printf("music_frames %zu\n", music);
    std::printf("silent_frames %zu\n", silent);
    std::printf("dark_in_music_percent %.2f\n", share(dark_in_music, music));
    std::printf("white_out_percent %.2f\n", share(white, count));
    std::printf("white_outs_first_5s %zu\n", white_early);
    std::printf("motion_music %.3f\n", music_motion);
    std::printf("motion_silence %.3f\n", silent_motion);
    std::printf("silence_motion_percent_of_music %.1f\n",
                music_motion > 0 ? 100.0 * silent_motion / music_motion : 0.0);
    std::printf("luma_silence %.2f\n", silent > 0 ? luma_silent / static_cast<double>(silent) : 0.0);
    std::printf("following_seconds %zu\n", loud.size());
    std::printf("following_luma %.3f\n", spearman(loud, luma));
    std::printf("following_motion %.3f\n", spearman(loud, motion));
    std::printf("flashes_most_in_a_second %d\n", flashes.most_in_a_second);
    std::printf("flash_fail %s\n", flashes.general_fail ? "yes" : "no");
    std::printf("extended_flash_fail %s\n", flashes.extended_fail ? "yes" : "no");

    const BeatResponse response = beat_response(frame_onset, frame_motion, frame_music, o.fps, 6);
    std::printf("beat_response %.3f\n", response.correlation);
    std::printf("beat_response_lag %d\n", response.lag);
    if (o.kick_rate > 0) {
        std::printf("beat_pulse %.3f\n", pulse_share(frame_luma, frame_music, o.kick_rate, o.fps));
    }
    double clipped_music = 0;
    for (size_t i = 0; i < count; ++i) {
        clipped_music += frame_music[i] ? frame_clipped[i] : 0.0;
    }
    std::printf("clipped_mean %.2f\n", music > 0 ? clipped_music / static_cast<double>(music) : 0.0);
    std::printf("clipped_worst_second %.2f\n", largest_second_mean(frame_clipped, o.fps));
    if (opening) {
        std::printf("same_opening_mean %.3f\n",
                    std::accumulate(alike.begin(), alike.end(), 0.0) / static_cast<double>(alike.size()));
        std::printf("same_opening_worst_second %.3f\n", largest_second_mean(alike, o.fps));
    }
    return 0;
}
