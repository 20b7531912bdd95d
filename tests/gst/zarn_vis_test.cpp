// zarnvis in pipelines and in a harness: the frames against the zarn command
// and against the C API under the same sample rule, the caps it agrees to and
// refuses, the stream's time through seeks, gaps and QoS, size and frame rate changes,
// properties and looks, second lives, instances side by side, playbin, and the
// README's lines.
// Engines of the C API start exact and zarnvis starts with the default look,
// so a test that compares the two without being about looks sets look=exact.
#include "gst_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string_view>
#include <thread>
#include <utility>

namespace zarn::gst_test {
namespace {

// Multiplies before it divides, so a time is rounded down once, from the frame number, and errors
// do not add up: at 30 fps frame 1 is at 33,333,333 ns and frame 3 at exactly 100,000,000. fps
// must not be 0.
constexpr GstClockTime frame_time(int64_t frame, int32_t fps) {
    return static_cast<GstClockTime>(frame) * GST_SECOND / static_cast<GstClockTime>(fps);
}

// These caps fix format, size and rate, so a filter or harness given them leaves the element a
// single outcome to agree to.
std::string video_caps(int32_t width, int32_t height, int32_t fps) {
    return "video/x-raw, format=BGRx, width=" + std::to_string(width) + ", height=" + std::to_string(height) +
           ", framerate=" + std::to_string(fps) + "/1";
}

// Takes a by value and appends to that copy, so the caller's vectors stay as they are and a result
// can be assigned back to the variable passed in.
template <typename T> std::vector<T> joined(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Both pieces must have the same rate and channel count: the interleaved samples are put end to
// end and the result takes its format from a.
Audio joined(const Audio& a, const Audio& b) {
    return Audio{a.rate, a.channels, joined(a.samples, b.samples)};
}

// ---------------------------------------------------------------------------
// The frames of `zarn render`

struct CommandCase {
    const char* name;
    int32_t rate, channels, width, height, fps;
    uint32_t seed;
    bool ogg;           // through Ogg Vorbis and decodebin instead of raw samples
    const char* format; // the samples zarnvis is handed
    const char* properties;
    const char* look; // set on both sides, or nullptr: each side's default
};

class SameFramesAsTheCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(SameFramesAsTheCommand, ByteForByte) {
    const CommandCase& c = GetParam();
    const std::filesystem::path folder = scratch_folder(std::string("command_") + c.name);
    const Audio audio = music(c.rate, c.channels, 2.3);
    write_raw_s16(audio, folder / "audio.raw");
    const std::string raw_source =
        "filesrc location=" + (folder / "audio.raw").string() +
        " ! rawaudioparse format=pcm pcm-format=s16le sample-rate=" + std::to_string(c.rate) +
        " num-channels=" + std::to_string(c.channels);
    std::filesystem::path input = folder / "audio.wav";
    std::string source = raw_source;
    if (c.ogg) {
        input = folder / "audio.ogg";
        ASSERT_EQ(run_pipeline(raw_source +
                               " ! audioconvert ! vorbisenc ! oggmux ! filesink location=" + input.string()),
                  "");
        source = "filesrc location=" + input.string() + " ! decodebin";
    } else {
        write_wav_s16(audio, input);
    }
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    // zarnvis starts from the engine's own opening, as the command does with --preroll 0.
    const std::string command = std::string(ZARN_COMMAND) + " render " + input.string() + " -o " +
                                (folder / "command.bgra").string() + " --size " + size + " --fps " +
                                std::to_string(c.fps) + " --seed " + std::to_string(c.seed) +
                                " --preroll 0 -q" +
                                (c.look != nullptr ? std::string(" --look ") + c.look : "");
    const std::string look = c.look != nullptr ? std::string("look=") + c.look : "";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_EQ(run_pipeline(source + " ! audioconvert ! audio/x-raw, format=" + c.format +
                           " ! zarnvis seed=" + std::to_string(c.seed) + " " + look + " " + c.properties +
                           " ! " + video_caps(c.width, c.height, c.fps) +
                           " ! filesink location=" + (folder / "element.bgrx").string()),
              "");

    const size_t frame_bytes = static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 4;
    const std::vector<Frame> expected = read_frames(folder / "command.bgra", frame_bytes);
    const std::vector<Frame> frames = read_frames(folder / "element.bgrx", frame_bytes);
    ASSERT_EQ(frames.size(), expected.size());
    ASSERT_GT(frames.size(), 10u);
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i] == expected[i]) << "frame " << i;
    }
    EXPECT_FALSE(is_black(frames.back()));
}

