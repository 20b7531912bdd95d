/*
 * Checks the parsers that turn command-line words into times, sizes, numbers, rates and requests,
 * and the check that the window options agree with each other. Accepted text is compared with
 * exact integers, times being whole nanoseconds. Refused text goes through expect_usage_error,
 * which runs one call and looks for the usage status and a telling part of the message. Many cases
 * sit right at or just past a limit, so a moved range or a reworded error shows up here.
 */
#include "common/options.hpp"

#include "common/command_error.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zarn::cli {
namespace {

// An exception of another type is not caught here and fails the test through GoogleTest.
// ADD_FAILURE only records the failure, so a loop over bad texts still goes on to its next text.
void expect_usage_error(const std::function<void()>& parse, const std::string& part) {
    try {
        parse();
        ADD_FAILURE() << "accepted; expected an error with " << part;
    } catch (const CommandError& error) {
        EXPECT_EQ(error.status(), ExitStatus::usage);
        EXPECT_NE(std::string(error.what()).find(part), std::string::npos) << error.what();
    }
}

TEST(ParseSeconds, ReadsSecondsMinutesAndHoursExactly) {
    struct Case {
        const char* text;
        Nanoseconds expected;
    };
    // Digits below a nanosecond are cut off, not rounded: 1.9 ns gives 1. The leading field has no
    // limit of 60, so 125:00 is 125 * 60 = 7500 s, and 1:02:03.25 is 3600 + 120 + 3.25 = 3723.25
    // s.
    for (const Case c :
         {Case{"0", 0}, Case{"12", 12'000'000'000}, Case{"0.1", 100'000'000}, Case{".5", 500'000'000},
          Case{"2.", 2'000'000'000}, Case{"1:30", 90'000'000'000}, Case{"1:02:03.25", 3'723'250'000'000},
          Case{"0.0000000019", 1}, Case{"0:00.000001", 1000}, Case{"1:05", 65'000'000'000},
          Case{"0:59.5", 59'500'000'000}, Case{"125:00", 7'500'000'000'000},
          Case{"2:00:00", 7'200'000'000'000}, Case{"1:59:59.999", 7'199'999'000'000},
          Case{"100", 100'000'000'000}}) {
        EXPECT_EQ(parse_seconds(c.text, "--start"), c.expected) << c.text;
    }
}

TEST(ParseSeconds, RefusesWhatIsNotATime) {
    for (const char* text :
         {"", "-1", "1e3", "abc", "1:2:3:4", "1.2.3", ":30", "1:", "0x10", " 1", "nan", "."}) {
        expect_usage_error([text] { parse_seconds(text, "--start"); }, "--start");
    }
    // After a colon, minutes and seconds take two digits below 60: "1:5" might mean 1:05 or 1:50.
    for (const char* text : {"1:5", "1:5.5", "1:005", "1:60", "1:99", "1:2:03", "1:002:03", "1:60:00",
                             "1:02:3", "1:02:60", "1:.5", "1:0a"}) {
        expect_usage_error([text] { parse_seconds(text, "--duration"); },
                           "--duration '" + std::string(text) +
                               "': expected seconds such as 12.5, or M:SS or "
                               "H:MM:SS such as 1:05 or 1:02:03.5");
    }
    // This text is well formed, so the refusal has to speak of its size and not of the expected
    // format.
    expect_usage_error([] { parse_seconds("10000001", "--at"); }, "too large");
}

TEST(ParseSize, ReadsWidthByHeightAndRefusesTheRest) {
    const FrameSize size = parse_size("1280x720");
    EXPECT_EQ(size.width, 1280);
    EXPECT_EQ(size.height, 720);
    EXPECT_EQ(parse_size("3X5").height, 5);
    for (const char* text : {"", "1280", "x720", "1280x", "12 80x720", "-1x5", "1.5x2", "1280x720x3"}) {
        expect_usage_error([text] { parse_size(text); }, "expected WIDTHxHEIGHT");
    }
    // Zero has the right form, unlike the negative width above, so it gets the message about the
    // range instead.
    expect_usage_error([] { parse_size("0x720"); }, "at least 1x1");
    // 2147483648 is 2^31, one more than a signed 32-bit integer can hold.
    expect_usage_error([] { parse_size("2147483648x1"); }, "too large");
}

TEST(ParseForceMode, ReadsSecondsAndOptionalPresses) {
    const ForceModeRequest once = parse_force_mode("2.5");
    EXPECT_EQ(once.at, 2'500'000'000);
    EXPECT_EQ(once.presses, 1);
    // The colon splits off the number of presses and does not mean M:SS: 10:3 is three presses at
    // 10 s. That is why 1:2:3 is refused below rather than read as a time with a count.
    const ForceModeRequest thrice = parse_force_mode("10:3");
    EXPECT_EQ(thrice.at, 10'000'000'000);
    EXPECT_EQ(thrice.presses, 3);
    for (const char* text : {"1:0", "1:", "1:x", "1:2:3", "1:1001"}) {
        expect_usage_error([text] { parse_force_mode(text); }, "N from 1 to 1000");
    }
    // The count is valid here, so the error comes from the seconds and must still name the option.
    expect_usage_error([] { parse_force_mode("soon:2"); }, "--force-mode");
}

TEST(ParseNumbers, FpsSeedAndQualityHaveTheirRanges) {
    EXPECT_EQ(parse_fps("1"), 1);
    EXPECT_EQ(parse_fps("1000"), ZARN_MAX_FPS);
    for (const char* text : {"0", "1001", "29.97", "-5", "thirty"}) {
        expect_usage_error([text] { parse_fps(text); }, "from 1 to 1000");
    }
    // 4294967295 is 2^32 - 1, the largest unsigned 32-bit value; the next number must be refused,
    // not wrapped to 0.
    EXPECT_EQ(parse_seed("4294967295"), 4294967295u);
    expect_usage_error([] { parse_seed("4294967296"); }, "--seed");
    EXPECT_EQ(parse_threads("1"), 1);
    EXPECT_EQ(parse_threads("64"), 64);
    // 4294967297 is 2^32 + 1. Narrowed to 32 bits before the range check it would become 1 and
    // pass, so the check has to see the full number.
    for (const char* text : {"0", "65", "-2", "1.5", "", "all", "4294967297"}) {
        expect_usage_error([text] { parse_threads(text); }, "from 1 to 64");
    }
    EXPECT_EQ(parse_crf("0"), 0);
    EXPECT_EQ(parse_crf("63"), 63);
    for (const char* text : {"64", "-1", "20.5", "", "best"}) {
        expect_usage_error([text] { parse_crf(text); },
                           "--crf '" + std::string(text) + "': expected a whole number from 0 to 63");
    }
    EXPECT_EQ(parse_quality("draft"), Quality::draft);
    EXPECT_EQ(parse_quality("high"), Quality::high);
    expect_usage_error([] { parse_quality("best"); }, "draft, normal or high");
}

TEST(ParseBitRate, ReadsBitsKilobitsAndMegabitsWithinTheRange) {
    struct Case {
        const char* text;
        int64_t expected;
    };
    // Both ends of the range are accepted: 0.5k is exactly 500 and 4M exactly 4'000'000. The k may
    // be in either case.
    for (const Case c :
         {Case{"800000", 800'000}, Case{"2500k", 2'500'000}, Case{"2500K", 2'500'000}, Case{"4M", 4'000'000},
          Case{"1.5M", 1'500'000}, Case{"0.5k", 500}, Case{"96k", 96'000}}) {
        EXPECT_EQ(parse_bit_rate(c.text, "--bitrate", 500, 4'000'000), c.expected) << c.text;
    }
    // Only a capital M means mega, so 4m is a format error although 2500K is fine.
    for (const char* text : {"", "k", "4m", "4 M", "-1k", "4G", "1e6", "fast"}) {
        expect_usage_error([text] { parse_bit_rate(text, "--bitrate", 500, 4'000'000); },
                           "expected bits a second such as 2500k or 4M, from 500 to 4M");
    }
    // These are well formed, so the message gives the range passed in, written with suffixes. The
    // last one overflows 64 bits and must be reported as out of range too.
    for (const char* text : {"499", "4000001", "4.1M", "99999999999999999999M"}) {
        expect_usage_error([text] { parse_bit_rate(text, "--audio-bitrate", 16'000, 512'000); },
                           "the rate must be from 16k to 512k");
    }
}

TEST(ParseScreenshot, TakesSecondsAndAPngName) {
    // The ending is matched without regard to case, and the path is kept as typed. The dot is
    // required, so a bare "png" is refused below.
    const ScreenshotRequest shot = parse_screenshot({"1.5", "shots/a.PNG"});
    EXPECT_EQ(shot.at, 1'500'000'000);
    EXPECT_EQ(shot.path, "shots/a.PNG");
    expect_usage_error([] { parse_screenshot({"1", "a.jpg"}); }, "must end in .png");
    expect_usage_error([] { parse_screenshot({"1", "png"}); }, "must end in .png");
    expect_usage_error([] { parse_screenshot({"soon", "a.png"}); }, "--screenshot-at 'soon'");
    expect_usage_error([] { parse_screenshot({"1"}); }, "two words");
}

TEST(CheckWindowOptions, RefusesAScreenshotAfterTheExitAndAnExitAtZero) {
    WindowOptions options;
    options.exit_after = 2'000'000'000;
    options.screenshot = ScreenshotRequest{2'000'000'000, "a.png"};
    check_window_options(options); // at the very end is still taken
    // One nanosecond past the exit is enough to be refused.
    options.screenshot->at = 2'000'000'001;
    expect_usage_error([&options] { check_window_options(options); }, "would never be taken");
    // With the screenshot gone, the zero exit time is the only thing left to refuse, so the
    // message must come from that check.
    options.screenshot.reset();
    options.exit_after = 0;
    expect_usage_error([&options] { check_window_options(options); }, "--exit-after must be more than 0");
}

} // namespace
} // namespace zarn::cli
