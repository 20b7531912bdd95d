#include "sound/demo_track.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

namespace zarn::cli {
namespace {

constexpr int64_t rate = 44100;
// The engine hears only the first 512 samples of each frame's stretch of
// sound. At 120 beats a minute a beat is 22050 samples, exactly 15 frames at
// the default 30 frames a second, so every beat starts where a frame's sound
// does and every kick is heard at its peak: the picture keeps the beat.
constexpr int64_t frame_samples = rate / 30;
constexpr int64_t beat = 22050;
constexpr int64_t bar = 4 * beat;
constexpr int steps_per_bar = 16;
// Sounds other than the kick start this long after their step, past the 512
// samples the engine hears of the step's frame, so that only the kick decides
// how loud a beat is.
constexpr int64_t after_window = 600;
// A steady tone opens the track until the first kick, 80 frames in. The
// engine takes its first beat at that kick and picks its first scene then; the
// pick depends only on the frame of that first beat, and with the default
// seed the 80th gives a scene with tentacles, the layer that keeps the picture
// alight at every size. (Found by rendering: most other frames give the
// fractal alone, which large pictures smear to near black.)
constexpr int64_t opening = 80 * frame_samples;
constexpr double two_pi = 2.0 * std::numbers::pi;

// Start of a sixteenth of a bar, bars counted from the first kick.
int64_t step_start(int bar_index, int step) {
    return opening + static_cast<int64_t>(bar_index) * bar + static_cast<int64_t>(step) * beat / 4;
}

// Notes as MIDI numbers: A minor, F, C and G major, one chord a bar.
constexpr std::array<std::array<int, 3>, 4> chords = {
    {{57, 60, 64}, {57, 60, 65}, {55, 60, 64}, {55, 59, 62}}};
constexpr std::array<int, 4> bass_roots = {45, 41, 48, 43};

double note_hz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

class Mix {
  public:
    explicit Mix(int64_t length) : left_(static_cast<size_t>(length)), right_(static_cast<size_t>(length)) {}
    void add(int64_t at, double left, double right) {
        if (at >= 0 && at < static_cast<int64_t>(left_.size())) {
            left_[static_cast<size_t>(at)] += static_cast<float>(left);
            right_[static_cast<size_t>(at)] += static_cast<float>(right);
        }
    }
    std::vector<float>& left() { return left_; }
    std::vector<float>& right() { return right_; }

  private:
    std::vector<float> left_;
    std::vector<float> right_;
};

// A fixed xorshift generator: the same noise on every run and machine.
class Noise {
  public:
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
    }

  private:
    uint32_t state_ = 0x9E3779B9u;
};

// One period of a soft sawtooth (eight harmonics), read with linear interpolation.
class Wave {
  public:
    Wave() {
        for (size_t i = 0; i < table_.size(); ++i) {
            const double x = static_cast<double>(i) / static_cast<double>(table_.size());
            double value = 0.0;
            for (int k = 1; k <= 8; ++k) {
                value += std::sin(two_pi * k * x) / k;
            }
            table_[i] = 0.55 * value;
        }
    }
    double at(double phase) const {
        const double position = (phase - std::floor(phase)) * static_cast<double>(table_.size());
        const auto index = static_cast<size_t>(position);
        const double weight = position - static_cast<double>(index);
        return table_[index] * (1.0 - weight) + table_[(index + 1) % table_.size()] * weight;
    }