// 44100 / 30 and 22050 / 240 leave no remainder, 48000 / 7 and 44100 / 25... do:
// the floor of i x rate / fps is what both must take.
INSTANTIATE_TEST_SUITE_P(
    Cases, SameFramesAsTheCommand,
    testing::Values(
        CommandCase{"stereo_30fps", 44100, 2, 160, 120, 30, 5, false, "F32LE", "", ZARN_EXACT_LOOK},
        CommandCase{"mono_240fps_overlapping_windows", 22050, 1, 33, 17, 240, 9, false, "F32LE", "threads=1",
                    ZARN_EXACT_LOOK},
        CommandCase{"odd_rate_7fps_16_bit", 48000, 2, 64, 36, 7, 2, false, "S16LE", "threads=3",
                    ZARN_EXACT_LOOK},
        CommandCase{"ogg_vorbis_decodebin", 44100, 2, 64, 48, 25, 3, true, "F32LE", "", ZARN_EXACT_LOOK},
        // Both start with the default look.
        CommandCase{"default_look", 44100, 2, 160, 120, 30, 5, false, "F32LE", "threads=2", nullptr}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Caps

struct NegotiationCase {
    const char* name;
    // The caps the harness offers as the element's downstream; they may leave fields out or give
    // ranges.
    const char* downstream;
    // The values expected once the caps are fixed. The frame rate is a fraction because 30000/1001
    // is no whole number.
    int32_t width, height, fps_n, fps_d;
};

class Negotiation : public testing::TestWithParam<NegotiationCase> {};

// Pushes a little audio so that the element negotiates, then reads what it settled on from the
// harness's sink pad. 0.05 seconds are 2205 samples, so frame 0 has its 512 at whatever frame rate
// the case asks for.
TEST_P(Negotiation, TakesWhatDownstreamAsksNearestTo720p30) {
    const NegotiationCase& c = GetParam();
    const Audio audio = music(44100, 2, 0.05);
    VisHarness h(audio, c.downstream);
    ASSERT_EQ(h.push(audio, 0), GST_FLOW_OK);
    ASSERT_FALSE(h.pull_frames().empty());
    // This returns a reference that the test must give back. The structure read below belongs to
    // the caps, so the unref comes after the last field is read.
    GstCaps* caps = gst_pad_get_current_caps(h.harness()->sinkpad);
    ASSERT_NE(caps, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int width = 0, height = 0, fps_n = 0, fps_d = 0;
    EXPECT_STREQ(gst_structure_get_string(s, "format"), "BGRx");
    EXPECT_TRUE(gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height) &&
                gst_structure_get_fraction(s, "framerate", &fps_n, &fps_d));
    // Compared as one vector, so that a failure prints the four numbers side by side.
    EXPECT_EQ(std::vector<int>({width, height, fps_n, fps_d}),
              std::vector<int>({c.width, c.height, c.fps_n, c.fps_d}));
    gst_caps_unref(caps);
}

// A field left open becomes 1280, 720 or 30/1, and a range without that value gives its nearest
// end. In "ranges" the three wishes lie above the ranges, so the upper ends 200, 60 and 12 are
// taken. In "ranges_across_the_limits" the element's own limits cut the ranges first: widths 16384
// to 20000 leave just 16384, and the nearest rate to 30 is the lower end, 1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, Negotiation,
    testing::Values(
        NegotiationCase{"anything", "video/x-raw", 1280, 720, 30, 1},
        NegotiationCase{"ranges", "video/x-raw, width=[100,200], height=[50,60], framerate=[10/1,12/1]", 200,
                        60, 12, 1},
        NegotiationCase{"fixed", "video/x-raw, format=BGRx, width=321, height=99, framerate=30000/1001", 321,
                        99, 30000, 1001},
        NegotiationCase{"at_the_limits", "video/x-raw, format=BGRx, width=16384, height=1, framerate=1000/1",
                        16384, 1, 1000, 1},
        NegotiationCase{"ranges_across_the_limits",
                        "video/x-raw, width=[16384,20000], height=[1,2], framerate=[1000/1,5000/1]", 16384, 2,
                        1000, 1}),
    [](const testing::TestParamInfo<NegotiationCase>& info) { return std::string(info.param.name); });

// Asks the sink pad directly, without data or a running pipeline. The audio strings each depart
// from a readable format in one respect, in order the sample format, the channel count and the
// layout; the last string is not audio at all.
TEST(Caps, RefusesAudioItCannotRead) {
    GstElement* element = gst_element_factory_make("zarnvis", nullptr);
    ASSERT_NE(element, nullptr);
    GstPad* sink = gst_element_get_static_pad(element, "sink");
    for (const char* text : {"audio/x-raw, format=S32LE, layout=interleaved, rate=44100, channels=2",
                             "audio/x-raw, format=F32LE, layout=interleaved, rate=44100, channels=6",
                             "audio/x-raw, format=F32LE, layout=non-interleaved, rate=44100, channels=2",
                             "video/x-raw, format=BGRx, width=8, height=8, framerate=30/1"}) {
        GstCaps* caps = gst_caps_from_string(text);
        EXPECT_FALSE(gst_pad_query_accept_caps(sink, caps)) << text;
        gst_caps_unref(caps);
    }
    gst_object_unref(sink);
    gst_object_unref(element);
}

struct RefusalCase {
    const char* name;
    const char* downstream;
    GstFlowReturn flow;
    // The whole message is compared, so a change to the element's wording has to be made here as
    // well.
    const char* error;
};

class RefusedOutput : public testing::TestWithParam<RefusalCase> {};

// The bus is set before the push because the element posts its error while it handles the first
// buffers, and a message posted without a bus is dropped. The push must also return the failing
// flow, so that upstream stops.
TEST_P(RefusedOutput, IsAClearErrorOnTheBus) {
    const RefusalCase& c = GetParam();
    const Audio audio = music(44100, 2, 0.05);
    VisHarness h(audio, c.downstream);
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(h.element(), bus);
    EXPECT_EQ(h.push(audio, 0), c.flow);
    // Does not wait: it skips messages of other types and returns null if no error is queued. The
    // error must therefore have been posted by the time the push returned.
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    ASSERT_NE(message, nullptr);
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    EXPECT_STREQ(error->message, c.error);
    g_error_free(error);
    gst_message_unref(message);
    // The element holds a reference of its own to the bus. Taking the bus off here lets the unref
    // below release it before the harness is torn down.
    gst_element_set_bus(h.element(), nullptr);
    gst_object_unref(bus);
}

// Shared by the cases in which downstream's caps and the element's have nothing in common, whether
// because of the format, a side or the frame rate.
constexpr const char* kAcceptsNone = "zarnvis draws BGRx video of 1x1 to 16384x16384 pixels at up to 1000 "
                                     "frames a second; downstream accepts none";

// 16384x16384 respects the limit on each side but comes to 268,435,456 pixels, more than the
// 35,389,440 allowed. It therefore gets past the caps and is refused with a message that names the
// size, unlike the other cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOutput,
    testing::Values(RefusalCase{"no_bgrx", "video/x-raw, format=RGB", GST_FLOW_NOT_NEGOTIATED, kAcceptsNone},
                    RefusalCase{"a_side_beyond_the_limit",
                                "video/x-raw, format=BGRx, width=16385, height=10, framerate=30/1",
                                GST_FLOW_NOT_NEGOTIATED, kAcceptsNone},
                    RefusalCase{"too_many_pixels",
                                "video/x-raw, format=BGRx, width=16384, height=16384, framerate=30/1",
                                GST_FLOW_NOT_NEGOTIATED,
                                "zarnvis draws at most 35389440 pixels a frame (8192x4320), not 16384x16384"},
                    RefusalCase{"a_frame_rate_beyond_the_limit",
                                "video/x-raw, format=BGRx, width=32, height=24, framerate=1001/1",
                                GST_FLOW_NOT_NEGOTIATED, kAcceptsNone},
                    RefusalCase{"the_largest_frame_rate_caps_can_say",
                                "video/x-raw, format=BGRx, width=32, height=24, framerate=2147483647/1",
                                GST_FLOW_NOT_NEGOTIATED, kAcceptsNone}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The source pad's template says the limits of zarn.h, so that gst-inspect-1.0
// shows them and a pipeline beyond them fails to link; the pixels in all are
// beyond what caps can say (RefusedOutput refuses them).
TEST(Caps, TheSourceTemplateCarriesThePublishedLimits) {
    GstElement* element = gst_element_factory_make("zarnvis", nullptr);
    ASSERT_NE(element, nullptr);
    GstPad* src = gst_element_get_static_pad(element, "src");
    GstCaps* drawn = gst_pad_get_pad_template_caps(src);
    // The pairs sit on both sides of each limit. 999999/1000 is just under 1000 frames a second
    // and 1000001/1000 just over, so the rate has to be compared as a fraction: rounded to whole
    // numbers both would be 1000.
    const std::pair<const char*, bool> cases[] = {
        {"width=16384, height=1, framerate=1000/1", true},
        {"width=1, height=16384, framerate=1/1", true},
        {"width=8192, height=4320, framerate=999999/1000", true},
        {"width=16385, height=1, framerate=30/1", false},
        {"width=1, height=16385, framerate=30/1", false},
        {"width=64, height=48, framerate=1001/1", false},
        {"width=64, height=48, framerate=1000001/1000", false},
    };
    for (const auto& [fields, accepted] : cases) {
        GstCaps* caps = gst_caps_from_string((std::string("video/x-raw, format=BGRx, ") + fields).c_str());
        // The strings are fixed caps, so one intersects the template exactly when its values all
        // lie within the template's ranges.
        EXPECT_EQ(gst_caps_can_intersect(drawn, caps), accepted) << fields;
        gst_caps_unref(caps);
    }
    gst_caps_unref(drawn);
    gst_object_unref(src);
    gst_object_unref(element);
}

// ---------------------------------------------------------------------------
// The stream's time

TEST(StreamTime, FramesCarryTheStreamsTimeAndTheLastOnesComeAtTheEnd) {
    const Audio audio = music(44100, 2, 1.5);
    VisHarness h(audio, video_caps(48, 32, 30), "seed=4 look=exact");
    const GstClockTime start = 5 * GST_SECOND;
    // A frame begins every 1470 samples at 30 fps, and 777 does not divide that, so buffers end at
    // changing places within frames and windows. The stream starts at 5 seconds to show that the
    // times follow the buffers' stamps and do not begin at 0.
    ASSERT_EQ(h.push(audio, start, 777), GST_FLOW_OK);
    std::vector<GstClockTime> times;
    std::vector<Frame> frames = h.pull_frames(&times);
    h.push_eos();
    frames = joined(frames, h.pull_frames(&times));

    Reference reference(48, 32, 4);
    // Comparing the vectors checks the number of frames as well as their bytes. The reference
    // draws to the end of the piece because the element has been sent EOS.
    EXPECT_TRUE(frames == reference.draw(audio, 30, true));
    ASSERT_EQ(frames.size(), 45u); // ceil(1.5 s x 30)
    for (size_t i = 0; i < times.size(); ++i) {
        // The expected time is worked out from the frame number, so a time made by adding up a
        // rounded frame duration would drift away: 44 x 33,333,333 ns is 14 ns short of frame 44's
        // 1,466,666,666.
        EXPECT_EQ(times[i], start + frame_time(static_cast<int64_t>(i), 30)) << i;
    }
}

// Plays a second, flushes as a seek does, and goes on with other music at 20 seconds. The frames
// after the flush must be counted from the first new sample and stamped from 20 seconds.
TEST(StreamTime, AfterASeekOnlyTheNewSamplesCount) {
    const Audio before = music(44100, 2, 1.0);
    const Audio after = music(44100, 2, 2.0).slice(30000, 40000);
    VisHarness h(before, video_caps(40, 30, 25), "seed=8 look=exact");
    ASSERT_EQ(h.push(before, 0), GST_FLOW_OK);
    std::vector<Frame> frames = h.pull_frames();
    // The order is that of a flushing seek. The flush throws away the segment along with the data
    // under way, so a new segment has to follow before the next buffer.
    gst_harness_push_event(h.harness(), gst_event_new_flush_start());
    gst_harness_push_event(h.harness(), gst_event_new_flush_stop(TRUE));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    // Setting time as well as start makes stream time equal to the buffers' stamps after the seek.
    segment.start = segment.time = 20 * GST_SECOND;
    gst_harness_push_event(h.harness(), gst_event_new_segment(&segment));
    ASSERT_EQ(h.push(after, 20 * GST_SECOND), GST_FLOW_OK);
    std::vector<GstClockTime> times;
    frames = joined(frames, h.pull_frames(&times));

    // The picture goes on in the same engine; the samples left over from
    // before the seek are never drawn.
    Reference reference(40, 30, 8);
    // Both pieces are drawn by the one reference in the order they were pushed, because what an
    // engine draws depends on the frames before. Each call counts its frames from sample 0 of the
    // piece it is given.
    std::vector<Frame> expected = reference.draw(before, 25, false);
    expected = joined(expected, reference.draw(after, 25, false));
    EXPECT_TRUE(frames == expected);
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times[0], 20 * GST_SECOND);
}

// timestamp_gap leaves a hole between the stamps of two buffers and announces nothing, gap_event
// fills the same hole with a GAP event, and backwards stamps the second piece before the end of
// the first.
enum class Jump { timestamp_gap, gap_event, backwards };

struct JumpCase {
    const char* name;
    Jump jump;
};

class Discontinuity : public testing::TestWithParam<JumpCase> {};

// Pushes one second of music and then another second stamped at 1.2 s, or at 0.3 s for the jump
// back. A hole must be drawn as silence on the same timeline; a jump back must begin a new one.
TEST_P(Discontinuity, GapsAreSilenceAndAJumpBackStartsAgain) {
    const Audio first = music(44100, 2, 1.0);
    const Audio second = music(44100, 2, 3.0).slice(88200, 44100);
    const GstClockTime gap_start = GST_SECOND;
    const GstClockTime second_time =
        GetParam().jump == Jump::backwards ? 300 * GST_MSECOND : 1200 * GST_MSECOND;
    VisHarness h(first, video_caps(32, 24, 30), "seed=6 look=exact");
    ASSERT_EQ(h.push(first, 0), GST_FLOW_OK);
    if (GetParam().jump == Jump::gap_event) {
        // The event covers exactly the 200 ms up to the second piece, so the buffers after it join
        // on without a further hole.
        gst_harness_push_event(h.harness(), gst_event_new_gap(gap_start, second_time - gap_start));
    }
    ASSERT_EQ(h.push(second, second_time), GST_FLOW_OK);
    std::vector<GstClockTime> times;
    const std::vector<Frame> frames = h.pull_frames(&times);

    Reference reference(32, 24, 6);
    std::vector<Frame> expected;
    // After a jump back the frames are counted from the new time.
    GstClockTime last_time = 0;
    if (GetParam().jump == Jump::backwards) {
        expected = reference.draw(first, 30, false);
        const std::vector<Frame> after_jump = reference.draw(second, 30, false);
        expected = joined(expected, after_jump);
        // The second piece gives 30 frames, the last of them number 29, so the time expected is
        // 300 ms + 966.67 ms, about 1.267 s.
        last_time = second_time + frame_time(static_cast<int64_t>(after_jump.size()) - 1, 30);
    } else {
        // 200 ms at 44100 Hz are 8820 frames of silence. The joined piece then has 97,020 samples
        // per channel and gives 66 frames, the last starting at sample 95,550, which is 2.167 s.
        expected = reference.draw(joined(joined(first, silence(44100, 2, 8820)), second), 30, false);
        last_time = frame_time(static_cast<int64_t>(expected.size()) - 1, 30);
    }
    EXPECT_TRUE(frames == expected);
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.back(), last_time);
}

