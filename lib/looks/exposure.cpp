#include "looks/exposure.hpp"

#include "effects/flash/flash.hpp"
#include "looks/hearing.hpp"
#include "looks/plain_log.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zarn {

namespace {

// The quick loudness follower, a frame: up, down.
constexpr float kLoudnessAttack = 0.3f;
constexpr float kLoudnessRelease = 0.08f;
// Once the music stops, the follower lets go of it quickly, reaching silence
// in half a second instead of two: the picture dims with it, and the
// engine's motion in silence no longer shows lit while it falls.
constexpr float kSilenceRelease = 0.3f;
// The exposure's bounds, as levels of the pass. The least is low enough to
// dim the engine's picture in silence to a step or two of luma: the engine
// goes on moving without music, and only a near-black picture keeps that
// from showing.
constexpr float kLeastLevel = 0.02f;
constexpr float kMostLevel = 16.0f;
// The glow's least share short of none, and the room the exposure must have
// before a grown glow shrinks.
constexpr float kLeastGlow = 0.05f;
constexpr float kGlowRoom = 0.8f;
// The share of the picture's lift off black (its 5th percentile) that the
// black point takes away, the share of the way it moves a frame, and the most
// it takes, as a share of the picture's mean.
constexpr float kFloorShare = 0.6f;
constexpr float kFloorFollow = 0.05f;
constexpr float kMostFloor = 0.35f;
// A picture shown darker than kDarkShown (mean luma) brightens by kDarkRise
// times the look's rise a frame, so that music after silence lights it
// within half a second rather than one and a half. Rising from so low, the
// picture's light changes by far less than a flash's tenth of full light in
// a frame; the flash counts of tracks with silences stayed as they were.
constexpr float kDarkShown = 50.0f;
constexpr float kDarkRise = 1.2f;
// While the strobe guard holds, the brightest of its windows is kept under
// this share of full light: the picture's swings, however wide, then never
// change a window's light by the tenth that makes a flash. Dimming the
// picture to black instead left music dark for seconds after each strobe.
constexpr float kSafeLight = 0.06f;
// The brightest share of the measured pixels that may reach the highlight,
// and the darkest share that marks the picture's floor.
constexpr uint32_t kHighShare = 30;
constexpr uint32_t kLowShare = 5;
// The brightest share that may be shown at kWhiteLuma or above: with the
// highlights rolled off, the exposure may lift the top of the picture far
// past what the engine draws before it turns white, but not for more than a
// sliver of the screen. A fiftieth held loud pictures as dim as quiet ones;
// a twentieth blew out more than a fiftieth of the pixels of some songs.
constexpr uint32_t kTopShare = 3;

// The mean luma the look wants for music of this RMS: silence below -60 dBFS,
// quiet at -40, loud from -10, in between rising with the square of the way
// along the decibels. Loud music often shows a bright shape on black that
// the exposure cannot lift further without blowing it out: a target that
// rises slowly from quiet keeps loud passages brighter than the middling
// ones all the same, so the picture still follows the music's loudness.
float wanted_luma(const LookSettings& look, float rms) {
    if (rms < kSilenceRms) {
        return look.luma_silence;
    }
    const float decibels = 6.0206f * log2_plain(rms); // 20 log10(rms)
    if (decibels <= -40.0f) {
        const float t = (decibels + 60.0f) / 20.0f;
        return look.luma_silence + (look.luma_quiet - look.luma_silence) * (t > 0.0f ? t : 0.0f);
    }
    if (decibels >= -10.0f) {
        return look.luma_loud;
    }
    const float way = (decibels + 40.0f) / 30.0f;
    return look.luma_quiet + (look.luma_loud - look.luma_quiet) * (way * way);
}

float clamp(float value, float low, float high) {
    return value < low ? low : (value > high ? high : value);
}

uint32_t glow_gain(const Exposure& exposure, const LookSettings& look) {
    return static_cast<uint32_t>(static_cast<float>(look.glow) * exposure.glow);
}

// One step of the glow up toward limit; from none, or less than the least,
// it starts at the least.
float glow_up(float glow, float rise, float limit) {
    const float up = glow < kLeastGlow ? kLeastGlow : glow * rise;
    return up < limit ? up : limit;
}

// The glow grows while the exposure cannot reach the light it wants (the
// picture too sparse, or its highlights already at the look's limit) and
// shrinks once the exposure has room to spare; in silence it fades out.
// It moves by the exposure's own ratios, so it never flashes either.
void adjust_glow(Exposure& exposure, const LookSettings& look, float wanted, float most) {
    if (exposure.loudness < kSilenceRms) {
        exposure.glow = exposure.glow * look.fall > kLeastGlow ? exposure.glow * look.fall : 0.0f;
    } else if (wanted > most) {
        exposure.glow = glow_up(exposure.glow, look.rise, kMostGlow);
    } else if (wanted < most * kGlowRoom && exposure.glow > 1.0f) {
        exposure.glow = exposure.glow * look.fall > 1.0f ? exposure.glow * look.fall : 1.0f;
    } else if (exposure.glow < 1.0f) {
        exposure.glow = glow_up(exposure.glow, look.rise, 1.0f);
    }
}

// The share-th percentile of the count measured: the least luma at or below
// which share per cent of them lie.
uint32_t percentile(const uint32_t* histogram, uint32_t count, uint32_t share) {
    uint32_t seen = 0;
    for (uint32_t luma = 0; luma < 256; ++luma) {
        seen += histogram[luma];
        if (100u * seen >= share * count) {
            return luma;
        }
    }
    return 255;
}

// The black point glides toward its target (slowly: the exposure's stretch
// must keep up with it, or the picture would dip), and never takes off more
// than about a third of the picture's mean, so that the contrast of a fill
// grows by at most a half and its dither and banding never become the
// picture. Deeper black points made the engine's swings strobe.
float next_floor(const Exposure& exposure) {
    const float most = kMostFloor * exposure.mean;
    // Only a flat picture, whose darkest part lies over half way up to its
    // mean, needs the stretch: one with shadows keeps them as they are.
    const float lift = exposure.mean > 1.0f ? exposure.low / exposure.mean : 0.0f;
    const float flatness = clamp(2.0f * lift - 1.0f, 0.0f, 1.0f);
    const float target = std::min(kFloorShare * exposure.low * flatness, most);
    const float floor = exposure.floor + (target - exposure.floor) * kFloorFollow;
    return clamp(floor, 0.0f, most);
}

// The black point in channel steps of the frame shown, for a pass that
// brightens by brightness / 100 before the beat flash.
uint32_t black_steps(float floor, float brightness) {
    const float steps = floor * brightness / 100.0f;
    return steps < 255.0f ? static_cast<uint32_t>(steps) : 255u;
}

// The level that keeps the brightest window of the last two frames shown
// under kSafeLight, if wanted is more. Light goes as the square of the level.
float held_level(const Exposure& exposure, float wanted) {
    if (exposure.guard.brightest == 0) {
        return wanted;
    }
    const auto ratio =
        static_cast<float>(std::sqrt(static_cast<double>(kSafeLight * static_cast<float>(kFullLight)) /
                                     static_cast<double>(exposure.guard.brightest)));
    const float safe = clamp(exposure.level * ratio, kLeastLevel, kMostLevel);
    return wanted < safe ? wanted : safe;
}

// Dark is judged also by the picture the exposure alone gives, what is above
// the black point at the exposure's level, without the beat flash riding on
// it: on kicks after a silence the flashes lift the mean shown above
// kDarkShown while the picture between them stays dark, and calm, whose own
// rise is slow, then took seven seconds to light it.
bool shown_dark(const Exposure& exposure) {
    const float unflashed = exposure.level * (exposure.mean - exposure.floor);
    return exposure.shown < kDarkShown || unflashed < kDarkShown;
}

} // namespace

