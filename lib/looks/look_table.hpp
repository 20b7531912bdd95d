// The named looks: how each one brings the music to the engine and exposes
// the picture it shows. `exact` leaves both untouched.
#pragma once

#include <cstdint>

namespace zarn {

struct LookSettings {
    const char* name;
    const char* summary; // one line, for lists
    bool adjusts;        // false for exact: the engine hears and shows as it is

    // What the engine hears: the music brought to a steady level.
    float hearing_target = 0;    // RMS the music is brought to, full scale 1
    float hearing_most_gain = 0; // the most the music is raised
    float hearing_release = 0;   // share a frame by which the level follows the music down

    // How the picture is exposed: wanted mean luma in silence, at -40 dBFS
    // and at -10 dBFS and above, in between along the decibels.
    float luma_silence = 0;
    float luma_quiet = 0;
    float luma_loud = 0;
    float highlight = 0; // the luma the 70th percentile may reach: no white-outs
    float rise = 0;      // the most the exposure rises a frame, as a ratio
    float fall = 0;      // the most it falls a frame, as a ratio (below 1)
    float flash = 0;     // the share of the engine's beat flash kept
    // The beat: an onset's frame raised by up to beat_emphasis (a share) in
    // what the engine hears, so that the engine's beats land on the music's,
    // and the brightness shown swinging by up to beat_pulse (a share, either
    // way) about the exposure, up on the onset and dying away by beat_decay
    // a frame.
    float beat_emphasis = 0;
    float beat_pulse = 0;
    float beat_decay = 0;
    // The picture shown dropping by up to beat_bump (a share of its height)
    // on an onset, springing back by bump_decay a frame.
    float beat_bump = 0;
    float bump_decay = 0;
    // Where the highlights start to roll off toward white instead of
    // clipping (base/tone_curve.hpp), a channel value; 0: no roll-off.
    uint32_t tone_knee = 0;

    // The glow added around what the picture shows (0: none), in 1/256 of
    // the light it is gathered from, and how wide it spreads, in grid cells.
    uint32_t glow = 0;
    int32_t glow_radius = 0;

    // The particle system's settings while the look is on. Its bursts come
    // with the engine's beats; on a large frame they are larger, and the
    // engine's default capacity of 512 cuts them short. So the look lends
    // particles for each 720 rows of the frame (at least the engine's 512),
    // all of them in loud music and down to a sixth as it grows quiet, and
    // lifetimes that let a burst fade within seconds: no rain of sparks over
    // the whole picture.
    int32_t particles = 0;      // "Max Number of Particules", for 720 rows in loud music
    int32_t largest_bombs = 0;  // "Fireworks Largest Bombs"
    int32_t smallest_bombs = 0; // "Fireworks Smallest Bombs"
};

inline constexpr LookSettings kLooks[] = {
    // Adjusting nothing, it needs none of the settings.
    {
        .name = "exact",
        .summary = "the engine's own picture, byte for byte: nothing adjusted",
        .adjusts = false,
    },
    {
        .name = "balanced",
        .summary = "follows the music: lit while it plays, kept from blowing out, calm in silence",
        .adjusts = true,
        .hearing_target = 0.25f,
        .hearing_most_gain = 16.0f,
        .hearing_release = 0.01f,
        .luma_silence = 1.0f,
        .luma_quiet = 50.0f,
        .luma_loud = 120.0f,
        .highlight = 190.0f,
        .rise = 1.05f,
        .fall = 0.85f,
        .flash = 0.6f,
        .beat_emphasis = 0.8f,
        .beat_pulse = 0.15f,
        .beat_decay = 0.75f,
        .beat_bump = 0.03f,
        .bump_decay = 0.7f,
        .tone_knee = 192,
        .glow = 256,
        .glow_radius = 3,
        .particles = 4096,
        .largest_bombs = 99,
        .smallest_bombs = 93,
    },
    {
        .name = "calm",
        .summary = "softer and slower: dimmer light, gentle beats, slow changes",
        .adjusts = true,
        .hearing_target = 0.2f,
        .hearing_most_gain = 8.0f,
        .hearing_release = 0.005f,
        .luma_silence = 1.0f,
        .luma_quiet = 45.0f,
        .luma_loud = 95.0f,
        .highlight = 190.0f,
        .rise = 1.015f,
        .fall = 0.9f,
        .flash = 0.3f,
        .beat_emphasis = 0.5f,
        .beat_pulse = 0.08f,
        .beat_decay = 0.8f,
        .beat_bump = 0.015f,
        .bump_decay = 0.8f,
        .tone_knee = 176,
        .glow = 256,
        .glow_radius = 4,
        .particles = 1024,
        .largest_bombs = 99,
        .smallest_bombs = 88,
    },
    {
        .name = "lively",
        .summary = "brighter and quicker: strong beats, fast changes",
        .adjusts = true,
        .hearing_target = 0.3f,
        .hearing_most_gain = 24.0f,
        .hearing_release = 0.02f,
        .luma_silence = 2.0f,
        .luma_quiet = 75.0f,
        .luma_loud = 150.0f,
        .highlight = 225.0f,
        .rise = 1.05f,
        .fall = 0.8f,
        .flash = 1.0f,
        .beat_emphasis = 1.0f,
        .beat_pulse = 0.2f,
        .beat_decay = 0.7f,
        .beat_bump = 0.04f,
        .bump_decay = 0.65f,
        .tone_knee = 200,
        .glow = 320,
        .glow_radius = 3,
        .particles = 2048,
        .largest_bombs = 99,
        .smallest_bombs = 92,
    },
};

inline constexpr int32_t kLookCount = static_cast<int32_t>(sizeof(kLooks) / sizeof(kLooks[0]));

// The look the faces of the command, the element and the page start with.
inline constexpr const char* kDefaultLook = "balanced";

// The look of that name, or null.
const LookSettings* look_find(const char* name);

} // namespace zarn