INSTANTIATE_TEST_SUITE_P(Cases, Discontinuity,
                         testing::Values(JumpCase{"timestamp_gap", Jump::timestamp_gap},
                                         JumpCase{"gap_event", Jump::gap_event},
                                         JumpCase{"backwards", Jump::backwards}),
                         [](const testing::TestParamInfo<JumpCase>& info) {
                             return std::string(info.param.name);
                         });

// The timeline holds four seconds: a buffer and a gap longer than that go in
// a part at a time, with the frames drawn between, and lose no frame.
TEST(StreamTime, ABufferAndAGapLongerThanTheTimelineHoldsLoseNoFrame) {
    const Audio first = music(8000, 2, 5.0);
    const Audio second = music(8000, 2, 7.0).slice(48000, 8000);
    VisHarness h(first, video_caps(32, 24, 30), "seed=3 look=exact");
    ASSERT_EQ(h.push(first, 0, first.frames()), GST_FLOW_OK);
    ASSERT_TRUE(gst_harness_push_event(h.harness(), gst_event_new_gap(5 * GST_SECOND, 6 * GST_SECOND)));
    ASSERT_EQ(h.push(second, 11 * GST_SECOND), GST_FLOW_OK);
    const std::vector<Frame> frames = h.pull_frames();

    Reference reference(32, 24, 3);
    EXPECT_TRUE(frames == reference.draw(joined(joined(first, silence(8000, 2, 48000)), second), 30, false));
}

