// Drives the GStreamer element zarnvis through GstHarness as the elements
// around it would: an input is a script of audio caps (any rate and channel
// count, formats and layouts it takes and refuses), what downstream accepts
// (sizes and frame rates within the published limits and beyond them, fixed
// or as ranges, with or without a reconfigure), segments, flushes, gaps, QoS,
// the end of the stream, property changes, a second life, and buffers of any
// size, content and time. Besides the sanitizers' findings it stops on GLib's
// warnings and criticals (a misordered event, a bad call into GStreamer), on a
// frame whose size is not that of the caps it goes out with, and on caps
// beyond the limits of zarn.h.
//
// GStreamer runs without its registry: the element is registered in this
// process, so no plugin of the system is loaded and the run depends on
// nothing installed besides the libraries.
#include "fuzz_input.hpp"
#include "zarn_vis.hpp"

#include "zarn/zarn.h"

#include <gst/audio/audio.h>
#include <gst/check/gstharness.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using zarn::fuzz::kHostileSamples;

constexpr int32_t kMaxSteps = 64;
// What one input may draw, so that it runs in milliseconds: once it is spent,
// downstream answers every frame with the end of the stream, as a sink that
// has had enough would.
constexpr int64_t kFrameBudget = 160;
constexpr int64_t kPixelBudget = 2'000'000;
constexpr int32_t kMaxBufferFrames = 65536;

// ---------------------------------------------------------------------------
// Downstream: the checks on what comes out, and the budget

struct Downstream {
    int64_t frames_left = kFrameBudget;
    int64_t pixels_left = kPixelBudget;
};

bool within_limits(const GstVideoInfo& video) {
    const int64_t width = GST_VIDEO_INFO_WIDTH(&video);
    const int64_t height = GST_VIDEO_INFO_HEIGHT(&video);
    const int64_t fps_n = GST_VIDEO_INFO_FPS_N(&video);
    const int64_t fps_d = GST_VIDEO_INFO_FPS_D(&video);
    return width >= 1 && height >= 1 && width <= ZARN_MAX_SIDE && height <= ZARN_MAX_SIDE &&
           width * height <= ZARN_MAX_PIXELS && fps_n >= 1 && fps_d >= 1 && fps_n <= ZARN_MAX_FPS * fps_d;
}

GstPadProbeReturn on_output(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* downstream = static_cast<Downstream*>(data);
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            GstVideoInfo video;
            ZARN_FUZZ_CHECK(gst_video_info_from_caps(&video, caps) && within_limits(video));
            ZARN_FUZZ_CHECK(GST_VIDEO_INFO_FORMAT(&video) == GST_VIDEO_FORMAT_BGRx);
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    ZARN_FUZZ_CHECK(caps != nullptr);
    GstVideoInfo video;
    ZARN_FUZZ_CHECK(gst_video_info_from_caps(&video, caps));
    gst_caps_unref(caps);
    ZARN_FUZZ_CHECK(gst_buffer_get_size(buffer) == GST_VIDEO_INFO_SIZE(&video));
    const int64_t pixels = int64_t{GST_VIDEO_INFO_WIDTH(&video)} * GST_VIDEO_INFO_HEIGHT(&video);
    if (downstream->frames_left == 0 || downstream->pixels_left < pixels) {
        gst_buffer_unref(buffer);
        GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_EOS;
        return GST_PAD_PROBE_HANDLED;
    }
    downstream->frames_left -= 1;
    downstream->pixels_left -= pixels;
    return GST_PAD_PROBE_DROP; // seen, and of no further use
}

// ---------------------------------------------------------------------------
// The script

struct Script {
    GstHarness* harness;
    FuzzedDataProvider& in;
    // The audio as the script last described it, refused or not, which the
    // next buffers are cut for; and where the stream would continue.
    int32_t rate = 44100;
    int32_t bytes_per_frame = 8;
    GstClockTime next_time = 0;
    // A flush or a new stream drops the segment; upstream sends another
    // before more data, as GStreamer requires.
    bool segment_sent = false;
};

