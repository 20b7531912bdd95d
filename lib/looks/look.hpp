// A look around one engine: what the engine hears before each frame, and the
// settings and exposure of the frame it shows. The engine's own frames, and so
// its picture's feedback, are never touched; `exact` does nothing at all.
//
// A look lends each frame a few settings of its own (a FrameLook, which the
// engine's update uses in place of the published parameters) and writes no
// parameter, so that reading one at any time shows what the person set, or
// what the engine itself made of it (it picks a new kind of burst now and
// then). The flash pass's brightness and intensity it scales from the
// person's values, always; the particle system's capacity, lifetimes and kind
// of burst it chooses itself, but only where the person left the parameter as
// the engine made it: a parameter the person set is theirs, and no look
// overrides it.
#pragma once

#include "base/params.hpp"
#include "base/types.hpp"
#include "engine/engine.hpp"
#include "engine/update.hpp"
#include "looks/beat_bump.hpp"
#include "looks/beat_pulse.hpp"
#include "looks/exposure.hpp"
#include "looks/glow.hpp"
#include "looks/hearing.hpp"
#include "looks/look_table.hpp"
#include "looks/luma_samples.hpp"
#include "looks/onset.hpp"

#include <array>
#include <cstdint>

namespace zarn {

// The engine's parameters whose values a look lends a frame in its own, in
// this order: the two the look scales, then those it chooses outright.
enum class LentParam : int32_t { Brightness, Intensity, Particles, LargestBombs, SmallestBombs, FxMode };
inline constexpr std::size_t kLentParamCount = 6;

// Which of the parameters a look lends values for the person set (through
// the C API's zarn_param_set: the command's --set and look files, and every
// host's properties and options end there), even to the value the engine
// starts with: that too is a choice. The marks are the engine's settings, not the
// look's: whoever holds the engine keeps them across looks and resizes.
struct PersonSettings {
    std::array<bool, kLentParamCount> set{};
};

// The particles a look lends a frame height rows high in music of this
// loudness (RMS, full scale 1): its own for each 720 rows in loud music, a
// sixth of them in quiet music, never fewer than the engine's 512 nor more
// than its array holds.
int32_t look_particles(const LookSettings& settings, float loudness, int32_t height);

// Marks param as the person's, if it is one of engine's a look lends values for.
void person_settings_mark(PersonSettings& person, const EngineState* engine, const Param* param);

struct Look {
    const LookSettings* settings = &kLooks[0];
    EngineState* engine = nullptr; // the engine it is set on, not owned
    Hearing hearing;
    Onset onset;
    BeatBump bump;
    Exposure exposure;
    Glow glow;
    OutputFinish glow_finish; // the glow's part of the look's finish
    ToneCurve tone;           // the highlights' roll-off, when the look has one
    Untoned untoned{};        // what the lumas shown through it stood for
    LumaSamples samples;      // the frame as shown, taken as the pass writes it
    // The parameters it lends values for, read only, in the order of LentParam.
    std::array<const Param*, kLentParamCount> params{};
    const Param* factor = nullptr; // the flash pass's beat flash, read only
    FrameLook lent{};              // what it lends the frame being drawn
    float level = 1.0f;            // what the pass multiplied the last frame by
    float pulse = 1.0f;            // the beat's share of it
    uint32_t black = 0;            // what was taken off the last frame after the pass
    bool drawn = false;            // the engine has drawn a frame under a look
};

enum class LookSet : int32_t { done, unknown, out_of_memory };

// Sets the look of that name on engine. Before the engine's first frame, and
// for exact, it starts afresh: the next frame is its first. On a running
// engine a look that follows another takes over its hearing, exposure and
// glow and moves to its own at its own pace; one that follows exact starts
// from exact's picture (no adjustment, no glow). For a name no look has, or
// without the memory of a glow, the look stays as it was.
LookSet look_set(Look& look, EngineState* engine, const char* name);

// Before a frame: the music the engine will hear, and the settings it draws
// with, the person's where the person set them. Returns what to hand the
// engine's update for the frame (kept in look until the next call), or null
// when the look lends nothing (exact): the engine draws from its parameters.
const FrameLook* look_before_frame(Look& look, SampleFrame& frame, const PersonSettings& person);

// After the frame: the frame as shown measured (from the samples the
// engine's last pass gave the look).
void look_after_frame(Look& look);

} // namespace zarn
