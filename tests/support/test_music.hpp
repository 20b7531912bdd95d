// The music the tests of the faces play: kick drums on a beat of 120 a
// minute with noise between them and a bass line, interleaved floats at full
// scale. A picture that moves and changes scenes; deterministic.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace zarn::test {

inline std::vector<float> beat_music(int32_t rate, int32_t channels, double seconds) {
    constexpr double pi = 3.14159265358979323846;
    constexpr double beat = 0.5;
    std::vector<float> samples;
    const auto count = static_cast<int64_t>(seconds * rate);
    uint32_t noise_state = 12345u;
    for (int64_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double since_beat = std::fmod(t, beat);
        const double kick = 0.8 * std::exp(-since_beat * 10.0) * std::sin(2.0 * pi * 55.0 * since_beat);
        noise_state = noise_state * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(noise_state >> 8) / 8388608.0 - 1.0) * 0.4 *
                             std::exp(-std::fmod(t + beat / 2.0, beat) * 20.0);
        for (int32_t c = 0; c < channels; ++c) {
            const double bass = 0.2 * std::sin(2.0 * pi * 110.0 * t + c);
            samples.push_back(static_cast<float>(kick + noise + bass));
        }
    }
    return samples;
}

} // namespace zarn::test
