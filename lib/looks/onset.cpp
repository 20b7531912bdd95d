#include "looks/onset.hpp"

#include "looks/plain_log.hpp"

#include <algorithm>

namespace zarn {

namespace {

// One-pole low-pass steps for 150 Hz and 4 kHz at 44.1 kHz: 1 - e^(-2 pi f / rate).
constexpr float kLowStep = 0.0211f;
constexpr float kMiddleStep = 0.4349f;
// The least energy a band is taken to have (about -90 dB of full scale):
// silence, and the step from silence to music is a rise like any other.
constexpr float kLeastEnergy = 1e-9f;
// The follower of the strongest rise falls by this a frame (to half in about
// a second at 30 frames a second: a loud entry leaves the beats after it
// their strength soon) but never below kLeastStrongest octaves, so that the
// noise of quiet music is not taken for its beats.
constexpr float kStrongestFall = 0.98f;
constexpr float kLeastStrongest = 2.0f;
// Rises below this share of the strongest are the music's own unevenness.
constexpr float kLeastShare = 0.35f;
// The most a band's rise counts, in octaves (24 dB): the step from silence
// into music is an onset, but not one that makes every beat after it small.
constexpr float kMostRise = 8.0f;
// The envelope holds an onset's strength this many frames before it dies
// away: a beat shown as a short swell rather than a blink.
constexpr int32_t kHoldFrames = 3;

std::array<float, kOnsetBands> band_energies(const SampleFrame& frame) {
    const auto mono = [&](int32_t i) {
        return (static_cast<float>(frame.samples[0][i]) + static_cast<float>(frame.samples[1][i])) *
               (0.5f / 32768.0f);
    };
    // The filters start where the window starts, so its first sample is no step.
    float low_first = mono(0), low = low_first, middle = low_first;
    std::array<float, kOnsetBands> sums{};
    for (int32_t i = 0; i < kSampleWindow; ++i) {
        const float x = mono(i);
        low_first += (x - low_first) * kLowStep;
        low += (low_first - low) * kLowStep;
        middle += (x - middle) * kMiddleStep;
        const float bands[kOnsetBands] = {low, middle - low, x - middle};
        for (std::size_t b = 0; b < sums.size(); ++b) {
            sums[b] += bands[b] * bands[b];
        }
    }
    for (float& sum : sums) {
        sum = sum / static_cast<float>(kSampleWindow) + kLeastEnergy;
    }
    return sums;
}

// A band's rise from before to energy, in octaves, 0 .. kMostRise. Kept out
// of line: the browser build's compiler, vectorising the three bands'
// logarithms together with SIMD128, got the first band's rise wrong (8.63
// octaves counted as 0.63), and the page must give the native build's
// frames (make test-web compares them).
[[gnu::noinline]] float band_rise(float energy, float before) {
    const float rise = log2_plain(energy) - log2_plain(before);
    return rise < 0.0f ? 0.0f : (rise > kMostRise ? kMostRise : rise);
}

} // namespace

OnsetHeard onset_hear(Onset& onset, const SampleFrame& frame, float decay) {
    const std::array<float, kOnsetBands> energy = band_energies(frame);
    float rise = 0.0f;
    for (std::size_t b = 0; b < energy.size(); ++b) {
        // The first frame rises from silence like the step into music.
        const float before = onset.energy[b] > 0.0f ? onset.energy[b] : kLeastEnergy;
        rise += band_rise(energy[b], before);
    }
    onset.energy = energy;
    onset.strongest = std::max({rise, onset.strongest * kStrongestFall, kLeastStrongest});
    const float share = rise / onset.strongest;
    const float strength = share > kLeastShare ? (share - kLeastShare) / (1.0f - kLeastShare) : 0.0f;
    if (strength >= onset.envelope) {
        onset.envelope = strength;
        onset.held = kHoldFrames;
    } else if (onset.held > 0) {
        --onset.held;
    } else {
        onset.envelope *= decay;
    }
    return OnsetHeard{strength, onset.envelope};
}

} // namespace zarn
