// A synthetic piece of music for driving the visualiser in tests: a kick drum
// on every beat at 120 beats a minute, a noise burst between beats and a quiet
// bass note, sampled at 44.1 kHz and cut into the 512-sample windows a host
// hands over at 60 video frames a second. Deterministic: the same frame index
// always gives the same samples.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zarn::test {

class MusicSignal {
  public:
    static constexpr int32_t kWindow = 512;
    static constexpr double kRate = 44100.0;
    static constexpr int32_t kSamplesPerFrame = 735; // 44100 / 60

    MusicSignal() : left_(kWindow), right_(kWindow), pointers_{left_.data(), right_.data()} {}

    // The two channels of video frame index; valid until the next call.
    const float* const* frame(int32_t index) {
        for (int32_t i = 0; i < kWindow; ++i) {
            const int64_t n = static_cast<int64_t>(index) * kSamplesPerFrame + i;
            const double t = static_cast<double>(n) / kRate;
            const double drums = kick(t) + burst(t, n);
            left_[i] = static_cast<float>(drums + 0.15 * std::sin(2.0 * kPi * 110.0 * t));
            right_[i] = static_cast<float>(drums + 0.15 * std::sin(2.0 * kPi * 110.0 * t + 1.0));
        }
        return pointers_.data();
    }

    const float* const* channels() const { return pointers_.data(); }

  private:
    static constexpr double kPi = 3.14159265358979323846;
    static constexpr double kBeat = 0.5;

    // A falling sine with a fast decay at the start of every beat.
    static double kick(double t) {
        const double since = std::fmod(t, kBeat);
        const double phase = 2.0 * kPi * (50.0 * since + 3.0 * (1.0 - std::exp(-since * 40.0)));
        return 0.9 * std::exp(-since * 12.0) * std::sin(phase);
    }

    // White noise decaying from half-way between two beats.
    static double burst(double t, int64_t n) {
        const double since = std::fmod(t + kBeat / 2.0, kBeat);
        uint32_t state = static_cast<uint32_t>(n) * 747796405u + 2891336453u;
        state ^= state >> 13;
        state *= 2654435761u;
        state ^= state >> 16;
        const double noise = static_cast<double>(state) / 4294967295.0 * 2.0 - 1.0;
        return 0.5 * std::exp(-since * 25.0) * noise;
    }

    std::vector<float> left_;
    std::vector<float> right_;
    std::array<const float*, 2> pointers_;
};

} // namespace zarn::test
