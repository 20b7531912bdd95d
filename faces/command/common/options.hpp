// The options of `zarn render`, `zarn demo`, `zarn play` and `zarn live`, and
// the parsers that turn their text into values. Every parser refuses bad text with a usage error
// that names the option.
#pragma once

#include "common/look_choice.hpp"

#include <zarn/zarn.h>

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
    int32_t width = ZARN_DEFAULT_WIDTH;
    int32_t height = ZARN_DEFAULT_HEIGHT;
};

enum class Quality { draft, normal, high };

// --force-mode SECONDS[:N]: N presses of the host's force-mode button before
// the frame at round(SECONDS x fps).
struct ForceModeRequest {
    Nanoseconds at = 0;
    int32_t presses = 1;
};

constexpr uint32_t default_seed = ZARN_DEFAULT_SEED;
// --preroll with any look but exact: long enough for a look to settle on the
// music, and for the engine to leave the opening it draws from black, the
// same for every song, before the first frame shown.
constexpr Nanoseconds default_preroll = ZARN_DEFAULT_PREROLL_SECONDS * nanoseconds_per_second;
// The most a render from the audio's start hears before its first frame: the
// samples of that warm start are kept until the first frame takes them again
// (a FIFO cannot be read twice), so their memory is bounded here rather than
// by the length of the audio.
constexpr Nanoseconds longest_warm_start = ZARN_LONGEST_WARM_START_SECONDS * nanoseconds_per_second;
constexpr int32_t default_fps = ZARN_DEFAULT_FPS;
// The help of --threads, which render, demo, play and live share.
std::string threads_help();

// --preroll SECONDS|all: how much of the audio before --start the engine
// hears first, its frames discarded, so that a clip starts as the engine
// would have drawn it in the middle of the whole render. Without --start,
// how much of the audio's beginning it hears unseen before drawing the
// render from that beginning (all: the default length).
struct Preroll {
    bool all = false;       // from the audio's start
    Nanoseconds length = 0; // otherwise this much before --start; 0 for none
};

// --codec, --crf, --bitrate and --audio-bitrate: the encoders' controls for
// a video, each unset unless given. What a codec and a container allow is
// checked where the encoders are known (output/video_codecs).
struct EncoderChoice {
    std::string codec;                     // h264, hevc, vp9 or av1; empty for the container's own
    std::optional<int32_t> crf;            // constant quality: lower is better and larger
    std::optional<int64_t> bit_rate;       // of the video, in bits a second
    std::optional<int64_t> audio_bit_rate; // of the sound, in bits a second
};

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
    EncoderChoice encoder;
    bool sound = true; // a video carries the sound it was drawn from (--no-sound: pictures alone)
    bool quiet = false;
    std::optional<int32_t> threads; // empty: every core
    LookChoice look;
    Preroll preroll;
};

// --screenshot-at SECONDS FILE.png: the frame shown after SECONDS of sound.
struct ScreenshotRequest {
    Nanoseconds at = 0;
    std::string path;
};

// `zarn play` and `zarn live`: a window drawn from the sound being heard.
struct WindowOptions {
    std::string input;  // play: the file
    std::string device; // live: --device, empty for the monitor of the default output
    FrameSize size;     // of the window
    bool fullscreen = false;
    uint32_t seed = default_seed;
    std::optional<int32_t> fps; // empty: the display's refresh rate (vsync)
    std::optional<ScreenshotRequest> screenshot;
    std::optional<Nanoseconds> exit_after; // seconds of sound, then quit
    std::optional<int32_t> threads;        // empty: every core
    std::string sound_log;                 // --sound-log FILE.csv or "-", empty for none
    LookChoice look;
    Nanoseconds preroll =
        0; // play: how much of the file's beginning the engine hears before the window opens
};

FrameSize parse_size(std::string_view text);
int32_t parse_fps(std::string_view text);
uint32_t parse_seed(std::string_view text);
int32_t parse_threads(std::string_view text);
// Seconds as "12", "12.5", "1:30" or "1:02:03.25": after a colon, minutes and
// seconds take two digits below 60. option names the option in messages.
Nanoseconds parse_seconds(std::string_view text, std::string_view option);
ForceModeRequest parse_force_mode(std::string_view text);
Quality parse_quality(std::string_view text);
// --crf: a whole number from 0 to 63, the widest scale of any encoder.
int32_t parse_crf(std::string_view text);
// Bits a second as "800000", "2500k", "1.5M" (k and M are 1000 and 1000000),
// from least to most; option names the option in messages.
int64_t parse_bit_rate(std::string_view text, std::string_view option, int64_t least, int64_t most);
// "all" or seconds; a default of none for the exact look (its renders are the
// engine's own frames, clips included), else default_preroll.
Preroll parse_preroll(std::string_view text, const LookChoice& look);
// The two words of --screenshot-at; the file must be a .png.
ScreenshotRequest parse_screenshot(const std::vector<std::string>& words);
// Refuses a screenshot that --exit-after would never let happen.
void check_window_options(const WindowOptions& options);

} // namespace zarn::cli