float pass_level(float factor, float intensity, float brightness) {
    const float level = flash_level(factor, intensity, brightness);
    return flash_copies(level) ? 1.0f : static_cast<float>(flash_multiplier(level)) / 256.0f;
}

FlashSetting exposure_plan(Exposure& exposure, const LookSettings& look, float rms, float user_brightness,
                           float user_intensity, float factor) {
    const float release = rms < kSilenceRms ? kSilenceRelease : kLoudnessRelease;
    const float follow = rms > exposure.loudness ? kLoudnessAttack : release;
    exposure.loudness += (rms - exposure.loudness) * follow;
    float intensity = user_intensity * look.flash;
    if (!exposure.measured) {
        return FlashSetting{user_brightness * exposure.level, intensity, glow_gain(exposure, look), 0};
    }
    // The exposure stretches what is above the black point.
    exposure.floor = next_floor(exposure);
    const float mean = exposure.mean - exposure.floor > 1.0f ? exposure.mean - exposure.floor : 1.0f;
    const float high = exposure.high - exposure.floor > 1.0f ? exposure.high - exposure.floor : 1.0f;
    const float top_shown = exposure.top > exposure.high ? exposure.top : exposure.high;
    const float top = top_shown - exposure.floor > 1.0f ? top_shown - exposure.floor : 1.0f;
    const float white = exposure.white;
    const float ceiling = std::min(look.highlight / high, white / top);
    float wanted = wanted_luma(look, exposure.loudness) / mean;
    adjust_glow(exposure, look, wanted, ceiling < kMostLevel ? ceiling : kMostLevel);
    wanted = clamp(wanted < ceiling ? wanted : ceiling, kLeastLevel, kMostLevel);
    if (strobe_guard_holds(exposure.guard)) {
        // Held below the light of a flash, and no beat flash on top.
        wanted = held_level(exposure, wanted);
        intensity = 0.0f;
    }
    const float rise = shown_dark(exposure) ? look.rise * kDarkRise : look.rise;
    exposure.level = clamp(wanted, exposure.level * look.fall, exposure.level * rise);

    // The beat flash rides on the exposure but may not push the picture past
    // the highlight: the flash gives way, down to none for a picture already
    // past it (the exposure still on its way down). The black point is taken
    // off after the pass, flash and all, so it leaves the flash no more room
    // than its own steps.
    const float brightness = user_brightness * exposure.level;
    const uint32_t black = black_steps(exposure.floor, brightness);
    const float most_pass =
        std::min((look.highlight + static_cast<float>(black)) / (exposure.high > 1.0f ? exposure.high : 1.0f),
                 (white + static_cast<float>(black)) / (top_shown > 1.0f ? top_shown : 1.0f));
    const float room = most_pass * 100.0f - brightness;
    if (factor > 0.0f && factor * intensity > room) {
        intensity = room > 0.0f ? room / factor : 0.0f;
    }
    return FlashSetting{brightness, intensity, glow_gain(exposure, look), black};
}

