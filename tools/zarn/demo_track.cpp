/*
 * Synthesises a 16-bar stereo dance track from sine waves, a wavetable and noise, with no input.
 * Three section writers work out start times in samples and call the instruments, which add their
 * sound to one shared mix, so overlapping notes sum. The mix may exceed full scale until the
 * mastering step at the end tames and scales it. One noise generator runs through all sections, so
 * changing the order or length of any noisy sound changes all the noise after it.
 */
#include "demo_track.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zarn::cli {
namespace {

constexpr int64_t rate = 44100;
// 44100 x 60 / 126 is exactly 21000, and it divides evenly down to a sixteenth of 5250 samples.
// Every grid position is therefore a whole sample and no drift builds up over the bars.
constexpr int64_t beat = 21000; // 126 beats a minute
constexpr int64_t eighth = beat / 2;
constexpr int64_t sixteenth = beat / 4;
constexpr int64_t bar = 4 * beat;
constexpr int bar_count = 16;
constexpr int intro_end = 4; // bars 0..3: intro, 4..7: build-up, 8..15: drop
constexpr int drop_start = 8;
constexpr double two_pi = 2.0 * std::numbers::pi;

// Notes as MIDI numbers: A minor, F, C and G major, one chord a bar.
constexpr std::array<std::array<int, 3>, 4> chords = {
    {{57, 60, 64}, {57, 60, 65}, {55, 60, 64}, {55, 59, 62}}};
// One root for each entry of chords, at the same index, so the two tables must be changed
// together.
constexpr std::array<int, 4> bass_roots = {45, 41, 48, 43};

// Equal temperament: note 69 is 440 Hz and 12 notes double the frequency, so 57 gives 220 Hz and
// 45 gives 110 Hz.
double note_hz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// The two channels every instrument adds to, always of equal length.
class Mix {
  public:
    explicit Mix(int64_t length) : left_(static_cast<size_t>(length)), right_(static_cast<size_t>(length)) {}
    void add(int64_t at, double left, double right) {
        // Samples outside the track are dropped, so instruments need not shorten a tail that runs
        // past the end.
        if (at >= 0 && at < static_cast<int64_t>(left_.size())) {
            left_[static_cast<size_t>(at)] += static_cast<float>(left);
            right_[static_cast<size_t>(at)] += static_cast<float>(right);
        }
    }
    // Gives direct access so that the finished channels can be mastered in place and then moved
    // out without a copy.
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
        // The upper 24 bits give 0 to 16777215, which maps to the range from -1 up to but not
        // including 1.
        return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
    }

  private:
    // The start value must not be zero: shifts and xors of zero stay zero, and the noise would be
    // silent.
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
        // Only the fraction of the phase counts, so callers can let it grow through a whole note.
        // Phase 1.25 is read as 0.25 and lands on entry 512 of 2048.
        const double position = (phase - std::floor(phase)) * static_cast<double>(table_.size());
        const auto index = static_cast<size_t>(position);
        const double weight = position - static_cast<double>(index);
        // The entry after the last is the first, which joins the end of the period to its start
        // without a jump.
        return table_[index] * (1.0 - weight) + table_[(index + 1) % table_.size()] * weight;
    }

  private:
    std::array<double, 2048> table_{};
};

void add_kick(Mix& mix, int64_t at, double amplitude) {
    double phase = 0.0;
    for (int64_t n = 0; n < rate * 35 / 100; ++n) {
        const double t = static_cast<double>(n) / rate;
        // The pitch falls from 168 Hz towards 48 Hz. As the frequency changes with every sample,
        // the phase is summed step by step; multiplying the current frequency by the time would
        // give a different sweep.
        phase += (48.0 + 120.0 * std::exp(-t * 28.0)) / rate;
        const double value = amplitude * std::sin(two_pi * phase) * std::exp(-t * 7.0);
        mix.add(at + n, value, value);
    }
}