// At the highest rate caps can say a gap of a second is two billion samples:
// the timeline starts again after it instead of storing them as silence.
TEST(StreamTime, AGapAtAnAbsurdRateStartsTheTimelineAgain) {
    Audio audio = music(44100, 2, 0.1);
    // The samples stay the same and just the rate they claim changes: the 4410 of each channel now
    // last about 2 microseconds. A second of stereo floats at this rate would take some 17 GB.
    audio.rate = std::numeric_limits<int32_t>::max();
    VisHarness h(audio, video_caps(32, 24, 30));
    ASSERT_EQ(h.push(audio, 0), GST_FLOW_OK);
    // The event must be accepted even though its silence is not stored. It starts at 1 ms, after
    // the end of the audio, so there is a hole in front of it too.
    EXPECT_TRUE(gst_harness_push_event(h.harness(), gst_event_new_gap(GST_MSECOND, GST_SECOND)));
    ASSERT_EQ(h.push(audio, GST_SECOND + GST_MSECOND), GST_FLOW_OK);
    std::vector<GstClockTime> times;
    h.pull_frames(&times);
    // Frame 0 of each timeline: frame 1 would start 71,582,788 samples on.
    EXPECT_EQ(times, std::vector<GstClockTime>({0, GST_SECOND + GST_MSECOND}));
}

TEST(StreamTime, QosLateFramesAreNotDrawn) {
    const Audio audio = music(44100, 2, 1.0);
    VisHarness h(audio, video_caps(32, 24, 30));
    // Downstream reports a frame at 400 ms shown 50 ms late: up to 500 ms is too late.
    gst_harness_push_upstream_event(
        h.harness(), gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 0.9, 50 * GST_MSECOND, 400 * GST_MSECOND));
    // The QoS report came before the audio, so it already applies to the first frame due.
    ASSERT_EQ(h.push(audio, 0), GST_FLOW_OK);
    std::vector<GstClockTime> times;
    const std::vector<Frame> frames = h.pull_frames(&times);
    ASSERT_FALSE(times.empty());
    // Frame 14 ends at 500 ms exactly and is left out; frame 15 starts there and ends at 533 ms,
    // so it is the first one drawn.
    EXPECT_EQ(times.front(), frame_time(15, 30)); // the first frame that ends after 500 ms
    EXPECT_EQ(times.back(), frame_time(29, 30));  // the last with all 512 samples
}

// A segment played backwards maps times to running time from its stop; one
// without a stop has no running time, and GStreamer refuses to give one
// (a critical): with QoS pending, every frame is drawn and nothing is asked.
TEST(StreamTime, QosLeavesTheFramesOfABackwardSegmentWithoutAStopBe) {
    const Audio audio = music(44100, 2, 1.0);
    VisHarness h(audio, video_caps(32, 24, 30));
    gst_harness_push_upstream_event(
        h.harness(), gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 0.9, 50 * GST_MSECOND, 400 * GST_MSECOND));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    // gst_segment_init leaves the stop unset, which together with a negative rate makes the
    // segment this test is about. The event replaces the segment the harness began with.
    segment.rate = -1.0;
    ASSERT_TRUE(gst_harness_push_event(h.harness(), gst_event_new_segment(&segment)));
    int criticals = 0;
    // Counts criticals and warnings of GStreamer's log domain while the audio is pushed. The
    // handler is a plain function pointer and cannot capture, so the counter reaches it through
    // the user data.
    const guint handler = g_log_set_handler(
        "GStreamer", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); },
        &criticals);
    const GstFlowReturn flow = h.push(audio, 0);
    // Removed before the ASSERT below: a failing ASSERT returns from the test, and a handler left
    // in place would go on writing to a counter that no longer exists.
    g_log_remove_handler("GStreamer", handler);
    ASSERT_EQ(flow, GST_FLOW_OK);
    EXPECT_EQ(criticals, 0);
    EXPECT_EQ(h.pull_frames().size(), 30u); // frames 0 to 29, each with all 512 samples
}

// Changes the input from 44100 Hz stereo to 22050 Hz mono in mid-stream. At 30 fps a frame then
// advances 735 samples instead of 1470, so the new samples cannot go on under the old numbering.
TEST(StreamTime, NewAudioCapsCountFramesAfreshFromWhereTheStreamIs) {
    const Audio first = music(44100, 2, 1.0);
    const Audio second = music(22050, 1, 1.0);
    VisHarness h(first, video_caps(32, 24, 30), "seed=12 look=exact");
    ASSERT_EQ(h.push(first, 0), GST_FLOW_OK);
    gst_harness_set_src_caps_str(h.harness(),
                                 "audio/x-raw, format=F32LE, layout=interleaved, rate=22050, channels=1");
    ASSERT_EQ(h.push(second, GST_SECOND), GST_FLOW_OK);
    std::vector<GstClockTime> times;
    const std::vector<Frame> frames = h.pull_frames(&times);

    Reference reference(32, 24, 12);
    std::vector<Frame> expected = reference.draw(first, 30, false);
    const size_t first_count = expected.size();
    // The second piece is drawn at its own rate from its sample 0, on the same reference, so the
    // picture goes on while the frame count begins again.
    expected = joined(expected, reference.draw(second, 30, false));
    EXPECT_TRUE(frames == expected);
    // Makes sure there is a frame of the second piece before its time is read at that index.
    ASSERT_GT(times.size(), first_count);
    EXPECT_EQ(times[first_count], GST_SECOND);
}

TEST(StreamTime, LatencyAddsTheWindowAFrameWaitsFor) {
    // This audio is not pushed: it serves to give the harness a rate and channel count, so the
    // latency has to be known from the caps alone.
    const Audio audio = music(48000, 2, 0.05);
    VisHarness h(audio, video_caps(32, 24, 30));
    gst_harness_set_upstream_latency(h.harness(), 20 * GST_MSECOND);
    // 512 samples at 48 kHz: 10.666 ms, rounded down to the nanosecond.
    EXPECT_EQ(gst_harness_query_latency(h.harness()), 20 * GST_MSECOND + 10666666);
}

// ---------------------------------------------------------------------------
// Size, settings, lives, instances

