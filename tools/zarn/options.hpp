// The options of `zarn render` and `zarn demo`, and the parsers that turn
// their text into values. Every parser refuses bad text with a usage error
// that names the option.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::cli {

// Times are kept as whole nanoseconds so that sample and frame positions
// computed from them are exact (no binary rounding of "0.1 s").
using Nanoseconds = int64_t;
constexpr Nanoseconds nanoseconds_per_second = 1'000'000'000;

struct FrameSize {
    int32_t width = 1280;
    int32_t height = 720;
};

enum class Quality { draft, normal, high };

// --force-mode SECONDS[:N]: N presses of the host's force-mode button before
// the frame at round(SECONDS x fps).
struct ForceModeRequest {
    Nanoseconds at = 0;
    int32_t presses = 1;
};

constexpr uint32_t default_seed = 1;
constexpr int32_t default_fps = 30;
constexpr int32_t max_fps = 240;

struct RenderOptions {
    std::string input; // empty for the demo track
    std::string output;
    FrameSize size;
    int32_t fps = default_fps;
    uint32_t seed = default_seed;
    Nanoseconds start = 0;
    std::optional<Nanoseconds> duration;
    std::optional<Nanoseconds> still_at; // --at, for .png stills
    std::vector<std::string> settings;   // --set GROUP/NAME=VALUE, applied in order
    std::vector<ForceModeRequest> force_modes;
    Quality quality = Quality::normal;
    bool quiet = false;
};

FrameSize parse_size(std::string_view text);
int32_t parse_fps(std::string_view text);
uint32_t parse_seed(std::string_view text);
// Seconds as "12", "12.5", "1:30" or "1:02:03.25"; option names the option in messages.
Nanoseconds parse_seconds(std::string_view text, std::string_view option);
ForceModeRequest parse_force_mode(std::string_view text);
Quality parse_quality(std::string_view text);

} // namespace zarn::cli