void add_snare(Mix& mix, Noise& noise, int64_t at, double amplitude) {
    double previous = 0.0;
    for (int64_t n = 0; n < rate * 22 / 100; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double white = noise.next();
        // The difference between neighbouring noise samples weakens low frequencies and leaves a
        // bright hiss. The hats and the crash use the same trick.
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
    // An open hat rings for 15435 samples and a closed one for 2646, so the choice also changes
    // how much noise is drawn from the shared generator.
    for (int64_t n = 0; n < rate * (open ? 35 : 6) / 100; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double white = noise.next();
        const double value = amplitude * (white - previous) * std::exp(-t * decay);
        previous = white;
        // The left side is quieter, which places the hat slightly to the right.
        mix.add(at + n, 0.7 * value, value);
    }
}

void add_crash(Mix& mix, Noise& noise, int64_t at, double amplitude) {
    double previous_left = 0.0;
    double previous_right = 0.0;
    for (int64_t n = 0; n < rate * 3 / 2; ++n) {
        const double envelope = amplitude * std::exp(-static_cast<double>(n) / rate * 2.5);
        // Each side draws its own noise, so the crash sounds wide where the snare is the same on
        // both sides.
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
        // A one-pole low-pass filter that opens as it goes: the factor grows from 0.02 to nearly
        // 0.52 and is 0.145 halfway. Loudness follows the same square, so it is at a quarter
        // there.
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

// The level at sample n of a note of length samples. With an attack of 0.4 s and no decay, n =
// 8820 is 0.2 s in and gives 0.5. Attack and release multiply, so a note too short for both never
// reaches full level, and a zero in either skips its division.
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
    // The right side starts a quarter period ahead, so the sides differ from the first sample,
    // before the detuning of 0.2 percent each way has had time to act.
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
        // The filtered wave adds some overtones to the plain sine at the same pitch. Both read one
        // phase, so they stay locked together.
        low += 0.08 * (wave.at(phase) - low);
        const double value =
            amplitude * envelope_at(envelope, n, length) * (0.7 * low + 0.5 * std::sin(two_pi * phase));
        mix.add(at + n, value, value);
    }
}

void add_intro(Mix& mix, const Wave& wave, Noise& noise) {
    const Envelope pad{0.4, 0.0, 0.3};
    for (int b = 0; b < intro_end; ++b) {
        for (const int note : chords[static_cast<size_t>(b % 4)]) {
            add_chord_note(mix, wave, b * bar, bar, note, pad, 0.06);
        }
        // Closed hats on the off-beats, the odd eighths, from the second bar on; the first bar has
        // the pad alone.
        for (int e = 1; b > 0 && e < 8; e += 2) {
            add_hat(mix, noise, b * bar + e * eighth, 0.05, false);
        }
        // Bars 2 and 3 get a single soft kick on their first beat.
        if (b >= 2) {
            add_kick(mix, b * bar, 0.3);
        }
    }
}

void add_build_up(Mix& mix, const Wave& wave, Noise& noise) {
    const Envelope pad{0.2, 0.0, 0.2};
    for (int b = intro_end; b < drop_start; ++b) {
        const int64_t start = b * bar;
        const bool last = b == drop_start - 1; // its last beat is left empty before the drop
        for (const int note : chords[static_cast<size_t>(b % 4)]) {
            // In the last bar the pad, kicks, hats, bass and snare roll are all held to three
            // beats. Nothing starts in the fourth, though the last snare still rings 4452 samples
            // into it.
            add_chord_note(mix, wave, start, last ? 3 * beat : bar, note, pad, 0.07);
        }
        for (int k = 0; k < (last ? 3 : 4); ++k) {
            // Counts the kicks from 0 and divides by 15, as four full bars would have 16. The last
            // bar has only three, so growth ends at 14/15 and the level at 0.73.
            const double growth = static_cast<double>((b - intro_end) * 4 + k) / 15.0;
            add_kick(mix, start + k * beat, 0.45 + 0.3 * growth);
        }
        for (int e = 0; e < (last ? 6 : 8); ++e) {
            add_hat(mix, noise, start + e * eighth, 0.08 + 0.1 * (b - intro_end) / 3.0, false);
        }
        // The bass enters for the last two bars of the build-up. Its notes last nine tenths of an
        // eighth, which leaves a gap between repeats.
        for (int e = 0; b >= intro_end + 2 && e < (last ? 6 : 8); ++e) {
            add_bass(mix, wave, start + e * eighth, eighth * 9 / 10, bass_roots[static_cast<size_t>(b % 4)],
                     0.3);
        }
        if (b == intro_end + 2) {
            add_snare(mix, noise, start + beat, 0.4);
            add_snare(mix, noise, start + 3 * beat, 0.4);
        }
        // A roll of twelve sixteenths fills three beats, rising from 0.15 to 0.7.
        for (int s = 0; last && s < 12; ++s) {
            add_snare(mix, noise, start + s * sixteenth, 0.15 + 0.55 * s / 11.0);
        }
    }
    // Runs from bar 6 to the end of the third beat of bar 7, 147000 samples or about 3.3 seconds,
    // and stops where the empty beat begins.
    add_riser(mix, noise, (intro_end + 2) * bar, (drop_start - 1) * bar + 3 * beat, 0.5);
}

void add_drop(Mix& mix, const Wave& wave, Noise& noise) {
    const Envelope stab{0.005, 6.0, 0.02};
    for (int b = drop_start; b < bar_count; ++b) {
        const int64_t start = b * bar;
        const auto chord = static_cast<size_t>(b % 4);
        // A crash marks the start of each half of the drop, bars 8 and 12.
        if (b == drop_start || b == drop_start + 4) {
            add_crash(mix, noise, start, 0.35);
        }
        for (int k = 0; k < 4; ++k) {
            add_kick(mix, start + k * beat, 1.0);
            if (k % 2 == 1) {
                add_snare(mix, noise, start + k * beat, 0.8);
            }
        }
        for (int s = 0; s < 16; ++s) {
            const bool open = s == 14;
            // Step 14 also satisfies s % 4 == 2, so open has to be tested first. The accents fall
            // on steps 2, 6 and 10, halfway between beats.
            add_hat(mix, noise, start + s * sixteenth, open ? 0.2 : (s % 4 == 2 ? 0.22 : 0.12), open);
        }
        for (int e = 0; e < 8; ++e) {
            // The bass jumps up an octave on every off-beat, where the chord stabs play too, also
            // an octave above the pads.
            const int octave = e % 2 == 1 ? 12 : 0;
            add_bass(mix, wave, start + e * eighth, eighth * 9 / 10, bass_roots[chord] + octave, 0.4);
            if (e % 2 == 1) {
                for (const int note : chords[chord]) {
                    add_chord_note(mix, wave, start + e * eighth, eighth, note + 12, stab, 0.12);
                }
            }
        }
    }
}

// Rounds off peaks softly, fades the last beat out and scales the loudest
// sample to 0.95 of full scale.
void master(std::vector<float>& left, std::vector<float>& right) {
    // The peak is taken after the rounding and the fade, so it is that of the final shape. Both
    // channels must have the same length.
    float peak = 0.0f;
    const size_t length = left.size();
    for (size_t i = 0; i < length; ++i) {
        // The factor stays at 1 until 21000 samples remain, then falls in a straight line to
        // 1/21000 on the last sample.
        const double fade = std::min(1.0, static_cast<double>(length - i) / static_cast<double>(beat));
        left[i] = static_cast<float>(std::tanh(static_cast<double>(left[i])) * fade);
        right[i] = static_cast<float>(std::tanh(static_cast<double>(right[i])) * fade);
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    // One factor for both channels keeps their balance; a peak of 0.8 gives 1.1875. A silent track
    // is left as it is, which avoids dividing by zero.
    const float scale = peak > 0.0f ? 0.95f / peak : 1.0f;
    for (size_t i = 0; i < length; ++i) {
        left[i] *= scale;
        right[i] *= scale;
    }
}

} // namespace

AudioBuffer synthesise_demo_track() {
    // 16 bars of 84000 samples make 1,344,000 in each channel, about 30.5 seconds.
    Mix mix(bar_count * bar);
    const Wave wave;
    Noise noise;
    add_intro(mix, wave, noise);
    add_build_up(mix, wave, noise);
    add_drop(mix, wave, noise);
    // Mastering has to follow the last section, since it measures the whole mix, and come before
    // the channels are moved out below.
    master(mix.left(), mix.right());
    AudioBuffer track;
    track.sample_rate = rate;
    track.channel_count = 2;
    track.planes[0] = std::move(mix.left());
    track.planes[1] = std::move(mix.right());
    return track;
}

} // namespace zarn::cli