TEST(Resize, ANewSizeDownstreamResizesTheEngineTheSameSizeLeavesItBe) {
    const Audio audio = music(44100, 2, 2.0);
    VisHarness h(audio, video_caps(40, 30, 30), "seed=2 look=exact");
    ASSERT_EQ(h.push(audio.slice(0, 22050), 0), GST_FLOW_OK);
    // Asks the element to negotiate again while downstream's caps are unchanged. It comes out at
    // 40x30 as before, and the engine must not be resized or started again by that.
    gst_harness_push_upstream_event(h.harness(), gst_event_new_reconfigure());
    ASSERT_EQ(h.push(audio.slice(22050, 22050), GST_SECOND / 2), GST_FLOW_OK);
    const std::vector<Frame> small = h.pull_frames();
    // From here downstream accepts 64x20 and nothing else. The frames were pulled just before, so
    // small holds the old size and large the new one.
    gst_harness_set_sink_caps_str(h.harness(), video_caps(64, 20, 30).c_str());
    ASSERT_EQ(h.push(audio.slice(44100, 44100), GST_SECOND), GST_FLOW_OK);
    const std::vector<Frame> large = h.pull_frames();

    Reference reference(40, 30, 2);
    const auto split = static_cast<int64_t>(small.size());
    EXPECT_TRUE(small == reference.draw_range(audio, 30, 0, split));
    // Resizing the same reference between the two ranges carries its picture over into the new
    // size. A fresh Reference of 64x20 would start from nothing and draw other frames.
    reference.resize(64, 20);
    ASSERT_FALSE(large.empty());
    // The numbering goes on from split, since a new size alone does not restart the timeline.
    EXPECT_TRUE(large == reference.draw_range(audio, 30, split, split + static_cast<int64_t>(large.size())));
}

// Downstream asks for another frame rate mid-stream (a capsfilter changed
// while playing): the frame due next is the first at the new rate, drawn from
// the samples the old rate gave it, and the picture goes on in the same engine.
struct RateChangeCase {
    const char* name;
    int32_t width, height, fps; // after the change; before it 40x30 at 30 fps
};

class FrameRateChange : public testing::TestWithParam<RateChangeCase> {};