template <typename T, size_t N> T pick(FuzzedDataProvider& in, const T (&choices)[N]) {
    return choices[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

GstClockTime consume_time(FuzzedDataProvider& in) {
    constexpr GstClockTime kTimes[] = {0,
                                       GST_MSECOND,
                                       GST_SECOND,
                                       10 * GST_SECOND,
                                       3600 * GST_SECOND,
                                       std::numeric_limits<GstClockTime>::max() / 2,
                                       std::numeric_limits<GstClockTime>::max() - 1};
    return in.ConsumeBool() ? pick(in, kTimes) : in.ConsumeIntegralInRange<GstClockTime>(0, 100 * GST_SECOND);
}

void push_event(Script& s, GstEvent* event) {
    const GstEventType type = GST_EVENT_TYPE(event);
    gst_harness_push_event(s.harness, event);
    if (type == GST_EVENT_SEGMENT) {
        s.segment_sent = true;
    } else if (type == GST_EVENT_FLUSH_STOP || type == GST_EVENT_STREAM_START) {
        s.segment_sent = false;
    }
}

void ensure_segment(Script& s) {
    if (!s.segment_sent) {
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        push_event(s, gst_event_new_segment(&segment));
    }
}

// The formats zarnvis takes and some it refuses, mono and stereo mostly.
void set_audio_caps(Script& s) {
    constexpr int32_t kRates[] = {
        44100, 48000, 22050, 8000, 96000, 192000, 1, 7, 511, 768000, std::numeric_limits<int32_t>::max()};
    struct Format {
        const char* name;
        int32_t bytes;
    };
    constexpr Format kFormats[] = {{"F32LE", 4}, {"S16LE", 2}, {"F32LE", 4}, {"S16LE", 2},
                                   {"S32LE", 4}, {"F64LE", 8}, {"U8", 1},    {"F32BE", 4}};
    FuzzedDataProvider& in = s.in;
    const int32_t rate = in.ConsumeBool() ? pick(in, kRates) : in.ConsumeIntegralInRange<int32_t>(1, 200000);
    const Format format = pick(in, kFormats);
    const int32_t channels = in.ConsumeIntegralInRange<int32_t>(0, 7) == 0 ? in.ConsumeIntegralInRange(3, 8)
                                                                           : in.ConsumeIntegralInRange(1, 2);
    const bool interleaved = in.ConsumeIntegralInRange<int32_t>(0, 15) != 0;
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, format.name, "layout",
                                        G_TYPE_STRING, interleaved ? "interleaved" : "non-interleaved",
                                        "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT, channels, nullptr);
    if (channels > 2) {
        gst_caps_set_simple(caps, "channel-mask", GST_TYPE_BITMASK,
                            gst_audio_channel_get_fallback_mask(channels), nullptr);
    }
    push_event(s, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    s.rate = rate;
    s.bytes_per_frame = format.bytes * channels;
}

// A side of a small frame: a size, or a range.
void add_small_side(GstStructure* structure, const char* field, FuzzedDataProvider& in) {
    const int32_t low = in.ConsumeIntegralInRange<int32_t>(1, 64);
    if (in.ConsumeBool()) {
        gst_structure_set(structure, field, GST_TYPE_INT_RANGE, low, low + in.ConsumeIntegralInRange(1, 64),
                          nullptr);
    } else {
        gst_structure_set(structure, field, G_TYPE_INT, low, nullptr);
    }
}

// The frame size as downstream states it: small frames nearly always; strips
// one pixel thin up to the side's limit; a side beyond the limit, fixed or
// as a range from below it; too many pixels with both sides within it. Never
// a large frame within the limits: the sanitizers take seconds to draw one.
void add_size(GstStructure* structure, FuzzedDataProvider& in) {
    struct Size {
        int32_t width, height;
    };
    constexpr int32_t kBeyond[] = {ZARN_MAX_SIDE + 1, 30000, std::numeric_limits<int32_t>::max()};
    constexpr Size kTooManyPixels[] = {
        {ZARN_MAX_SIDE, ZARN_MAX_SIDE}, {8193, 4320}, {8192, 4321}, {ZARN_MAX_SIDE, 2161}};
    const bool wide = in.ConsumeBool();
    const char* const along = wide ? "width" : "height";
    const char* const across = wide ? "height" : "width";
    switch (in.ConsumeIntegralInRange<int32_t>(0, 7)) {
    case 0:
        gst_structure_set(structure, along, G_TYPE_INT, in.ConsumeIntegralInRange<int32_t>(1, ZARN_MAX_SIDE),
                          across, G_TYPE_INT, 1, nullptr);
        return;
    case 1: {
        const int32_t side = pick(in, kBeyond);
        if (in.ConsumeBool()) {
            gst_structure_set(structure, along, GST_TYPE_INT_RANGE,
                              ZARN_MAX_SIDE - in.ConsumeIntegralInRange(0, 1), side, nullptr);
        } else {
            gst_structure_set(structure, along, G_TYPE_INT, side, nullptr);
        }
        gst_structure_set(structure, across, G_TYPE_INT, 1, nullptr);
        return;
    }
    case 2: {
        const Size size = pick(in, kTooManyPixels);
        gst_structure_set(structure, "width", G_TYPE_INT, size.width, "height", G_TYPE_INT, size.height,
                          nullptr);
        return;
    }
    default:
        add_small_side(structure, "width", in);
        add_small_side(structure, "height", in);
        return;
    }
}

// Frame rates within the limit and beyond it, whole and fractional, fixed or
// as a range.
void add_frame_rate(GstStructure* structure, FuzzedDataProvider& in) {
    struct Rate {
        int32_t n, d;
    };
    constexpr Rate kRates[] = {{30, 1},
                               {25, 1},
                               {60, 1},
                               {30000, 1001},
                               {1, 1},
                               {ZARN_MAX_FPS, 1},
                               {ZARN_MAX_FPS + 1, 1},
                               {ZARN_MAX_FPS * 1001 + 1, 1001},
                               {std::numeric_limits<int32_t>::max(), 1},
                               {1, std::numeric_limits<int32_t>::max()},
                               {0, 1}};
    switch (in.ConsumeIntegralInRange<int32_t>(0, 3)) {
    case 0: {
        const int32_t low = in.ConsumeIntegralInRange(1, 100);
        const int32_t high = low + in.ConsumeIntegralInRange(1, 2000);
        gst_structure_set(structure, "framerate", GST_TYPE_FRACTION_RANGE, low, 1, high, 1, nullptr);
        return;
    }
    case 1: {
        const int32_t n = in.ConsumeIntegralInRange(1, 30000);
        const int32_t d = in.ConsumeIntegralInRange(1, 1001);
        gst_structure_set(structure, "framerate", GST_TYPE_FRACTION, n, d, nullptr);
        return;
    }
    default: {
        const Rate rate = pick(in, kRates);
        gst_structure_set(structure, "framerate", GST_TYPE_FRACTION, rate.n, rate.d, nullptr);
        return;
    }
    }
}

void set_video_caps(Script& s) {
    FuzzedDataProvider& in = s.in;
    GstCaps* caps = gst_caps_new_empty_simple("video/x-raw");
    GstStructure* structure = gst_caps_get_structure(caps, 0);
    if (in.ConsumeIntegralInRange<int32_t>(0, 15) != 0) {
        gst_structure_set(structure, "format", G_TYPE_STRING, in.ConsumeBool() ? "BGRx" : "RGB", nullptr);
    }
    add_size(structure, in);
    if (in.ConsumeIntegralInRange<int32_t>(0, 7) != 0) {
        add_frame_rate(structure, in);
    }
    gst_harness_set_sink_caps(s.harness, caps);
    if (in.ConsumeIntegralInRange<int32_t>(0, 3) != 0) {
        gst_harness_push_upstream_event(s.harness, gst_event_new_reconfigure());
    }
}

void push_segment(Script& s) {
    FuzzedDataProvider& in = s.in;
    constexpr double kRates[] = {1.0, 1.0, -1.0, 2.0, 0.5};
    constexpr GstFormat kFormats[] = {GST_FORMAT_TIME, GST_FORMAT_TIME, GST_FORMAT_TIME, GST_FORMAT_BYTES};
    GstSegment segment;
    gst_segment_init(&segment, pick(in, kFormats));
    segment.rate = pick(in, kRates);
    segment.start = consume_time(in);
    segment.time = consume_time(in);
    segment.base = in.ConsumeBool() ? 0 : consume_time(in);
    if (in.ConsumeBool()) {
        segment.stop = std::max(segment.start, consume_time(in));
    }
    push_event(s, gst_event_new_segment(&segment));
}

// A buffer of any length, cut from the audio as last described, with samples
// from the input, no music's samples, or a loud square wave; stamped where
// the stream would continue, near it, far from it, or not at all.
void push_buffer(Script& s) {
    FuzzedDataProvider& in = s.in;
    const int32_t frames = in.ConsumeIntegralInRange<int32_t>(0, 15) == 0
                               ? in.ConsumeIntegralInRange<int32_t>(0, kMaxBufferFrames)
                               : in.ConsumeIntegralInRange<int32_t>(0, 2048);
    // Now and then a few bytes short of or beyond whole frames.
    const int32_t ragged =
        in.ConsumeIntegralInRange<int32_t>(0, 7) == 0 ? in.ConsumeIntegralInRange(-3, 3) : 0;
    const auto size = static_cast<size_t>(std::max(0, frames * s.bytes_per_frame + ragged));
    std::vector<uint8_t> bytes(size);
    const int32_t pattern = in.ConsumeIntegralInRange<int32_t>(0, 2);
    const std::vector<uint8_t> raw = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 256));
    for (size_t i = 0; i < size; ++i) {
        if (pattern == 0 && !raw.empty()) {
            bytes[i] = raw[i % raw.size()];
        } else if (pattern == 1) {
            const float value = kHostileSamples[(i / sizeof(float)) % std::size(kHostileSamples)];
            bytes[i] = reinterpret_cast<const uint8_t*>(&value)[i % sizeof(float)];
        } else {
            bytes[i] = (i / 512) % 2 == 0 ? 0x7F : 0x80;
        }
    }
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    gst_buffer_fill(buffer, 0, bytes.data(), size);

    GstClockTime time = s.next_time;
    switch (in.ConsumeIntegralInRange<int32_t>(0, 7)) {
    case 0:
        time = GST_CLOCK_TIME_NONE;
        break;
    case 1: // jitter around where the stream is
        time = s.next_time + in.ConsumeIntegralInRange<GstClockTime>(0, 100 * GST_MSECOND);
        time = time > 50 * GST_MSECOND ? time - 50 * GST_MSECOND : 0;
        break;
    case 2: // a gap of up to twelve seconds
        time = s.next_time + in.ConsumeIntegralInRange<GstClockTime>(0, 12 * GST_SECOND);
        break;
    case 3:
        time = consume_time(in);
        break;
    default:
        break;
    }
    GST_BUFFER_PTS(buffer) = time;
    if (in.ConsumeIntegralInRange<int32_t>(0, 7) == 0) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    }
    if (GST_CLOCK_TIME_IS_VALID(time)) {
        s.next_time = time + gst_util_uint64_scale_int(static_cast<guint64>(frames), GST_SECOND, s.rate);
    }
    ensure_segment(s);
    gst_harness_push(s.harness, buffer);
}

