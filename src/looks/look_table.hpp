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
    float hearing_target;    // RMS the music is brought to, full scale 1
    float hearing_most_gain; // the most the music is raised
    float hearing_release;   // share a frame by which the level follows the music down

    // How the picture is exposed: wanted mean luma in silence, at -40 dBFS
    // and at -10 dBFS and above, in between along the decibels.
    float luma_silence;
    float luma_quiet;
    float luma_loud;
    float highlight; // the luma the 70th percentile may reach: no white-outs
    float rise;      // the most the exposure rises a frame, as a ratio
    float fall;      // the most it falls a frame, as a ratio (below 1)
    float flash;     // the share of the engine's beat flash kept

    // The glow added around what the picture shows (0: none), in 1/256 of
    // the light it is gathered from, and how wide it spreads, in grid cells.
    uint32_t glow;
    int32_t glow_radius;

    // The particle system's settings while the look is on: more and longer
    // living sparks fill a large frame, whose bursts the engine's default
    // capacity of 512 cuts short.
    int32_t particles;      // "Max Number of Particules"
    int32_t largest_bombs;  // "Fireworks Largest Bombs"
    int32_t smallest_bombs; // "Fireworks Smallest Bombs"
};

inline constexpr LookSettings kLooks[] = {
    {"exact", "the engine's own picture, byte for byte: nothing adjusted", false, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0, 0, 0, 0, 0, 0},
    {"balanced", "follows the music: lit while it plays, kept from blowing out, calm in silence", true, 0.25f,
     16.0f, 0.01f, 1.0f, 50.0f, 140.0f, 220.0f, 1.05f, 0.85f, 0.6f, 256, 3, 4096, 100, 97},
    {"calm", "softer and slower: dimmer light, gentle beats, slow changes", true, 0.2f, 8.0f, 0.005f, 1.0f,
     45.0f, 95.0f, 190.0f, 1.015f, 0.9f, 0.3f, 256, 4, 2048, 99, 90},
    {"lively", "brighter and quicker: strong beats, fast changes", true, 0.3f, 24.0f, 0.02f, 2.0f, 75.0f,
     150.0f, 225.0f, 1.05f, 0.8f, 1.0f, 320, 3, 4096, 100, 97},
};

inline constexpr int32_t kLookCount = static_cast<int32_t>(sizeof(kLooks) / sizeof(kLooks[0]));

// The look the faces of the command, the element and the page start with.
inline constexpr const char* kDefaultLook = "balanced";

// The look of that name, or null.
const LookSettings* look_find(const char* name);

} // namespace zarn