// Stops at a point where the next frame due lies ahead of the samples pushed so far, changes the
// caps, and pushes the rest. The switch must keep that frame's start as the origin of the new
// count, not the time at which the caps changed.
TEST_P(FrameRateChange, NumbersTheFramesAfreshFromTheNextOneDue) {
    const RateChangeCase& c = GetParam();
    const Audio audio = music(44100, 2, 2.0);
    constexpr int64_t chunk = 1024;
    constexpr int64_t before_change = 5 * chunk;
    VisHarness h(audio, video_caps(40, 30, 30), "seed=5 look=exact");
    ASSERT_EQ(h.push(audio.slice(0, before_change), 0, chunk), GST_FLOW_OK);
    const std::vector<Frame> before = h.pull_frames();
    gst_harness_set_sink_caps_str(h.harness(), video_caps(c.width, c.height, c.fps).c_str());
    // The rest is stamped where the first part ended, 5120 samples or 116,099,773 ns in, so that
    // no hole appears and the frame rate is all that disturbs the timeline.
    const GstClockTime change_time = gst_util_uint64_scale_int(before_change, GST_SECOND, audio.rate);
    ASSERT_EQ(h.push(audio.slice(before_change, audio.frames() - before_change), change_time, chunk),
              GST_FLOW_OK);
    std::vector<GstClockTime> times;
    const std::vector<Frame> after = h.pull_frames(&times);

    // Frames 0..3 at 30 fps have their 512 samples within the first 5120;
    // frame 4 would start at sample 4 x 1470, and is the new rate's frame 0.
    ASSERT_EQ(before.size(), 4u);
    const int64_t restart = 4 * 1470;
    Reference reference(40, 30, 5);
    EXPECT_TRUE(before == reference.draw_range(audio, 30, 0, 4));
    // The reference is resized just when the size differs, as the element should do. In the
    // "slower" case the size stays 40x30 and the rate alone changes.
    if (c.width != 40 || c.height != 30) {
        reference.resize(c.width, c.height);
    }
    // Cutting the audio at sample 5880 makes that sample number 0, so the reference counts from
    // there: every 1764 samples at 25 fps, every 735 at 60.
    EXPECT_TRUE(after == reference.draw(audio.slice(restart, audio.frames() - restart), c.fps, false));
    ASSERT_FALSE(times.empty());
    for (size_t i = 0; i < times.size(); ++i) {
        // The two times are rounded apart, because the new count starts from the rounded time of
        // old frame 4. At 25 fps frame 1 is due at 133,333,333 + 40,000,000 ns.
        EXPECT_EQ(times[i], frame_time(4, 30) + frame_time(static_cast<int64_t>(i), c.fps)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameRateChange,
                         testing::Values(RateChangeCase{"slower", 40, 30, 25},
                                         RateChangeCase{"faster_and_larger", 64, 20, 60}),
                         [](const testing::TestParamInfo<RateChangeCase>& info) {
                             return std::string(info.param.name);
                         });

struct SettingsCase {
    const char* name;
    const char* properties;
    // Makes the same settings through the C API that the properties string makes on the element.
    void (*configure)(zarn_engine*);
    // The mode to force on the first frame drawn, or 0 for none.
    int32_t forced_mode;
    const char* look = ZARN_DEFAULT_LOOK; // the look that zarnvis should have set on its engine
};

class Settings : public testing::TestWithParam<SettingsCase> {};

// Sets up zarnvis by its properties and a reference engine by API calls, then compares the frames.
// This shows that a setting has the same effect, not just that the property keeps its value.
TEST_P(Settings, ReachTheEngineAsThroughTheApi) {
    const SettingsCase& c = GetParam();
    const Audio audio = music(44100, 2, 1.0);
    VisHarness h(audio, video_caps(48, 36, 30), std::string("seed=3 ") + c.properties);
    ASSERT_EQ(h.push(audio, 0), GST_FLOW_OK);
    const std::vector<Frame> frames = h.pull_frames();
    Reference reference(48, 36, 3);
    ASSERT_EQ(zarn_set_look(reference.engine(), c.look), ZARN_OK);
    c.configure(reference.engine());
    EXPECT_TRUE(frames == reference.draw(audio, 30, false, c.forced_mode));
    // Starts at -1, so that a read that leaves the variable untouched cannot pass for the expected
    // 0.
    int force_mode = -1;
    g_object_get(h.element(), "force-mode", &force_mode, nullptr);
    EXPECT_EQ(force_mode, 0); // the press was taken by the first frame
}

// A parameter's property is named after its group and its own name, in lower case with hyphens:
// "Bright Flash" and "Flash Intensity" give bright-flash-flash-intensity. "3D Tentacles" turns
// into tentacles-3d because a GObject property name has to begin with a letter.
INSTANTIATE_TEST_SUITE_P(
    Cases, Settings,
    testing::Values(SettingsCase{"defaults", "", [](zarn_engine*) {}, 0},
                    SettingsCase{"exact_look", "look=" ZARN_EXACT_LOOK, [](zarn_engine*) {}, 0,
                                 ZARN_EXACT_LOOK},
                    SettingsCase{"threads_change_nothing", "threads=5", [](zarn_engine*) {}, 0},
                    SettingsCase{"parameters",
                                 "zoom-filter-enabled=false bright-flash-flash-intensity=150 "
                                 "particule-system-fx-mode=2 tentacles-3d-enabled=false",
                                 [](zarn_engine* e) {
                                     zarn_param_set(e, "Zoom Filter", "Enabled", 0);
                                     zarn_param_set(e, "Bright Flash", "Flash Intensity", 150);
                                     zarn_param_set(e, "Particule System", "FX Mode", 2);
                                     zarn_param_set(e, "3D Tentacles", "Enabled", 0);
                                 },
                                 0},
                    SettingsCase{"force_mode", "force-mode=7", [](zarn_engine*) {}, 7}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// A look file gives the look and parameters of the engine; the element's own
// properties win over it, whichever was set first.
TEST(Properties, ALookFileGivesItsLookAndParametersAndTheElementsOwnWin) {
    const std::filesystem::path folder = scratch_folder("look_file");
    const std::string file = (folder / "mine.look").string();
    std::ofstream(file) << "look = calm\nBright Flash/Flash Intensity = 150\nZoom Filter/Enabled = no\n";
    const Audio audio = music(44100, 2, 1.0);
    const auto frames_with = [&](const std::string& properties) {
        VisHarness h(audio, video_caps(48, 36, 30), "seed=3 " + properties);
        EXPECT_EQ(h.push(audio, 0), GST_FLOW_OK);
        return h.pull_frames();
    };
    const auto reference_frames = [&](const char* look, double intensity) {
        Reference reference(48, 36, 3);
        EXPECT_EQ(zarn_set_look(reference.engine(), look), ZARN_OK);
        zarn_param_set(reference.engine(), "Bright Flash", "Flash Intensity", intensity);
        zarn_param_set(reference.engine(), "Zoom Filter", "Enabled", 0);
        return reference.draw(audio, 30, false, 0);
    };
    EXPECT_TRUE(frames_with("look-file=" + file) == reference_frames("calm", 150));
    EXPECT_TRUE(frames_with("look=lively bright-flash-flash-intensity=80 look-file=" + file) ==
                reference_frames("lively", 80));
    // A file that cannot be read leaves the element's look, the default one here.
    Reference balanced(48, 36, 3);
    ASSERT_EQ(zarn_set_look(balanced.engine(), ZARN_DEFAULT_LOOK), ZARN_OK);
    EXPECT_TRUE(frames_with("look-file=" + (folder / "missing.look").string()) ==
                balanced.draw(audio, 30, false, 0));
}

// A parameter set as a property is the person's: the default look, which
// lends the particle system a capacity of its own, leaves it alone. The look
// brings this music to a level whose first bursts come after some seconds.
TEST(Properties, AParameterSetWinsOverTheDefaultLook) {
    const Audio audio = music(44100, 2, 8.0);
    const auto frames_with = [&](const char* properties) {
        VisHarness h(audio, video_caps(48, 36, 30), std::string("seed=3 ") + properties);
        EXPECT_EQ(h.push(audio, 0), GST_FLOW_OK);
        return h.pull_frames();
    };
    EXPECT_FALSE(frames_with("particule-system-max-number-of-particules=0") == frames_with(""));
}

TEST(Properties, ParametersPublishTheEnginesRanges) {
    GstElement* element = gst_element_factory_make("zarnvis", nullptr);
    // The spec belongs to the class, so the test does not release it.
    GParamSpec* spec =
        g_object_class_find_property(G_OBJECT_GET_CLASS(element), "bright-flash-screen-brightness");
    ASSERT_NE(spec, nullptr);
    const GParamSpecFloat* range = G_PARAM_SPEC_FLOAT(spec);
    EXPECT_EQ(std::vector<float>({range->minimum, range->maximum, range->default_value}),
              std::vector<float>({0.0f, 300.0f, 100.0f}));
    // The C API's range, which the command and the page show too: the engine
    // starts FX Mode at 0 and moves it among 0 .. 8 itself.
    spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "particule-system-fx-mode");
    ASSERT_NE(spec, nullptr);
    const GParamSpecInt* fx_mode = G_PARAM_SPEC_INT(spec);
    EXPECT_EQ(std::vector<int>({fx_mode->minimum, fx_mode->maximum, fx_mode->default_value}),
              std::vector<int>({0, 8, 0}));
    int threads = 0;
    g_object_get(element, "threads", &threads, nullptr);
    // By default one thread per processor up to 64: a machine with 8 processors gives 8, one with
    // 96 gives 64.
    EXPECT_EQ(threads, std::min(64, static_cast<int>(g_get_num_processors())));
    gst_object_unref(element);
}

TEST(Looks, TheDefaultLookAndTheBlurbComeFromTheLibrary) {
    GstElement* element = gst_element_factory_make("zarnvis", nullptr);
    gchar* look = nullptr;
    g_object_get(element, "look", &look, nullptr);
    EXPECT_STREQ(look, ZARN_DEFAULT_LOOK);
    // Reading a string property hands out a copy that the caller frees.
    g_free(look);
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "look");
    ASSERT_NE(spec, nullptr);
    // The flag tells applications that the look may be set while the pipeline plays, which the
    // LookChange tests do.
    EXPECT_TRUE(spec->flags & GST_PARAM_MUTABLE_PLAYING);
    const std::string blurb = g_param_spec_get_blurb(spec);
    // Goes by the library's own list, so a look added there has to show up in the blurb with its
    // name and summary without an edit here.
    for (int32_t i = 0; i < zarn_look_count(); ++i) {
        EXPECT_NE(blurb.find(std::string("\"") + zarn_look_name(i) + "\": " + zarn_look_summary(i)),
                  std::string::npos)
            << blurb;
    }
    gst_object_unref(element);
}

// The text of the next warning waiting on bus, "" if there is none.
std::string warning_on(GstBus* bus) {
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING);
    if (message == nullptr) {
        return "";
    }
    GError* error = nullptr;
    gst_message_parse_warning(message, &error, nullptr);
    std::string text = error->message;
    g_error_free(error);
    gst_message_unref(message);
    return text;
}

TEST(Looks, AnUnknownNameIsAWarningAndTheDefaultLook) {
    GstElement* element = gst_element_factory_make("zarnvis", nullptr);
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(element, bus);
    g_object_set(element, "look", ZARN_EXACT_LOOK, nullptr);
    // Names are case sensitive; an empty or missing name is no look either.
    for (const char* name : {"dazzling", "Exact", "", static_cast<const char*>(nullptr)}) {
        g_object_set(element, "look", name, nullptr);
        gchar* look = nullptr;
        g_object_get(element, "look", &look, nullptr);
        EXPECT_STREQ(look, ZARN_DEFAULT_LOOK) << (name ? name : "(null)");
        g_free(look);
        EXPECT_EQ(warning_on(bus).find("zarnvis: no look '"), 0u) << (name ? name : "(null)");
        g_object_set(element, "look", ZARN_EXACT_LOOK, nullptr);
    }
    gst_element_set_bus(element, nullptr);
    gst_object_unref(bus);
    gst_object_unref(element);
}

// A look refused before the element has a bus, as gst-launch sets what it
// parses, is said once it has one, when it starts.
TEST(Looks, AnUnknownNameSetBeforeThereIsABusIsSaidOnStarting) {
    GstElement* element = gst_element_factory_make("zarnvis", nullptr);
    g_object_set(element, "look", "dazzling", nullptr);
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(element, bus);
    EXPECT_EQ(warning_on(bus), "") << "said before the start";
    ASSERT_EQ(gst_element_set_state(element, GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(warning_on(bus).find("zarnvis: no look 'dazzling' (the looks: exact, "), 0u);
    // Said once: a second life does not repeat it.
    gst_element_set_state(element, GST_STATE_NULL);
    gst_element_set_state(element, GST_STATE_READY);
    EXPECT_EQ(warning_on(bus), "");
    gst_element_set_state(element, GST_STATE_NULL);
    gst_element_set_bus(element, nullptr);
    gst_object_unref(bus);
    gst_object_unref(element);
}

struct LookChangeCase {
    const char* name;
    const char* first;  // the look zarnvis starts with
    const char* second; // set between two buffers
    bool restarts;      // whether the engine's look is set afresh then
};

class LookChange : public testing::TestWithParam<LookChangeCase> {};

TEST_P(LookChange, WhilePlayingANewLookTakesOverOnTheNextFrame) {
    const LookChangeCase& c = GetParam();
    const Audio audio = music(44100, 2, 2.0);
    VisHarness h(audio, video_caps(40, 30, 30), std::string("seed=7 look=") + c.first);
    ASSERT_EQ(h.push(audio.slice(0, 44100), 0), GST_FLOW_OK);
    const std::vector<Frame> before = h.pull_frames();
    g_object_set(h.element(), "look", c.second, nullptr);
    ASSERT_EQ(h.push(audio.slice(44100, 44100), GST_SECOND), GST_FLOW_OK);
    const std::vector<Frame> after = h.pull_frames();

    Reference reference(40, 30, 7);
    ASSERT_EQ(zarn_set_look(reference.engine(), c.first), ZARN_OK);
    const auto split = static_cast<int64_t>(before.size());
    EXPECT_TRUE(before == reference.draw_range(audio, 30, 0, split));
    if (c.restarts) {
        ASSERT_EQ(zarn_set_look(reference.engine(), c.second), ZARN_OK);
    }
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(after == reference.draw_range(audio, 30, split, split + static_cast<int64_t>(after.size())));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookChange,
    testing::Values(LookChangeCase{"exact_to_default", ZARN_EXACT_LOOK, ZARN_DEFAULT_LOOK, true},
                    LookChangeCase{"default_to_exact", ZARN_DEFAULT_LOOK, ZARN_EXACT_LOOK, true},
                    LookChangeCase{"the_same_look_goes_on", ZARN_DEFAULT_LOOK, ZARN_DEFAULT_LOOK, false},
                    LookChangeCase{"an_unknown_look_is_refused", ZARN_DEFAULT_LOOK, "dazzling", false}),
    [](const testing::TestParamInfo<LookChangeCase>& info) { return std::string(info.param.name); });

// The light of each of nine windows of a frame, a quarter of the screen each
// (half its width and half its height, on a 3 x 3 grid), as the relative
// luminance of its mean luma: the photosensitivity rule calls a change of a
// tenth of it half a flash.
std::array<double, 9> window_light(const Frame& frame, int32_t width, int32_t height) {
    std::array<double, 9> light{};
    for (int32_t w = 0; w < 9; ++w) {
        const int32_t x0 = (w % 3) * width / 4, y0 = (w / 3) * height / 4;
        double sum = 0.0;
        for (int32_t y = y0; y < y0 + height / 2; ++y) {
            for (int32_t x = x0; x < x0 + width / 2; ++x) {
                const uint8_t* p = frame.data() + 4 * (static_cast<size_t>(y) * width + x); // BGRx
                sum += 0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2];
            }
        }
        light[static_cast<size_t>(w)] = std::pow(sum / ((width / 2) * (height / 2)) / 255.0, 2.2);
    }
    return light;
}

// The look property changed while playing, to a calmer look or from exact:
// in the 0.3 s after, no window is lit more than a tenth of full light above
// the most it had in the second before (the beats included). Starting the new
// look afresh showed the engine's unadjusted picture there: half a flash.
TEST(LookChange, WhilePlayingANewLookDoesNotFlash) {
    constexpr int32_t kW = 96, kH = 54, kFps = 30;
    const std::pair<const char*, const char*> changes[] = {{"lively", "calm"},
                                                           {ZARN_EXACT_LOOK, ZARN_DEFAULT_LOOK}};
    for (const auto& [first, second] : changes) {
        const Audio audio = music(44100, 2, 5.0);
        VisHarness h(audio, video_caps(kW, kH, kFps), std::string("seed=5 look=") + first);
        ASSERT_EQ(h.push(audio.slice(0, 4 * 44100), 0), GST_FLOW_OK);
        const std::vector<Frame> before = h.pull_frames();
        g_object_set(h.element(), "look", second, nullptr);
        ASSERT_EQ(h.push(audio.slice(4 * 44100, 44100), 4 * GST_SECOND), GST_FLOW_OK);
        const std::vector<Frame> after = h.pull_frames();
        ASSERT_GE(before.size(), static_cast<size_t>(kFps));
        ASSERT_GE(after.size(), static_cast<size_t>(kFps * 3 / 10));
        std::array<double, 9> most{};
        for (size_t i = before.size() - kFps; i < before.size(); ++i) {
            const std::array<double, 9> light = window_light(before[i], kW, kH);
            for (size_t w = 0; w < light.size(); ++w) {
                most[w] = std::max(most[w], light[w]);
            }
        }
        for (size_t i = 0; i < static_cast<size_t>(kFps * 3 / 10); ++i) {
            const std::array<double, 9> light = window_light(after[i], kW, kH);
            for (size_t w = 0; w < light.size(); ++w) {
                EXPECT_LE(light[w], most[w] + 0.1)
                    << first << " to " << second << ": frame " << i << ", window " << w;
            }
        }
    }
}

// One pipeline, played to the end, stopped, and played again.
std::vector<Frame> play_twice_and_compare(const std::string& description, size_t frame_bytes,
                                          const std::filesystem::path& output) {
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    std::vector<Frame> lives[2];
    // Each round takes the same elements from PLAYING to the end and back to NULL. Anything
    // zarnvis kept from its first life would change the frames of the second.
    for (std::vector<Frame>& life : lives) {
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // one to return. A null message means that neither the end nor an error came within 60
        // seconds.
        EXPECT_TRUE(message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS);
        if (message != nullptr) {
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        // Goes to NULL before the file is read, since filesink closes its file on the way down.
        // The next round writes the same file from the start, so each read sees one life.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        life = read_frames(output, frame_bytes);
    }
    gst_object_unref(pipeline);
    EXPECT_TRUE(lives[0] == lives[1]) << "the second life drew other frames";
    return lives[0];
}

TEST(Lives, ASecondLifeAndInstancesSideBySideDrawTheSameFrames) {
    const std::filesystem::path folder = scratch_folder("lives");
    const Audio audio = music(44100, 2, 1.5);
    write_raw_s16(audio, folder / "audio.raw");
    // The three pipelines read the same samples with the same seed and differ just in the file
    // they write, so their frames can be held against one reference.
    const auto description = [&folder](int index) {
        return "filesrc location=" + (folder / "audio.raw").string() +
               " ! rawaudioparse format=pcm pcm-format=s16le sample-rate=44100 num-channels=2 ! audioconvert "
               "! "
               "zarnvis seed=11 threads=2 look=exact ! " +
               video_caps(56, 40, 30) + " ! filesink location=" + (folder / std::to_string(index)).string();
    };
    constexpr size_t frame_bytes = 56 * 40 * 4;
    std::vector<Frame> results[3];
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        // Each thread fills its own element of a fixed array, so no lock is needed. The index is
        // captured by value because the loop variable changes while the threads run.
        threads.emplace_back([&, i] {
            results[i] = play_twice_and_compare(description(i), frame_bytes, folder / std::to_string(i));
        });
    }
    for (std::thread& thread : threads) {
        // The results may be read after the joins and not before.
        thread.join();
    }
    Reference reference(56, 40, 11);
    // The pipelines read 16-bit samples from the file, so the reference gets the music with the
    // same rounding. It draws to the end because the pipelines run until EOS.
    const std::vector<Frame> expected = reference.draw(audio.through_s16(), 30, true);
    for (const std::vector<Frame>& frames : results) {
        EXPECT_TRUE(frames == expected);
    }
}

// ---------------------------------------------------------------------------
// The README's lines

// The gst-launch lines of the README as a newcomer pastes them, with $PWD
// standing for folder and the comments after them left out.
std::vector<std::string> readme_launch_lines(const std::string& folder) {
    // The trailing space belongs to the match, so cutting off its length leaves the bare
    // description that gst_parse_launch takes.
    constexpr std::string_view launch = "gst-launch-1.0 ";
    std::ifstream in(ZARN_README);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const size_t start = line.find(launch);
        if (start == std::string::npos) {
            continue;
        }
        std::string description = line.substr(start + launch.size());
        // Without a comment find returns npos, and substr then keeps the whole line.
        description = description.substr(0, description.find(" #"));
        // Searches from the front again after each replacement, so folder itself must not contain
        // $PWD.
        for (size_t pwd = description.find("$PWD"); pwd != std::string::npos;
             pwd = description.find("$PWD")) {
            description.replace(pwd, 4, folder);
        }
        lines.push_back(description);
    }
    return lines;
}

// On a machine set up by scripts/install-deps every element the lines name is
// there, and playbin is given its sinks: the ones it would pick by itself
// come from plugin sets the project does not install.
TEST(Readme, TheGStreamerLinesNameElementsTheProjectInstallsAndPlaybinsSinks) {
    const std::vector<std::string> lines = readme_launch_lines(scratch_folder("readme").string());
    // A launch line added to or taken from the README has to be counted here as well.
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& description : lines) {
        GError* error = nullptr;
        // Builds the pipeline without playing it. gst_parse_launch can return a pipeline and set
        // an error too, as it may for an element it does not find, so both results are checked.
        GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
        ASSERT_NE(pipeline, nullptr) << description;
        EXPECT_EQ(error, nullptr) << description << ": " << (error != nullptr ? error->message : "");
        if (error != nullptr) {
            g_error_free(error);
        }
        // A description of a single element comes back as that element and not wrapped in a
        // pipeline, so the sinks can be read from it directly.
        if (description.starts_with("playbin ")) {
            GstElement* video_sink = nullptr;
            GstElement* audio_sink = nullptr;
            g_object_get(pipeline, "video-sink", &video_sink, "audio-sink", &audio_sink, nullptr);
            EXPECT_NE(video_sink, nullptr) << description;
            EXPECT_NE(audio_sink, nullptr) << description;
            // g_object_get gives a reference for each sink, which is dropped here before the
            // pipeline goes.
            for (GstElement* sink : {video_sink, audio_sink}) {
                if (sink != nullptr) {
                    gst_object_unref(sink);
                }
            }
        }
        gst_object_unref(pipeline);
    }
}