void push_gap(Script& s) {
    FuzzedDataProvider& in = s.in;
    const GstClockTime time = in.ConsumeBool() ? s.next_time : consume_time(in);
    const GstClockTime duration =
        in.ConsumeIntegralInRange<int32_t>(0, 7) == 0 ? GST_CLOCK_TIME_NONE : consume_time(in);
    if (GST_CLOCK_TIME_IS_VALID(time)) {
        ensure_segment(s);
        push_event(s, gst_event_new_gap(time, duration));
    }
}

void push_qos(Script& s) {
    FuzzedDataProvider& in = s.in;
    constexpr GstQOSType kTypes[] = {GST_QOS_TYPE_OVERFLOW, GST_QOS_TYPE_UNDERFLOW, GST_QOS_TYPE_THROTTLE};
    const GstClockTimeDiff diff = in.ConsumeBool()
                                      ? in.ConsumeIntegralInRange<GstClockTimeDiff>(-GST_SECOND, GST_SECOND)
                                      : in.ConsumeIntegral<GstClockTimeDiff>();
    const GstClockTime time = consume_time(in);
    const GstQOSType type = pick(in, kTypes);
    const double proportion = in.ConsumeFloatingPointInRange(0.0, 2.0);
    // A sink reports at most as late as the time itself.
    const bool possible = diff >= 0 || (diff != std::numeric_limits<GstClockTimeDiff>::min() &&
                                        static_cast<GstClockTime>(-diff) <= time);
    if (GST_CLOCK_TIME_IS_VALID(time) && possible) {
        gst_harness_push_upstream_event(s.harness, gst_event_new_qos(type, proportion, diff, time));
    }
}

