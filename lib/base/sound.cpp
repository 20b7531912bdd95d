#include "base/sound.hpp"

#include <climits>
#include <cmath>
#include <cstring>

namespace zarn {

namespace {

// Single-precision value of a step the analysis takes in double.
float in_double(double value) {
    return static_cast<float>(value);
}

float speed_factor(float s) {
    if (s < 0.1f) {
        return 1.0f - s;
    }
    if (s < 0.3f) {
        return 0.9f - (s - 0.1f) * 0.5f;
    }
    return 0.8f - (s - 0.3f) * 0.25f;
}

// Every 64th frame the zarn limit adapts to how many zarns the window had, so
// beats keep coming at a moderate rate whatever the loudness.
void close_window(SoundState& sound) {
    const int32_t count = sound.zarns_in_window;
    float limit = sound.zarn_limit;
    if (sound.speed < 0.01f) {
        limit = in_double(static_cast<double>(limit) * 0.91);
    }
    if (count > 4) {
        limit = in_double(static_cast<double>(limit) + 0.02);
    }
    if (count > 7) {
        limit = in_double(static_cast<double>(limit * 1.03f) + 0.03);
    }
    if (count > 16) {
        limit = in_double(static_cast<double>(limit * 1.05f) + 0.04);
    } else if (count == 0) {
        limit = in_double(static_cast<double>(sound.window_peak) - 0.02);
    } else if (count == 1 && static_cast<double>(limit) > 0.02) {
        limit = in_double(static_cast<double>(limit) - 0.01);
    }
    sound.zarn_limit = limit;
    sound.zarns_in_window = 0;
    sound.window_peak = 0.0f;
    const float factor = static_cast<float>(sound.big_zarn_factor_param.value.i);
    sound.big_zarn_limit = (factor / 500.0f + 1.0f) * sound.zarn_limit;
}

// One more frame since a zarn, held at the top of the range: after a year or
// so at 60 frames a second without one (silence with a big zarn speed limit
// out of reach) the count stops instead of wrapping round to "just now".
int32_t count_frame(int32_t frames) {
    return frames < INT32_MAX ? frames + 1 : frames;
}

float detection(int32_t since, float frames) {
    return in_double(1.0 - static_cast<double>(static_cast<float>(since) / frames));
}

void publish(SoundState& sound) {
    param_publish_float(&sound.volume_param, sound.volume);
    param_publish_float(&sound.speed_param, sound.speed * 4.0f);
    param_publish_float(&sound.accel_param, sound.accel);
    param_publish_float(&sound.zarn_limit_param, sound.zarn_limit);
    param_publish_float(&sound.zarn_power_param, sound.zarn_power);
    param_publish_float(&sound.zarn_detection_param, detection(sound.since_zarn, 20.0f));
    param_publish_float(&sound.big_zarn_detection_param, detection(sound.since_big_zarn, 40.0f));
}

} // namespace

bool sound_init(SoundState& sound) {
    sound = SoundState{};
    sound.zarn_limit = 1.0f;
    sound.peak_all_time = 1;
    param_feedback(&sound.volume_param, "Sound Volume");
    param_feedback(&sound.speed_param, "Sound Speed");
    param_feedback(&sound.accel_param, "Sound Acceleration");
    param_feedback(&sound.zarn_limit_param, "Zarn Limit");
    param_feedback(&sound.zarn_power_param, "Zarn Power");
    param_feedback(&sound.zarn_detection_param, "Zarn Detection");
    param_feedback(&sound.big_zarn_detection_param, "Big Zarn Detection");
    param_int(&sound.big_zarn_speed_limit_param, "Big Zarn Speed Limit");
    param_set_int_range(&sound.big_zarn_speed_limit_param, 10, 0, 100, 1);
    param_int(&sound.big_zarn_factor_param, "Big Zarn Factor");
    param_set_int_range(&sound.big_zarn_factor_param, 10, 0, 100, 1);

    if (!param_group_init(&sound.param_group, "Sound", 11)) {
        return false;
    }
    Param* const entries[11] = {&sound.big_zarn_speed_limit_param,
                                &sound.big_zarn_factor_param,
                                nullptr,
                                &sound.volume_param,
                                &sound.accel_param,
                                &sound.speed_param,
                                nullptr,
                                &sound.zarn_limit_param,
                                &sound.zarn_power_param,
                                &sound.zarn_detection_param,
                                &sound.big_zarn_detection_param};
    std::memcpy(sound.param_group.entries, entries, sizeof entries);
    return true;
}

void sound_release(SoundState& sound) {
    param_group_free(&sound.param_group);
}

void sound_analyse(const SampleFrame& frame, SoundState& sound) {
    // Only every other sample of the first channel, and only positive values.
    int32_t peak = 0;
    for (int32_t i = 0; i < kSampleWindow; i += 2) {
        if (frame.samples[0][i] > peak) {
            peak = frame.samples[0][i];
        }
    }
    if (peak > sound.peak_all_time) {
        sound.peak_all_time = peak;
    }
    sound.volume = static_cast<float>(peak) / static_cast<float>(sound.peak_all_time);
    std::memcpy(sound.last_samples, frame.samples, sizeof sound.last_samples);

    const float s = sound.speed > 1.0f ? 1.0f : sound.speed;
    const float old_accel = sound.accel;
    sound.accel = speed_factor(s) * sound.volume * 0.95f;
    if (sound.accel < 0.0f) {
        sound.accel = 0.0f;
    }
    float speed = ((std::fabs(sound.accel - old_accel) * 0.5f + s) * 0.5f * 0.99f + 3.0f * s) * 0.25f;
    if (speed < 0.0f) {
        speed = 0.0f;
    }
    if (speed > 1.0f) {
        speed = 1.0f;
    }
    sound.speed = speed;

    sound.since_zarn = count_frame(sound.since_zarn);
    sound.since_big_zarn = count_frame(sound.since_big_zarn);
    // Wraps from the largest value to the smallest, a multiple of 64 like
    // 2^31 itself, so windows keep closing every 64th frame.
    sound.window_tick = static_cast<int32_t>(static_cast<uint32_t>(sound.window_tick) + 1u);

    const float big_speed_limit = static_cast<float>(sound.big_zarn_speed_limit_param.value.i) / 100.0f;
    if (sound.speed > big_speed_limit && sound.accel > sound.big_zarn_limit && sound.since_big_zarn > 100) {
        sound.since_big_zarn = 0;
    }
    if (sound.accel > sound.zarn_limit) {
        ++sound.zarns_in_window;
        sound.since_zarn = 0;
        sound.zarn_power = sound.accel - sound.zarn_limit;
    }
    if (sound.accel > sound.window_peak) {
        sound.window_peak = sound.accel;
    }
    // Clamped after the test: a limit raised above 1 at a window end is used
    // once, unclamped, by the next frame.
    if (sound.zarn_limit > 1.0f) {
        sound.zarn_limit = 1.0f;
    }
    if (sound.window_tick % 64 == 0) {
        close_window(sound);
    }
    publish(sound);
}

} // namespace zarn
