/*
 * Turns the text of command-line options into checked values. The number parsers first test the
 * characters with all_digits, then convert with parse_whole and apply their own range; the helpers
 * report bad text as an empty optional, which the public parsers turn into a usage error quoting
 * that text. Times pass through parse_seconds, which adds up the colon fields and leaves the last
 * one to parse_decimal_seconds. The code after each usage_fail relies on that call not returning.
 */
#include "options.hpp"

#include "command_error.hpp"

#include <charconv>
#include <limits>

namespace zarn::cli {
namespace {

// Longest time accepted anywhere: far beyond any song, small enough that
// time x sample rate x fps never overflows 128-bit arithmetic.
constexpr int64_t max_seconds = 10'000'000;

// from_chars takes a minus sign, so "-0" would come back as 0; callers therefore check all_digits
// first. Digits too many for int64_t give nullopt.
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

// Empty text is refused, but length is not limited, so parse_whole can still fail on text that
// passes here.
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

// "SS.fff" with at most 9 decimals kept (further ones are below a nanosecond).
std::optional<Nanoseconds> parse_decimal_seconds(std::string_view text) {
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // ".5" counts as zero seconds and a half, while "." and empty text are refused. "12." passes
    // this check and the next one.
    if (!all_digits(whole) && !(whole.empty() && all_digits(fraction))) {
        return std::nullopt;
    }
    if (dot != std::string_view::npos && !fraction.empty() && !all_digits(fraction)) {
        return std::nullopt;
    }
    const std::optional<int64_t> seconds = whole.empty() ? std::optional<int64_t>(0) : parse_whole(whole);
    // Checked before the multiplication below: 10,000,000 seconds is 10^16 nanoseconds, well
    // inside int64_t.
    if (!seconds || *seconds > max_seconds) {
        return std::nullopt;
    }
    Nanoseconds nanoseconds = 0;
    Nanoseconds unit = nanoseconds_per_second / 10;
    // ".25" adds 2 x 100,000,000 and 5 x 10,000,000. After nine digits unit reaches 0, so the rest
    // is cut off, not rounded.
    for (size_t i = 0; i < fraction.size() && unit > 0; ++i, unit /= 10) {
        nanoseconds += (fraction[i] - '0') * unit;
    }
    return *seconds * nanoseconds_per_second + nanoseconds;
}

} // namespace

FrameSize parse_size(std::string_view text) {
    const size_t x = text.find_first_of("xX");
    const std::string bad = "--size " + quote(text) + ": expected WIDTHxHEIGHT such as 1280x720";
    // Only the first x splits the text, so "1280x720x2" leaves "720x2" on the right and is refused
    // here.
    if (x == std::string_view::npos || !all_digits(text.substr(0, x)) || !all_digits(text.substr(x + 1))) {
        usage_fail(bad);
    }
    const std::optional<int64_t> width = parse_whole(text.substr(0, x));
    const std::optional<int64_t> height = parse_whole(text.substr(x + 1));
    constexpr int64_t largest = std::numeric_limits<int32_t>::max();
    // Both sides are known to be digits, so an empty optional can only mean overflow. The limit
    // keeps the casts below lossless.
    if (!width || !height || *width > largest || *height > largest) {
        usage_fail("--size " + quote(text) + " is too large");
    }
    if (*width < 1 || *height < 1) {
        usage_fail("--size " + quote(text) + ": the size must be at least 1x1");
    }
    return FrameSize{static_cast<int32_t>(*width), static_cast<int32_t>(*height)};
}

int32_t parse_fps(std::string_view text) {
    const std::optional<int64_t> fps = all_digits(text) ? parse_whole(text) : std::nullopt;
    if (!fps || *fps < 1 || *fps > max_fps) {
        usage_fail("--fps " + quote(text) + ": the frame rate must be a whole number from 1 to " +
                   std::to_string(max_fps));
    }
    return static_cast<int32_t>(*fps);
}

uint32_t parse_seed(std::string_view text) {
    const std::optional<int64_t> seed = all_digits(text) ? parse_whole(text) : std::nullopt;
    if (!seed || *seed > std::numeric_limits<uint32_t>::max()) {
        usage_fail("--seed " + quote(text) + ": the seed must be a whole number from 0 to 4294967295");
    }
    return static_cast<uint32_t>(*seed);
}

Nanoseconds parse_seconds(std::string_view text, std::string_view option) {
    // [[H:]M:]S[.fff]: each field before the seconds counts sixty of the next.
    Nanoseconds total = 0;
    std::string_view rest = text;
    bool ok = !text.empty();
    size_t colon = rest.find(':');
    int fields = 0;
    while (ok && colon != std::string_view::npos) {
        const std::optional<int64_t> field =
            all_digits(rest.substr(0, colon)) ? parse_whole(rest.substr(0, colon)) : std::nullopt;
        // A third colon raises fields to 3 and is refused. Fields need not stay below sixty:
        // "90:00" is 5400 seconds.
        ok = field.has_value() && *field <= max_seconds && ++fields <= 2;
        if (ok) {
            // In this loop total holds whole seconds, not nanoseconds: "1:02:03.25" gives 60, then
            // (60 + 2) x 60 = 3720, and the 3.25 is added after the loop.
            total = (total + *field) * 60;
            ok = total <= max_seconds;
            rest = rest.substr(colon + 1);
            colon = rest.find(':');
        }
    }
    const std::optional<Nanoseconds> seconds = ok ? parse_decimal_seconds(rest) : std::nullopt;
    if (!seconds) {
        usage_fail(std::string(option) + " " + quote(text) + ": expected seconds such as 12.5 or 1:30");
    }
    total = total * nanoseconds_per_second + *seconds;
    // Each part can be within the limit while the sum is not; "10000000.5" is also caught here.
    if (total > max_seconds * nanoseconds_per_second) {
        usage_fail(std::string(option) + " " + quote(text) + " is too large");
    }
    return total;
}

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
    // This part holds no colon, so "1:30" means 30 presses at one second, not ninety seconds.
    // Without a colon the whole text is the time and presses stays 1.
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

} // namespace zarn::cli