Untoned untoned_lumas(const ToneCurve& curve) {
    Untoned untoned{};
    for (uint32_t luma = 0; luma < untoned.size(); ++luma) {
        untoned[luma] = static_cast<uint16_t>(tone_inverse(luma, curve));
    }
    return untoned;
}

void exposure_measure(Exposure& exposure, const LumaSamples& samples, float level, uint32_t black,
                      const Untoned* untoned) {
    uint32_t histogram[256] = {};
    uint64_t sum = 0;
    CellLight cells;
    // The column of cells each sampled column lies in: x where 4 x / width is that column.
    uint8_t cell_column[kMostSampleSide];
    for (int32_t column = 0, x = samples.first_x; column < samples.columns; ++column, x += samples.step_x) {
        cell_column[column] = static_cast<uint8_t>(kLightCellSide * x / samples.width);
    }
    for (int32_t row = 0; row < samples.rows; ++row) {
        const int32_t y = samples.first_y + row * samples.step_y;
        const int32_t cell_row = kLightCellSide * (kLightCellSide * y / samples.height);
        const uint8_t* luma = samples.luma.get() + static_cast<std::size_t>(row) * kMostSampleSide;
        for (int32_t column = 0; column < samples.columns; ++column) {
            const uint32_t value = luma[column];
            histogram[value] += 1;
            sum += value;
            const auto cell = static_cast<std::size_t>(cell_row + cell_column[column]);
            cells.sum[cell] += value * value;
            cells.count[cell] += 1;
        }
    }
    const auto count = static_cast<uint32_t>(samples.rows * samples.columns);
    if (count == 0) {
        return;
    }
    const float divisor = level > 0.01f ? level : 0.01f;
    const auto before_curve = [&](uint32_t luma) { return untoned != nullptr ? (*untoned)[luma] : luma; };
    const auto before_pass = [&](uint32_t luma) {
        return (static_cast<float>(before_curve(luma)) + static_cast<float>(black)) / divisor;
    };
    uint64_t untoned_sum = 0;
    for (uint32_t luma = 0; luma < 256; ++luma) {
        untoned_sum += uint64_t{histogram[luma]} * before_curve(luma);
    }
    exposure.shown = static_cast<float>(static_cast<double>(sum) / count);
    exposure.mean =
        (static_cast<float>(static_cast<double>(untoned_sum) / count) + static_cast<float>(black)) / divisor;
    exposure.high = before_pass(percentile(histogram, count, 100u - kHighShare));
    exposure.top = before_pass(percentile(histogram, count, 100u - kTopShare));
    exposure.white = static_cast<float>(before_curve(kWhiteLuma));
    exposure.low = before_pass(percentile(histogram, count, kLowShare));
    exposure.measured = true;
    strobe_guard_add(exposure.guard, cells);
}

} // namespace zarn
