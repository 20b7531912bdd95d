#include "looks/exposure.hpp"

#include "looks/hearing.hpp"

#include <cmath>
#include <cstddef>

namespace zarn {

namespace {

// The quick loudness follower, a frame: up, down.
constexpr float kLoudnessAttack = 0.3f;
constexpr float kLoudnessRelease = 0.08f;
// The exposure's bounds, as levels of the pass.
constexpr float kLeastLevel = 0.15f;
constexpr float kMostLevel = 16.0f;
// The glow's least share short of none, and the room the exposure must have
// before a grown glow shrinks.
constexpr float kLeastGlow = 0.05f;
constexpr float kGlowRoom = 0.8f;
// Every kGrid-th pixel of every kGrid-th row is measured.
constexpr int32_t kGrid = 8;
// The brightest share of the measured pixels that may reach the highlight.
constexpr uint32_t kHighShare = 30;

// log2(x) for x > 0 in plain arithmetic: the exponent, exactly, and a cubic
// for the mantissa (within 0.01). No library logarithm, so every machine and
// the browser build agree to the last bit.
float log2_plain(float x) {
    int exponent = 0;
    const float mantissa = std::frexp(x, &exponent); // 0.5 <= mantissa < 1
    const float t = 2.0f * mantissa - 1.0f;          // log2(1 + t), 0 <= t < 1
    const float cubic = t * (1.4425449f + t * (-0.7181452f + t * 0.2750707f));
    return static_cast<float>(exponent - 1) + cubic;
}

// The mean luma the look wants for music of this RMS: silence below -60 dBFS,
// quiet at -40, loud from -10, in between along the decibels.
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
    return look.luma_quiet + (look.luma_loud - look.luma_quiet) * ((decibels + 40.0f) / 30.0f);
}

float clamp(float value, float low, float high) {
    return value < low ? low : (value > high ? high : value);
}

uint32_t glow_gain(const Exposure& exposure, const LookSettings& look) {
    return static_cast<uint32_t>(static_cast<float>(look.glow) * exposure.glow);
}

// The glow grows while the exposure cannot reach the light it wants (the
// picture too sparse, or its highlights already at the look's limit) and
// shrinks once the exposure has room to spare; in silence it fades out.
// It moves by the exposure's own ratios, so it never flashes either.
void adjust_glow(Exposure& exposure, const LookSettings& look, float wanted, float most) {
    if (exposure.loudness < kSilenceRms) {
        exposure.glow = exposure.glow * look.fall > kLeastGlow ? exposure.glow * look.fall : 0.0f;
    } else if (wanted > most) {
        exposure.glow = exposure.glow > kLeastGlow ? exposure.glow * look.rise : kLeastGlow;
        exposure.glow = exposure.glow < kMostGlow ? exposure.glow : kMostGlow;
    } else if (wanted < most * kGlowRoom && exposure.glow > 1.0f) {
        exposure.glow = exposure.glow * look.fall > 1.0f ? exposure.glow * look.fall : 1.0f;
    } else if (exposure.glow < 1.0f) {
        exposure.glow = exposure.glow > kLeastGlow ? exposure.glow * look.rise : kLeastGlow;
        exposure.glow = exposure.glow < 1.0f ? exposure.glow : 1.0f;
    }
}

} // namespace

float pass_level(float factor, float intensity, float brightness) {
    const float level = (factor * intensity + brightness) / 100.0f;
    if (level > 0.98f && level < 1.02f) {
        return 1.0f; // the pass copies
    }
    const float scaled = level * 256.0f;
    if (!(scaled > 0.0f)) {
        return 0.0f;
    }
    return std::floor(scaled < 65536.0f ? scaled : 65536.0f) / 256.0f;
}

FlashSetting exposure_plan(Exposure& exposure, const LookSettings& look, float rms, float user_brightness,
                           float user_intensity, float factor) {
    const float follow = rms > exposure.loudness ? kLoudnessAttack : kLoudnessRelease;
    exposure.loudness += (rms - exposure.loudness) * follow;
    float intensity = user_intensity * look.flash;
    if (!exposure.measured) {
        return FlashSetting{user_brightness * exposure.level, intensity, glow_gain(exposure, look)};
    }
    const float mean = exposure.mean > 1.0f ? exposure.mean : 1.0f;
    const float high = exposure.high > 1.0f ? exposure.high : 1.0f;
    const float ceiling = look.highlight / high;
    float wanted = wanted_luma(look, exposure.loudness) / mean;
    adjust_glow(exposure, look, wanted, ceiling < kMostLevel ? ceiling : kMostLevel);
    wanted = clamp(wanted < ceiling ? wanted : ceiling, kLeastLevel, kMostLevel);
    if (strobe_guard_holds(exposure.guard)) {
        // Down as fast as the look allows, and no beat flash on top.
        wanted = exposure.level * look.fall > kLeastLevel ? exposure.level * look.fall : kLeastLevel;
        intensity = 0.0f;
    }
    exposure.level = clamp(wanted, exposure.level * look.fall, exposure.level * look.rise);

    // The beat flash rides on the exposure but may not push the picture past
    // the highlight: the flash gives way, down to none for a picture already
    // past it (the exposure still on its way down).
    const float brightness = user_brightness * exposure.level;
    const float room = ceiling * 100.0f - brightness;
    if (factor > 0.0f && factor * intensity > room) {
        intensity = room > 0.0f ? room / factor : 0.0f;
    }
    return FlashSetting{brightness, intensity, glow_gain(exposure, look)};
}

void exposure_measure(Exposure& exposure, const Pixel32* frame, int32_t width, int32_t height, float level) {
    uint32_t histogram[256] = {};
    uint32_t count = 0;
    uint64_t sum = 0;
    QuarterLight quarters;
    // Pixel x lies in the right half where 2 x / width is 1: from x = ceil(width / 2).
    const int32_t right = (width + 1) / 2;
    for (int32_t y = (height - 1) % kGrid / 2; y < height; y += kGrid) {
        const Pixel32* row = frame + static_cast<std::ptrdiff_t>(y) * width;
        const auto row_quarter = static_cast<std::size_t>(2 * (2 * y / height));
        for (int32_t x = (width - 1) % kGrid / 2; x < width; x += kGrid) {
            const Pixel32 pixel = row[x];
            // 0.2126 R + 0.7152 G + 0.0722 B in 1/10000, truncated to a whole luma.
            const uint32_t luma =
                (2126u * ((pixel >> 16) & 0xFFu) + 7152u * ((pixel >> 8) & 0xFFu) + 722u * (pixel & 0xFFu)) /
                10000u;
            histogram[luma] += 1;
            sum += luma;
            count += 1;
            const std::size_t quarter = row_quarter + (x >= right ? 1u : 0u);
            quarters.sum[quarter] += luma * luma;
            quarters.count[quarter] += 1;
        }
    }
    uint32_t seen = 0;
    uint32_t high = 255;
    for (uint32_t luma = 0; luma < 256; ++luma) {
        seen += histogram[luma];
        if (100u * seen >= (100u - kHighShare) * count) {
            high = luma;
            break;
        }
    }
    const float divisor = level > 0.01f ? level : 0.01f;
    exposure.mean = static_cast<float>(static_cast<double>(sum) / count) / divisor;
    exposure.high = static_cast<float>(high) / divisor;
    exposure.measured = true;
    strobe_guard_add(exposure.guard, quarters);
}

} // namespace zarn