  private:
    std::array<double, 2048> table_{};
};

void add_kick(Mix& mix, int64_t at, double amplitude) {
    double phase = 0.0;
    for (int64_t n = 0; n < rate * 35 / 100; ++n) {
        const double t = static_cast<double>(n) / rate;
        phase += (48.0 + 120.0 * std::exp(-t * 28.0)) / rate;
        const double value = amplitude * std::sin(two_pi * phase) * std::exp(-t * 12.0);
        mix.add(at + n, value, value);
    }
}

void add_snare(Mix& mix, Noise& noise, int64_t at, double amplitude) {
    double previous = 0.0;
    for (int64_t n = 0; n < rate * 22 / 100; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double white = noise.next();
        const double bright = white - previous;
        previous = white;
        const double body = std::sin(two_pi * 190.0 * t) * std::exp(-t * 35.0);
        const double value = amplitude * (0.45 * bright * std::exp(-t * 20.0) + 0.5 * body);
        mix.add(at + n, value, value);
    }
}

void add_hat(Mix& mix, Noise& noise, int64_t at, double amplitude, bool open) {
    const double decay = open ? 10.0 : 70.0;
    double previous = 0.0;
    for (int64_t n = 0; n < rate * (open ? 35 : 6) / 100; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double white = noise.next();
        const double value = amplitude * (white - previous) * std::exp(-t * decay);
        previous = white;
        mix.add(at + n, 0.7 * value, value);
    }
}

void add_crash(Mix& mix, Noise& noise, int64_t at, double amplitude) {
    double previous_left = 0.0;
    double previous_right = 0.0;
    for (int64_t n = 0; n < rate * 3 / 2; ++n) {
        const double envelope = amplitude * std::exp(-static_cast<double>(n) / rate * 2.5);
        const double left = noise.next();
        const double right = noise.next();
        mix.add(at + n, envelope * (left - previous_left), envelope * (right - previous_right));
        previous_left = left;
        previous_right = right;
    }
}

// Noise whose brightness and loudness grow towards the drop.
void add_riser(Mix& mix, Noise& noise, int64_t from, int64_t to, double amplitude) {
    double low = 0.0;
    for (int64_t n = from; n < to; ++n) {
        const double progress = static_cast<double>(n - from) / static_cast<double>(to - from);
        low += (0.02 + 0.5 * progress * progress) * (noise.next() - low);
        const double value = amplitude * progress * progress * low;
        mix.add(n, value, value);
    }
}

struct Envelope {
    double attack;  // seconds
    double decay;   // exponential fall per second after the attack
    double release; // seconds of linear fade at the end of the note
};

double envelope_at(const Envelope& envelope, int64_t n, int64_t length) {
    const double t = static_cast<double>(n) / rate;
    const double end = static_cast<double>(length - n) / rate;
    const double rise = envelope.attack > 0.0 ? std::min(1.0, t / envelope.attack) : 1.0;
    const double fall = envelope.release > 0.0 ? std::min(1.0, end / envelope.release) : 1.0;
    return rise * fall * std::exp(-std::max(0.0, t - envelope.attack) * envelope.decay);
}

// A chord note on two slightly detuned oscillators, one per side, for width.
void add_chord_note(Mix& mix, const Wave& wave, int64_t at, int64_t length, int note,
                    const Envelope& envelope, double amplitude) {
    const double hz = note_hz(note);
    double left = 0.0;
    double right = 0.25;
    for (int64_t n = 0; n < length; ++n) {
        left += hz * 0.998 / rate;
        right += hz * 1.002 / rate;
        const double level = amplitude * envelope_at(envelope, n, length);
        mix.add(at + n, level * wave.at(left), level * wave.at(right));
    }
}

void add_bass(Mix& mix, const Wave& wave, int64_t at, int64_t length, int note, double amplitude) {
    const double hz = note_hz(note);
    const Envelope envelope{0.003, 4.0, 0.01};
    double phase = 0.0;
    double low = 0.0;
    for (int64_t n = 0; n < length; ++n) {
        phase += hz / rate;
        low += 0.08 * (wave.at(phase) - low);
        const double value =
            amplitude * envelope_at(envelope, n, length) * (0.7 * low + 0.5 * std::sin(two_pi * phase));
        mix.add(at + n, value, value);
    }
}

void add_pluck(Mix& mix, const Wave& wave, int64_t at, int note, double amplitude) {
    const Envelope pluck{0.002, 14.0, 0.01};
    add_chord_note(mix, wave, at, beat / 4, note, pluck, amplitude);
}

// One tone, not detuned, so it has no beating: every frame's sound window
// holds the same peak and the engine hears the opening as perfectly calm.
void add_drone(Mix& mix, const Wave& wave, int64_t at, int64_t length, int note, double amplitude) {
    const double hz = note_hz(note);
    const Envelope envelope{0.5, 0.0, 0.5};
    double phase = 0.0;
    for (int64_t n = 0; n < length; ++n) {
        phase += hz / rate;
        const double value = amplitude * envelope_at(envelope, n, length) * wave.at(phase);
        mix.add(at + n, value, value);
    }
}

// One section of the arrangement. Patterns have a character per sixteenth of
// a bar: 'x' a full hit, 'o' a soft one, '.' none; for the hi-hat 'O' is an
// open one, for the bass 'x' the root and 'o' the octave above.
struct Section {
    int first_bar;
    int bars;
    std::string_view kick;
    double kick_level;
    std::string_view clap;
    double clap_level;
    std::string_view hat;
    double hat_level;
    std::string_view bass;
    double bass_level;
    double pad_level;
    double stab_level; // short chords on the off-beats
    double arp_level;  // a plucked arpeggio in sixteenths
    bool crash;        // on the first beat
};

// Kick levels above 1 are driven into the soft clip of the master, so the
// kicks of a section peak alike; the quiet break lets the engine's beat
// threshold sink, so the loud drop after it lands with big flashes.
constexpr std::array<Section, 6> sections = {{
    // first bar, bars, kick, level, clap, level, hi-hat, level, bass, level, pad, stab, arpeggio, crash
    // count-in: half-time kicks over the chords
    {0, 1, "x.......x.......", 1.2, "................", 0.0, "..o...o...o...o.", 0.10, "................",
     0.0, 0.10, 0.0, 0.0, false},
    // groove: four on the floor, claps, off-beat hats and bass
    {1, 3, "x...x...x...x...", 2.0, "....x.......x...", 0.5, "..x...x...x...x.", 0.14, "..x...x...x...x.",
     0.35, 0.08, 0.0, 0.0, true},
    // break: quiet, half-time, a plucked arpeggio
    {4, 2, "x.......x.......", 0.9, "................", 0.0, "..o.......o.....", 0.08, "................",
     0.0, 0.12, 0.0, 0.10, false},
    // build-up: a snare roll and every hi-hat, under a noise riser
    {6, 1, "x...x...x...x...", 1.5, "x.x.x.x.xxxxxxxx", 0.4, "xxxxxxxxxxxxxxxx", 0.08, "..x...x...x...x.",
     0.3, 0.08, 0.0, 0.0, false},
    // drop: the loudest, with octave bass, stabs and open hats
    {7, 4, "x...x...x...x...", 2.5, "....x.......x...", 0.8, "xoxoxOxoxoxoxoxO", 0.16, "..xo..xo..xo..xo",
     0.5, 0.08, 0.12, 0.08, true},
    // finale: a broken beat
    {11, 3, "x.....x...x.....", 2.5, "....x.......x...", 0.7, "x.x.x.x.x.x.x.x.", 0.14, "x.....x...x.....",
     0.45, 0.10, 0.0, 0.10, true},
}};
constexpr int bar_count = 14;
constexpr int build_up_bar = 6;

double hit_level(char c, double level) {
    return c == 'x' || c == 'O' ? level : (c == 'o' ? level * 0.5 : 0.0);
}

void add_drum_step(Mix& drums, Noise& noise, const Section& s, int step, int64_t at) {
    const int64_t late = step % 4 == 0 ? after_window : 0;
    if (const double level = hit_level(s.kick[step], s.kick_level); level > 0.0) {
        add_kick(drums, at, level);
    }
    if (const double level = hit_level(s.clap[step], s.clap_level); level > 0.0) {
        add_snare(drums, noise, at + late, level);
    }
    if (const double level = hit_level(s.hat[step], s.hat_level); level > 0.0) {
        add_hat(drums, noise, at + late, level, s.hat[step] == 'O');
    }
}

void add_music_step(Mix& music, const Wave& wave, const Section& s, size_t chord, int step, int64_t at) {
    const Envelope stab{0.005, 6.0, 0.02};
    const int64_t late = step % 4 == 0 ? after_window : 0;
    if (s.bass[step] != '.') {
        const int octave = s.bass[step] == 'o' ? 12 : 0;
        add_bass(music, wave, at + late, beat / 4 * 9 / 10, bass_roots[chord] + octave, s.bass_level);
    }
    if (s.stab_level > 0.0 && step % 4 == 2) {
        for (const int note : chords[chord]) {
            add_chord_note(music, wave, at, beat / 2, note + 12, stab, s.stab_level);
        }
    }
    if (s.arp_level > 0.0) {
        const int note = chords[chord][static_cast<size_t>(step % 3)] + 12 * (1 + step / 8 % 2);
        add_pluck(music, wave, at + late, note, s.arp_level);
    }
}

void add_section(Mix& drums, Mix& music, const Wave& wave, Noise& noise, const Section& s) {
    const Envelope pad{0.3, 0.0, 0.3};
    for (int b = s.first_bar; b < s.first_bar + s.bars; ++b) {
        const auto chord = static_cast<size_t>(b % 4);
        if (s.crash && b == s.first_bar) {
            add_crash(drums, noise, step_start(b, 0) + after_window, 0.3);
        }
        for (const int note : chords[chord]) {
            if (s.pad_level > 0.0) {
                add_chord_note(music, wave, step_start(b, 0), bar, note, pad, s.pad_level);
            }
        }
        for (int step = 0; step < steps_per_bar; ++step) {
            const int64_t at = step_start(b, step);
            add_drum_step(drums, noise, s, step, at);
            add_music_step(music, wave, s, chord, step, at);
        }
    }
}

// The tone holds until the first kick. The bell on the very first sample is
// louder, so the engine, which measures against the loudest sound so far,
// hears the tone as quiet and the first kick as a clear beat.
void add_opening(Mix& music, const Wave& wave) {
    add_drone(music, wave, 0, opening + beat, bass_roots[0], 0.1);
    add_chord_note(music, wave, 0, rate, 69, Envelope{0.002, 3.0, 0.1}, 0.6);
}

std::vector<int64_t> kick_times() {
    std::vector<int64_t> times;
    for (const Section& s : sections) {
        for (int b = s.first_bar; b < s.first_bar + s.bars; ++b) {
            for (int step = 0; step < steps_per_bar; ++step) {
                if (s.kick[step] != '.') {
                    times.push_back(step_start(b, step));
                }
            }
        }
    }
    return times;
}

// The music under the drums dips at every kick and swells back, as in dance
// music: the kick stands out, and the loudness the engine measures pumps with
// the beat.
void duck_under_kicks(Mix& music, const std::vector<int64_t>& kicks) {
    constexpr double depth = 0.5;
    std::vector<float>& left = music.left();
    std::vector<float>& right = music.right();
    size_t next = 0;
    int64_t last = -rate;
    for (int64_t i = 0; i < static_cast<int64_t>(left.size()); ++i) {
        while (next < kicks.size() && kicks[next] <= i) {
            last = kicks[next++];
        }
        const double t = static_cast<double>(i - last) / rate;
        const double gain = 1.0 - depth * std::exp(-t * 8.0);
        left[static_cast<size_t>(i)] *= static_cast<float>(gain);
        right[static_cast<size_t>(i)] *= static_cast<float>(gain);
    }
}

// Rounds off peaks softly, fades the last half beat out and scales the loudest
// sample to 0.95 of full scale.
void master(std::vector<float>& left, std::vector<float>& right) {
    float peak = 0.0f;
    const size_t length = left.size();
    for (size_t i = 0; i < length; ++i) {
        const double fade = std::min(1.0, static_cast<double>(length - i) / static_cast<double>(beat / 2));
        left[i] = static_cast<float>(std::tanh(static_cast<double>(left[i])) * fade);
        right[i] = static_cast<float>(std::tanh(static_cast<double>(right[i])) * fade);
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    const float scale = peak > 0.0f ? 0.95f / peak : 1.0f;
    for (size_t i = 0; i < length; ++i) {
        left[i] *= scale;
        right[i] *= scale;
    }
}

} // namespace

AudioBuffer synthesise_demo_track() {
    Mix drums(opening + bar_count * bar);
    Mix music(opening + bar_count * bar);
    const Wave wave;
    Noise noise;
    for (const Section& section : sections) {
        add_section(drums, music, wave, noise, section);
    }
    add_riser(music, noise, step_start(build_up_bar, 0), step_start(build_up_bar + 1, 0), 0.4);
    add_opening(music, wave);
    duck_under_kicks(music, kick_times());
    for (size_t i = 0; i < music.left().size(); ++i) {
        music.left()[i] += drums.left()[i];
        music.right()[i] += drums.right()[i];
    }
    master(music.left(), music.right());
    AudioBuffer track;
    track.sample_rate = rate;
    track.channel_count = 2;
    track.planes[0] = std::move(music.left());
    track.planes[1] = std::move(music.right());
    return track;
}

} // namespace zarn::cli
