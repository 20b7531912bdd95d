#include "looks/hearing.hpp"

#include <cmath>

namespace zarn {

namespace {

// How fast the follower rises to louder music and the gain glides, a frame.
constexpr float kAttack = 0.2f;
constexpr float kGlide = 0.1f;
// The least gain: a look never buries loud music below its level by more than this.
constexpr float kLeastGain = 0.5f;

int16_t scaled_sample(int16_t sample, float gain) {
    const float value = static_cast<float>(sample) * gain;
    if (value >= 32767.0f) {
        return 32767;
    }
    if (value <= -32768.0f) {
        return -32768;
    }
    return static_cast<int16_t>(value);
}

} // namespace

float frame_rms(const SampleFrame& frame) {
    // Integer squares summed exactly: the same on every machine.
    int64_t sum = 0;
    for (const auto& channel : frame.samples) {
        for (const int16_t sample : channel) {
            sum += int64_t{sample} * sample;
        }
    }
    const double mean = static_cast<double>(sum) / (2.0 * kSampleWindow);
    return static_cast<float>(std::sqrt(mean) / 32768.0);
}

void hearing_adjust(Hearing& hearing, const LookSettings& look, float rms, SampleFrame& frame,
                    float emphasis) {
    float wanted = 1.0f;
    if (rms >= kSilenceRms) {
        if (hearing.level == 0.0f) {
            hearing.level = rms;
        }
        const float follow = rms > hearing.level ? kAttack : look.hearing_release;
        hearing.level += (rms - hearing.level) * follow;
        // Half the distance in decibels: quiet music is raised and loud music
        // lowered, but a quiet passage stays quieter than a loud one, so the
        // picture still follows the music's own rise and fall.
        wanted = static_cast<float>(std::sqrt(static_cast<double>(look.hearing_target / hearing.level)));
        wanted = wanted < kLeastGain ? kLeastGain : wanted;
        wanted = wanted > look.hearing_most_gain ? look.hearing_most_gain : wanted;
    }
    hearing.gain += (wanted - hearing.gain) * kGlide;
    const float gain = hearing.gain * emphasis;
    for (auto& channel : frame.samples) {
        for (int16_t& sample : channel) {
            sample = scaled_sample(sample, gain);
        }
    }
}

} // namespace zarn