// The properties an application changes while playing.
void set_property(Script& s) {
    FuzzedDataProvider& in = s.in;
    GstElement* element = s.harness->element;
    switch (in.ConsumeIntegralInRange<int32_t>(0, 3)) {
    case 0: {
        const int32_t index = in.ConsumeIntegralInRange<int32_t>(-1, zarn_look_count() - 1);
        g_object_set(element, "look", index >= 0 ? zarn_look_name(index) : "Balanced", nullptr);
        break;
    }
    case 1:
        g_object_set(element, "force-mode", in.ConsumeIntegralInRange<int32_t>(0, ZARN_FORCED_MODE_LIMIT),
                     nullptr);
        break;
    case 2:
        g_object_set(element, "threads", in.ConsumeIntegralInRange<int32_t>(1, 2), nullptr);
        break;
    default:
        g_object_set(element, "seed", in.ConsumeIntegral<uint32_t>(), nullptr);
        break;
    }
}

// READY and back: the element's second life, with the stream's events as the
// next steps give them.
void live_again(Script& s) {
    gst_element_set_state(s.harness->element, GST_STATE_READY);
    gst_element_set_state(s.harness->element, GST_STATE_PLAYING);
}

void step(Script& s) {
    switch (s.in.ConsumeIntegralInRange<int32_t>(0, 15)) {
    case 0:
        set_audio_caps(s);
        break;
    case 1:
        set_video_caps(s);
        break;
    case 2:
        gst_harness_push_upstream_event(s.harness, gst_event_new_reconfigure());
        break;
    case 3:
        push_segment(s);
        break;
    case 4:
        push_event(s, gst_event_new_flush_start());
        push_event(s, gst_event_new_flush_stop(s.in.ConsumeBool()));
        break;
    case 5:
        push_event(s, s.in.ConsumeBool() ? gst_event_new_flush_start() : gst_event_new_flush_stop(TRUE));
        break;
    case 6:
        push_gap(s);
        break;
    case 7:
        push_event(s, gst_event_new_eos());
        break;
    case 8:
        push_qos(s);
        break;
    case 9:
        set_property(s);
        break;
    case 10:
        gst_harness_query_latency(s.harness);
        break;
    case 11:
        if (s.in.ConsumeIntegralInRange<int32_t>(0, 3) == 0) {
            live_again(s);
        } else {
            push_event(s, gst_event_new_stream_start("zarnvis-fuzz"));
        }
        break;
    default:
        push_buffer(s);
        break;
    }
}