// ---------------------------------------------------------------------------
// playbin

struct Handoffs {
    int frames = 0;
    int alive = 0; // frames with a pixel that is not black
};

// Called by fakesink for each buffer, on a streaming thread. It writes the counts without a lock,
// so the test reads them after the pipeline has been stopped.
void on_handoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
    auto* handoffs = static_cast<Handoffs*>(data);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    handoffs->frames += 1;
    // The pixels are copied out of the mapped buffer, which has to stay mapped until the copy has
    // been made.
    handoffs->alive += is_black(Frame(map.data, map.data + map.size)) ? 0 : 1;
    gst_buffer_unmap(buffer, &map);
}

// Makes a short Ogg file, lets playbin choose and link everything between the file and the two
// sinks, with zarnvis as its visualisation, and counts the frames that reach the video sink.
TEST(Playbin, ShowsALivingPictureAsTheVisualisationOfAnAudioFile) {
    const std::filesystem::path folder = scratch_folder("playbin");
    write_raw_s16(music(44100, 2, 2.0), folder / "audio.raw");
    ASSERT_EQ(run_pipeline("filesrc location=" + (folder / "audio.raw").string() +
                           " ! rawaudioparse format=pcm pcm-format=s16le sample-rate=44100 num-channels=2"
                           " ! audioconvert ! vorbisenc ! oggmux ! filesink location=" +
                           (folder / "song.ogg").string()),
              "");
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* video_sink = gst_element_factory_make("fakesink", nullptr);
    GstElement* audio_sink = gst_element_factory_make("fakesink", nullptr);
    ASSERT_TRUE(playbin && video_sink && audio_sink);
    Handoffs handoffs;
    // fakesink sends no handoff signal unless told to. With sync off in both sinks the file is
    // played as fast as it can be decoded and drawn, and not in real time.
    g_object_set(video_sink, "signal-handoffs", TRUE, "sync", FALSE, nullptr);
    g_object_set(audio_sink, "sync", FALSE, nullptr);
    g_signal_connect(video_sink, "handoff", G_CALLBACK(on_handoff), &handoffs);
    // Returns a new string, freed below once playbin has been given the property.
    gchar* uri = gst_filename_to_uri((folder / "song.ogg").c_str(), nullptr);
    // flags: audio (0x2) and vis (0x8), no video stream of its own
    g_object_set(playbin, "uri", uri, "flags", 0x2 | 0x8, "vis-plugin",
                 gst_element_factory_make("zarnvis", nullptr), "video-sink", video_sink, "audio-sink",
                 audio_sink, nullptr);
    g_free(uri);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(playbin);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 120 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS);
    gst_message_unref(message);
    gst_object_unref(bus);
    // Stops the streaming threads before the last reference goes and before the counts are read.
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    // Two seconds at 30 frames a second are about 60 frames, and asking for 50 leaves some room.
    EXPECT_GE(handoffs.frames, 50);
    // Up to about a tenth of the frames may be black. The product is taken before the division, so
    // 60 frames ask for 54 and not 0.
    EXPECT_GE(handoffs.alive, handoffs.frames * 9 / 10);
}

} // namespace
} // namespace zarn::gst_test
