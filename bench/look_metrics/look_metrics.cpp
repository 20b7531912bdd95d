// How a render looks against the music it shows: dark frames while music
// plays, white-outs, calm in silence, how brightness and motion follow the
// loudness, and flashes by the usual photosensitivity thresholds.
//
//   look_metrics [--zarn PATH] [--size WxH] [--fps N] [--start T] [--duration T] [--trace] FILE [ZARN OPTION
//   ...]
//
// It runs `zarn render FILE -o -` for the frames (the options after FILE go to
// the command, `--look NAME` say) and the ffmpeg tool for the sound heard with
// them (a mono mix at 48 kHz), and prints one figure a line, "name value";
// --trace adds a line a frame on standard error.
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
#include <zarn/zarn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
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
    std::string zarn = "build/release/tools/zarn/zarn";
    int width = 1280, height = 720, fps = 30;
    std::string start, duration, file;
    bool trace = false; // one line a frame on standard error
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
        } else {
            options.file = word;
        }
    }
    if (options.file.empty() || options.width < 1 || options.height < 1 || options.fps < 1) {
        fail("usage: look_metrics [--zarn PATH] [--size WxH] [--fps N] [--start T] [--duration T] FILE "
             "[--trace] [ZARN OPTION ...]");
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
    double mean_luma = 0, p5_luma = 0, white_share = 0, motion = 0;
    std::array<double, kWindows> light{}, red{};
};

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
        size_t white = 0;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const size_t i =
                    static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
                const uint8_t b = bgra[4 * i], g = bgra[4 * i + 1], r = bgra[4 * i + 2];
                const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
                luma_[i] = luma;
                sum += luma;
                moved += std::fabs(luma - previous_[i]);
                histogram[static_cast<size_t>(std::min(255.0, luma))] += 1;
                white += luma >= 230.0 ? 1 : 0;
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

double spearman(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() < 3) {
        return NAN;
    }
    const std::vector<double> ra = ranks(a), rb = ranks(b);
    const double mean = 0.5 * static_cast<double>(a.size() - 1);
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (ra[i] - mean) * (rb[i] - mean);
        aa += (ra[i] - mean) * (ra[i] - mean);
        bb += (rb[i] - mean) * (rb[i] - mean);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : NAN;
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

} // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const std::vector<float> sound = read_sound(o);

    std::string command = quoted(o.zarn) + " render " + quoted(o.file) + " -o - -q --size " +
                          std::to_string(o.width) + "x" + std::to_string(o.height) + " --fps " +
                          std::to_string(o.fps) + section_options(o);
    for (const std::string& word : o.zarn_options) {
        command.push_back(' ');
        command.append(quoted(word));
    }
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
        const bool dark = f.mean_luma - f.p5_luma < 20.0 && f.mean_luma < 128.0;
        const bool white_out = f.white_share >= 0.5;
        for (size_t w = 0; w < static_cast<size_t>(kWindows); ++w) {
            light[w].step(i, f.light[w]);
            red[w].step(i, f.red[w]);
        }
        if (o.trace) {
            std::fprintf(stderr, "%6lld %7.2f dB  luma %6.2f  p5 %3.0f  white %4.2f  motion %6.2f%s%s\n",
                         static_cast<long long>(i), level, f.mean_luma, f.p5_luma, f.white_share, f.motion,
                         is_music && dark ? "  dark" : "", white_out ? "  white-out" : "");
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
    return 0;
}