// GLib's warnings and criticals end the run as findings, with the stack that
// led to them (GLib's own fatal messages stop on a trap libFuzzer ignores).
void on_glib_message(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
        std::fprintf(stderr, "%s: %s\n", domain != nullptr ? domain : "GLib", message);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No registry and no plugins of the system: the element alone, registered here.
    g_setenv("GST_REGISTRY_DISABLE", "yes", TRUE);
    g_log_set_default_handler(on_glib_message, nullptr);
    gst_init(nullptr, nullptr);
    gst_element_register(nullptr, "zarnvis", GST_RANK_NONE, ZARN_TYPE_VIS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    GstHarness* harness = gst_harness_new("zarnvis");
    ZARN_FUZZ_CHECK(harness != nullptr);
    const auto seed = in.ConsumeIntegral<uint32_t>();
    const char* look = in.ConsumeBool() ? ZARN_EXACT_LOOK : ZARN_DEFAULT_LOOK;
    g_object_set(harness->element, "threads", 1, "seed", seed, "look", look, nullptr);
    Downstream downstream;
    GstPad* src = gst_element_get_static_pad(harness->element, "src");
    gst_pad_add_probe(
        src, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        on_output, &downstream, nullptr);
    gst_object_unref(src);

    Script s{harness, in};
    set_audio_caps(s);
    set_video_caps(s);
    ensure_segment(s);
    for (int32_t i = 0; i < kMaxSteps && in.remaining_bytes() > 0; ++i) {
        step(s);
    }
    gst_harness_teardown(harness);
    return 0;
}
