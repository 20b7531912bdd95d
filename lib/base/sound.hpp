// Sound analysis: volume, acceleration, speed and the detection of zarns
// (loud beats) and big zarns, with limits that adapt every 64 frames.
#pragma once

#include "base/params.hpp"
#include "base/types.hpp"

#include <cstdint>

namespace zarn {

struct SoundState {
    int32_t since_zarn;
    float zarn_power;
    int32_t since_big_zarn;
    float volume;
    int16_t last_samples[2][kSampleWindow];
    float zarn_limit;
    float big_zarn_limit;
    float accel;
    float speed;
    int32_t peak_all_time;
    int32_t zarns_in_window;
    float window_peak;
    int32_t window_tick;
    Param volume_param;
    Param speed_param;
    Param accel_param;
    Param zarn_limit_param;
    Param zarn_power_param;
    Param zarn_detection_param;
    Param big_zarn_detection_param;
    Param big_zarn_speed_limit_param;
    Param big_zarn_factor_param;
    ParamGroup param_group;
};

// Gives the state its initial values, its nine parameters and the "Sound"
// group. Returns false when the group's entries cannot be allocated.
bool sound_init(SoundState& sound);
void sound_release(SoundState& sound);

// Analyses one frame; called once per frame, first thing in the update.
void sound_analyse(const SampleFrame& frame, SoundState& sound);

} // namespace zarn
