/*
 * Turns the text of command-line options into checked values and ends in usage_fail for text it
 * does not accept. The public parsers share local helpers: all_digits screens the characters,
 * parse_whole converts them, and parse_decimal_seconds reads decimals as whole seconds plus
 * nanoseconds, without floating point. Code after a usage_fail dereferences optionals or has no
 * return, so it relies on usage_fail not returning. The parsers share no state and can run in any
 * order; check_window_options comes after them, since it compares values already parsed.
 */
#include "common/options.hpp"

#include "common/command_error.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <limits>
#include <vector>

namespace zarn::cli {
namespace {

// Longest time accepted anywhere: far beyond any song, small enough that
// time x sample rate x fps never overflows 128-bit arithmetic.
constexpr int64_t max_seconds = 10'000'000;

// Gives nothing for empty text, stray characters, a negative number or one beyond int64_t.
// from_chars accepts a minus sign, so "-0" passes here as 0; callers that allow digits only run
// all_digits first.
std::optional<int64_t> parse_whole(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Refuses empty text as well as signs and spaces. It does not bound the length: overflow is left
// to parse_whole.
bool all_digits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !text.empty();
}

std::string quote(std::string_view text) {
    return quote_name(std::string(text));
}

struct SecondsField {
    int64_t seconds = 0;
    Nanoseconds fraction = 0;
};

// "SS.fff", "SS" or ".fff", with at most 9 decimals kept (further ones are
// below a nanosecond). Whole seconds too many for int64 read as too large.
std::optional<SecondsField> parse_decimal_seconds(std::string_view text) {
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // The whole part may be missing only with decimals behind it: ".5" and "5." pass, "." and
    // empty text do not.
    const bool whole_ok = all_digits(whole) || (whole.empty() && all_digits(fraction));
    if (!whole_ok || (!fraction.empty() && !all_digits(fraction))) {
        return std::nullopt;
    }
    SecondsField field;
    field.seconds = whole.empty() ? 0 : parse_whole(whole).value_or(max_seconds + 1);
    Nanoseconds unit = nanoseconds_per_second / 10;
    // The first decimal is worth 100,000,000 ns and the next a tenth of that, so "25" adds
    // 200,000,000 and 50,000,000. After nine digits the integer division brings unit to 0 and the
    // loop ends.
    for (size_t i = 0; i < fraction.size() && unit > 0; ++i, unit /= 10) {
        field.fraction += (fraction[i] - '0') * unit;
    }
    return field;
}

// A whole number from 1 to most; what names it in the message.
int32_t parse_count(std::string_view text, std::string_view option, std::string_view what, int32_t most) {
    const std::optional<int64_t> count = all_digits(text) ? parse_whole(text) : std::nullopt;
    if (!count || *count < 1 || *count > most) {
        usage_fail(std::string(option) + " " + quote(text) + ": " + std::string(what) +
                   " must be a whole number from 1 to " + std::to_string(most));
    }
    return static_cast<int32_t>(*count);
}

} // namespace

FrameSize parse_size(std::string_view text) {
    const size_t x = text.find_first_of("xX");
    const std::string bad = "--size " + quote(text) + ": expected WIDTHxHEIGHT such as 1280x720";
    // Splitting at the first x leaves a second one in the height, where all_digits refuses it, as
    // in "10x20x30".
    if (x == std::string_view::npos || !all_digits(text.substr(0, x)) || !all_digits(text.substr(x + 1))) {
        usage_fail(bad);
    }
    const std::optional<int64_t> width = parse_whole(text.substr(0, x));
    const std::optional<int64_t> height = parse_whole(text.substr(x + 1));
    // The sides are checked before the product, so the multiplication only sees values within
    // ZARN_MAX_SIDE. Both parts are known to be digits here, so an empty optional can only mean
    // overflow, hence the message about size.
    if (!width || !height || *width > ZARN_MAX_SIDE || *height > ZARN_MAX_SIDE ||
        *width * *height > ZARN_MAX_PIXELS) {
        usage_fail("--size " + quote(text) + " is too large: a frame has at most " +
                   std::to_string(ZARN_MAX_SIDE) + " pixels a side and " + std::to_string(ZARN_MAX_PIXELS) +
                   " in all (8192x4320)");
    }
    if (*width < 1 || *height < 1) {
        usage_fail("--size " + quote(text) + ": the size must be at least 1x1");
    }
    return FrameSize{static_cast<int32_t>(*width), static_cast<int32_t>(*height)};
}

int32_t parse_fps(std::string_view text) {
    return parse_count(text, "--fps", "the frame rate", ZARN_MAX_FPS);
}

uint32_t parse_seed(std::string_view text) {
    const std::optional<int64_t> seed = all_digits(text) ? parse_whole(text) : std::nullopt;
    // Without this bound the cast would wrap: 4294967296 would become seed 0.
    if (!seed || *seed > std::numeric_limits<uint32_t>::max()) {
        usage_fail("--seed " + quote(text) + ": the seed must be a whole number from 0 to 4294967295");
    }
    return static_cast<uint32_t>(*seed);
}

std::string threads_help() {
    return "Threads drawing the frames, 1 to " + std::to_string(ZARN_MAX_THREADS) + " (default: every core)";
}

int32_t parse_threads(std::string_view text) {
    return parse_count(text, "--threads", "the number of threads", ZARN_MAX_THREADS);
}

// Splits the text at its colons, checks the shape of the fields, then folds them in base 60.
// "1:02:03.5" gives 1, 02 and 03.5; leading goes to 1, then 62; whole is 62 * 60 + 3 = 3723, and
// the result is 3,723,500,000,000 ns. The limit keeps the result near 10^16 at most, well inside
// int64_t.
Nanoseconds parse_seconds(std::string_view text, std::string_view option) {
    const std::string named = std::string(option) + " " + quote(text);
    const std::string bad =
        named + ": expected seconds such as 12.5, or M:SS or H:MM:SS such as 1:05 or 1:02:03.5";
    std::vector<std::string_view> fields;
    for (size_t from = 0;;) {
        const size_t colon = text.find(':', from);
        fields.push_back(text.substr(from, colon == std::string_view::npos ? colon : colon - from));
        if (colon == std::string_view::npos) {
            break;
        }
        from = colon + 1;
    }
    const std::optional<SecondsField> seconds = parse_decimal_seconds(fields.back());
    // The first of several fields may have more than two digits, so "90:00" is 5400 seconds.
    if (fields.size() > 3 || !seconds || (fields.size() > 1 && !all_digits(fields.front()))) {
        usage_fail(bad);
    }
    // After a colon, minutes and seconds take two digits below 60, as a clock
    // shows them: "1:5" is a slip for 1:05 or 1:50, not either.
    const auto clock_field = [](std::string_view field) {
        return field.size() == 2 && all_digits(field) && parse_whole(field).value_or(60) < 60;
    };
    // The decimals are cut off first, since the two-digit rule is for the whole seconds. "1:.5"
    // fails here because nothing stands before the point.
    if (fields.size() > 1 && !clock_field(fields.back().substr(0, fields.back().find('.')))) {
        usage_fail(bad);
    }
    if (fields.size() == 3 && !clock_field(fields[1])) {
        usage_fail(bad);
    }
    // Each field before the seconds counts sixty of the next. Sums saturate
    // just above the limit, so absurd values read as too large.
    constexpr int64_t beyond = max_seconds + 1;
    int64_t leading = 0;
    for (size_t i = 0; i + 1 < fields.size(); ++i) {
        // Only the first field can be huge, and it is added to zero; a middle field is already
        // below 60. So the sum cannot overflow before min caps it.
        leading = std::min(leading * 60 + parse_whole(fields[i]).value_or(beyond), beyond);
    }
    const int64_t whole = std::min(leading * 60, beyond) + std::min(seconds->seconds, beyond);
    if (whole > max_seconds) {
        usage_fail(named + " is too large");
    }
    return whole * nanoseconds_per_second + seconds->fraction;
}

// The time handed to parse_seconds holds no colon: "1:30" means 1 second and 30 presses, not 90
// seconds. In "1:30:2" the count would be "30:2", which is not all digits and is refused. Without
// a colon, presses keeps its default of 1.
ForceModeRequest parse_force_mode(std::string_view text) {
    // SECONDS[:N]: the time is plain seconds here, so the colon always
    // introduces the number of presses.
    const size_t colon = text.find(':');
    ForceModeRequest request;
    if (colon != std::string_view::npos) {
        const std::string_view count = text.substr(colon + 1);
        const std::optional<int64_t> presses = all_digits(count) ? parse_whole(count) : std::nullopt;
        if (!presses || *presses < 1 || *presses > 1000) {
            usage_fail("--force-mode " + quote(text) + ": expected SECONDS[:N] with N from 1 to 1000");
        }
        request.presses = static_cast<int32_t>(*presses);
    }
    request.at = parse_seconds(text.substr(0, colon), "--force-mode");
    return request;
}

Quality parse_quality(std::string_view text) {
    if (text == "draft") {
        return Quality::draft;
    }
    if (text == "normal") {
        return Quality::normal;
    }
    if (text == "high") {
        return Quality::high;
    }
    usage_fail("--quality " + quote(text) + ": expected draft, normal or high");
}

int32_t parse_crf(std::string_view text) {
    const std::optional<int64_t> crf = all_digits(text) ? parse_whole(text) : std::nullopt;
    if (!crf || *crf > 63) {
        usage_fail("--crf " + quote(text) +
                   ": expected a whole number from 0 to 63 (lower is better and larger)");
    }
    return static_cast<int32_t>(*crf);
}

// Strips an optional k, K or M, reads the rest as a decimal and scales it with integers. "1.5M"
// gives whole 1 and a fraction of 500,000,000, so the rate is 1,000,000 + 500,000,000 * 1,000,000
// / 10^9 = 1,500,000. Parts of a bit are cut off. A lowercase m is no suffix and makes the number
// unreadable.
int64_t parse_bit_rate(std::string_view text, std::string_view option, int64_t least, int64_t most) {
    const std::string named = std::string(option) + " " + quote(text);
    int64_t unit = 1;
    std::string_view number = text;
    if (!number.empty() && (number.back() == 'k' || number.back() == 'K')) {
        unit = 1000;
        number.remove_suffix(1);
    } else if (!number.empty() && number.back() == 'M') {
        unit = 1'000'000;
        number.remove_suffix(1);
    }
    const std::optional<SecondsField> value = parse_decimal_seconds(number);
    // Picks the larger unit that divides the rate evenly: 4,000,000 is 4M, 2,500,000 is 2500k, and
    // 1,500 stays 1500.
    const auto rate_text = [](int64_t rate) {
        if (rate % 1'000'000 == 0) {
            return std::to_string(rate / 1'000'000) + "M";
        }
        return rate % 1000 == 0 ? std::to_string(rate / 1000) + "k" : std::to_string(rate);
    };
    const std::string range = "from " + rate_text(least) + " to " + rate_text(most);
    if (!value) {
        usage_fail(named + ": expected bits a second such as 2500k or 4M, " + range);
    }
    // A decimal number, read as seconds are: nine decimals, far finer than a bit.
    const int64_t whole = std::min(value->seconds, most + 1);
    const int64_t rate = whole * unit + value->fraction * unit / nanoseconds_per_second;
    if (whole > most || rate < least || rate > most) {
        usage_fail(named + ": the rate must be " + range);
    }
    return rate;
}

// Empty text selects the default, which is no preroll for an exact look. With "all" the length
// stays 0 and the flag alone carries the choice.
Preroll parse_preroll(std::string_view text, const LookChoice& look) {
    if (text.empty()) {
        return Preroll{false, look.exact() ? 0 : default_preroll};
    }
    if (text == "all") {
        return Preroll{true, 0};
    }
    return Preroll{false, parse_seconds(text, "--preroll")};
}

ScreenshotRequest parse_screenshot(const std::vector<std::string>& words) {
    if (words.size() != 2) {
        usage_fail("--screenshot-at takes two words: SECONDS FILE.png");
    }
    const std::string& path = words[1];
    // Lowercased below so that "shot.PNG" passes. A file named just ".png" has no extension by the
    // rules of std::filesystem and is refused.
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".png") {
        usage_fail("--screenshot-at " + quote(words[0]) + " " + quote(path) +
                   ": the picture is saved as PNG, so its name must end in .png");
    }
    return ScreenshotRequest{parse_seconds(words[0], "--screenshot-at"), path};
}

void check_window_options(const WindowOptions& options) {
    if (options.exit_after && *options.exit_after == 0) {
        usage_fail("--exit-after must be more than 0");
    }
    // Equal times are allowed, and without --exit-after there is nothing to compare.
    if (options.exit_after && options.screenshot && options.screenshot->at > *options.exit_after) {
        usage_fail("--screenshot-at comes after --exit-after: the picture would never be taken");
    }
}

} // namespace zarn::cli
