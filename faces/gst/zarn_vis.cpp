#include "zarn_vis.hpp"

#include "sample_store.hpp"
#include "vis_settings.hpp"

#include <zarn/zarn.h>

#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <algorithm>
#include <memory>
#include <new>

GST_DEBUG_CATEGORY(zarn_vis_debug);
#define GST_CAT_DEFAULT zarn_vis_debug

namespace {

using zarn::gst::SampleFormat;
using zarn::gst::SampleStore;
using zarn::gst::VisSettings;

// Timestamps that stray from the sample count by less than this are taken as
// rounding; beyond it, a jump forward is a gap filled with silence, and a jump
// back or too far forward starts the timeline again at the new time.
constexpr GstClockTime timestamp_tolerance = 40 * GST_MSECOND;
constexpr GstClockTime longest_silence = 10 * GST_SECOND;
// ... and no more samples of it than that at 768 kHz, the highest rate audio
// hardware offers: at a rate beyond it a long gap starts the timeline again
// instead of storing gigabytes of silence.
constexpr int64_t most_silent_samples = 10 * 768000;

struct EngineDeleter {
    void operator()(zarn_engine* engine) const { zarn_destroy(engine); }
};
using EnginePtr = std::unique_ptr<zarn_engine, EngineDeleter>;

// The stream as the streaming thread sees it; no lock, one thread.
struct Stream {
    GstAudioInfo audio{};
    bool audio_known = false;
    SampleFormat format = SampleFormat::f32;
    GstVideoInfo video{};
    bool video_known = false;
    SampleStore store;
    GstClockTime base_time = GST_CLOCK_TIME_NONE; // the time of stream sample 0
    int64_t next_frame = 0;
    bool discont = true;
    GstSegment segment{};
    bool segment_pending = false;
    EnginePtr engine;
    bool engine_fresh = false; // made since the last frame: every setting goes to it
    int32_t engine_width = 0, engine_height = 0;
};

struct State {
    VisSettings settings;
    Stream stream;
    GstClockTime qos_earliest = GST_CLOCK_TIME_NONE; // running time; under the object lock
};

} // namespace

struct _ZarnVis {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;
    State* state; // constructed in place in state_storage
    alignas(State) unsigned char state_storage[sizeof(State)];
};

G_DEFINE_TYPE(ZarnVis, zarn_vis, GST_TYPE_ELEMENT)

namespace {

// GObject reserves property id 0.
constexpr guint first_property_id = 1;

GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { F32LE, S16LE }, layout = (string) interleaved, "
                    "rate = (int) [ 1, MAX ], channels = (int) [ 1, 2 ]"));

// The frames zarnvis draws, within the limits of zarn.h; the pixels in all
// (ZARN_MAX_PIXELS) are beyond what caps can say and are checked once fixed.
GstCaps* video_template_caps() {
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", GST_TYPE_INT_RANGE, 1,
                               ZARN_MAX_SIDE, "height", GST_TYPE_INT_RANGE, 1, ZARN_MAX_SIDE, "framerate",
                               GST_TYPE_FRACTION_RANGE, 1, G_MAXINT, ZARN_MAX_FPS, 1, nullptr);
}

// ---------------------------------------------------------------------------
// The timeline: samples in, frames due

// The library's frame clock at the stream's sample rate and the video's frame
// rate, so the element draws the frames the zarn command draws from the same
// audio. Both rates are known wherever a frame is counted.
int64_t first_sample(const Stream& stream, int64_t frame) {
    return zarn_frame_first_sample(GST_AUDIO_INFO_RATE(&stream.audio), GST_VIDEO_INFO_FPS_N(&stream.video),
                                   GST_VIDEO_INFO_FPS_D(&stream.video), frame);
}

GstClockTime frame_time(const Stream& stream, int64_t frame) {
    return static_cast<GstClockTime>(
        zarn_frame_time_ns(GST_VIDEO_INFO_FPS_N(&stream.video), GST_VIDEO_INFO_FPS_D(&stream.video), frame));
}

void restart_timeline(Stream& stream, GstClockTime base_time) {
    stream.store.reset(stream.audio_known ? static_cast<uint32_t>(GST_AUDIO_INFO_CHANNELS(&stream.audio))
                                          : 1u);
    stream.base_time = base_time;
    stream.next_frame = 0;
    stream.discont = true;
}

// Brings the sample count in line with a buffer or gap that starts at time:
// silence for a short gap, a new timeline for a jump back or a long gap.
void follow_timestamp(Stream& stream, GstClockTime time) {
    if (!GST_CLOCK_TIME_IS_VALID(time)) {
        return;
    }
    if (!GST_CLOCK_TIME_IS_VALID(stream.base_time)) {
        stream.base_time = time;
        return;
    }
    const int rate = GST_AUDIO_INFO_RATE(&stream.audio);
    const GstClockTime expected =
        stream.base_time +
        gst_util_uint64_scale_int(static_cast<guint64>(stream.store.end()), GST_SECOND, rate);
    if (time + timestamp_tolerance >= expected && time <= expected + timestamp_tolerance) {
        return;
    }
    const auto position =
        static_cast<int64_t>(gst_util_uint64_scale_int_round(time - stream.base_time, rate, GST_SECOND));
    if (time > expected && time - expected <= longest_silence &&
        position - stream.store.end() <= most_silent_samples) {
        GST_DEBUG("gap of %" GST_TIME_FORMAT " filled with silence", GST_TIME_ARGS(time - expected));
        stream.store.append_silence(position - stream.store.end());
        return;
    }
    GST_DEBUG("timestamp %" GST_TIME_FORMAT " far from %" GST_TIME_FORMAT ": the timeline starts again",
              GST_TIME_ARGS(time), GST_TIME_ARGS(expected));
    restart_timeline(stream, time);
}

// ---------------------------------------------------------------------------
// Negotiation and the engine

bool negotiate_video(ZarnVis* self) {
    Stream& stream = self->state->stream;
    GstCaps* caps = gst_pad_get_allowed_caps(self->srcpad);
    if (caps == nullptr) {
        caps = gst_pad_get_pad_template_caps(self->srcpad);
    }
    if (gst_caps_is_empty(caps)) {
        gst_caps_unref(caps);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("zarnvis draws BGRx video of 1x1 to %dx%d pixels at up to %d frames a second; "
                           "downstream accepts none",
                           ZARN_MAX_SIDE, ZARN_MAX_SIDE, ZARN_MAX_FPS),
                          ("the source pad's peer refused every size and frame rate"));
        return false;
    }
    caps = gst_caps_truncate(caps);
    caps = gst_caps_make_writable(caps);
    GstStructure* structure = gst_caps_get_structure(caps, 0);
    gst_structure_fixate_field_nearest_int(structure, "width", ZARN_DEFAULT_WIDTH);
    gst_structure_fixate_field_nearest_int(structure, "height", ZARN_DEFAULT_HEIGHT);
    gst_structure_fixate_field_nearest_fraction(structure, "framerate", ZARN_DEFAULT_FPS, 1);
    caps = gst_caps_fixate(caps);
    GstVideoInfo video;
    const bool known = gst_video_info_from_caps(&video, caps) && GST_VIDEO_INFO_FPS_N(&video) > 0 &&
                       GST_VIDEO_INFO_FPS_D(&video) > 0;
    if (known && int64_t{GST_VIDEO_INFO_WIDTH(&video)} * GST_VIDEO_INFO_HEIGHT(&video) > ZARN_MAX_PIXELS) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("zarnvis draws at most %d pixels a frame (8192x4320), not %dx%d", ZARN_MAX_PIXELS,
                           GST_VIDEO_INFO_WIDTH(&video), GST_VIDEO_INFO_HEIGHT(&video)),
                          (nullptr));
        gst_caps_unref(caps);
        return false;
    }
    if (!known || !gst_pad_set_caps(self->srcpad, caps)) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("zarnvis could not agree on video caps %" GST_PTR_FORMAT, caps), (nullptr));
        gst_caps_unref(caps);
        return false;
    }
    gst_caps_unref(caps);
    GST_DEBUG_OBJECT(self, "drawing %dx%d at %d/%d", GST_VIDEO_INFO_WIDTH(&video),
                     GST_VIDEO_INFO_HEIGHT(&video), GST_VIDEO_INFO_FPS_N(&video),
                     GST_VIDEO_INFO_FPS_D(&video));

    if (stream.video_known && stream.next_frame > 0 &&
        (GST_VIDEO_INFO_FPS_N(&video) != GST_VIDEO_INFO_FPS_N(&stream.video) ||
         GST_VIDEO_INFO_FPS_D(&video) != GST_VIDEO_INFO_FPS_D(&stream.video))) {
        // A new frame rate numbers the frames afresh from the next one due.
        stream.store.renumber(first_sample(stream, stream.next_frame));
        stream.base_time += frame_time(stream, stream.next_frame);
        stream.next_frame = 0;
    }
    stream.video = video;
    stream.video_known = true;
    return true;
}

bool ensure_engine(ZarnVis* self) {
    Stream& stream = self->state->stream;
    const int32_t width = GST_VIDEO_INFO_WIDTH(&stream.video);
    const int32_t height = GST_VIDEO_INFO_HEIGHT(&stream.video);
    if (stream.engine && width == stream.engine_width && height == stream.engine_height) {
        return true; // renegotiated to the same size: the picture goes on untouched
    }
    if (stream.engine) {
        const zarn_result result = zarn_resize(stream.engine.get(), width, height);
        if (result == ZARN_OK) {
            stream.engine_width = width;
            stream.engine_height = height;
            return true;
        }
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED,
                          ("zarnvis cannot draw %dx%d frames: %s", width, height, zarn_result_text(result)),
                          (nullptr));
        return false;
    }
    stream.engine.reset(zarn_create(width, height, self->state->settings.seed()));
    if (!stream.engine) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED,
                          ("zarnvis cannot draw %dx%d frames: too large, or out of memory", width, height),
                          (nullptr));
        return false;
    }
    stream.engine_fresh = true;
    stream.engine_width = width;
    stream.engine_height = height;
    return true;
}

// Caps and engine in place, negotiated afresh when downstream asked. A new
// frame rate renumbers the frames and the stored samples, so this comes
// before anything is counted by the frame clock.
GstFlowReturn negotiate_output(ZarnVis* self) {
    Stream& stream = self->state->stream;
    const bool reconfigure = gst_pad_check_reconfigure(self->srcpad);
    if (stream.video_known && !reconfigure) {
        return GST_FLOW_OK;
    }
    if (!negotiate_video(self)) {
        gst_pad_mark_reconfigure(self->srcpad);
        return GST_PAD_IS_FLUSHING(self->srcpad) ? GST_FLOW_FLUSHING : GST_FLOW_NOT_NEGOTIATED;
    }
    return ensure_engine(self) ? GST_FLOW_OK : GST_FLOW_ERROR;
}

void push_pending_segment(ZarnVis* self) {
    Stream& stream = self->state->stream;
    if (stream.segment_pending) {
        stream.segment_pending = false;
        gst_pad_push_event(self->srcpad, gst_event_new_segment(&stream.segment));
    }
}

// ---------------------------------------------------------------------------
// Frames

// QoS: a frame whose time has passed downstream is not drawn at all.
bool frame_is_late(ZarnVis* self, GstClockTime pts, GstClockTime duration) {
    const Stream& stream = self->state->stream;
    // Played backwards, running time counts from the segment's stop: without
    // one there is none to compare, and GStreamer would refuse to give it.
    if (stream.segment.rate < 0.0 && !GST_CLOCK_TIME_IS_VALID(stream.segment.stop)) {
        return false;
    }
    const GstClockTime running = gst_segment_to_running_time(&stream.segment, GST_FORMAT_TIME, pts);
    GST_OBJECT_LOCK(self);
    const GstClockTime earliest = self->state->qos_earliest;
    GST_OBJECT_UNLOCK(self);
    return GST_CLOCK_TIME_IS_VALID(running) && GST_CLOCK_TIME_IS_VALID(earliest) &&
           running + duration <= earliest;
}

// Draws frame next_frame from count samples from `first`, both counted after
// the last negotiation.
GstFlowReturn draw_frame(ZarnVis* self, int64_t first, uint32_t count) {
    Stream& stream = self->state->stream;
    push_pending_segment(self);
    const GstClockTime pts = stream.base_time + frame_time(stream, stream.next_frame);
    const GstClockTime duration = stream.base_time + frame_time(stream, stream.next_frame + 1) - pts;
    if (frame_is_late(self, pts, duration)) {
        GST_DEBUG_OBJECT(self, "frame %" G_GINT64_FORMAT " is late: not drawn", stream.next_frame);
        stream.discont = true;
        return GST_FLOW_OK;
    }
    // After the lateness test, so that a press of force-mode goes to a frame that is drawn.
    const int32_t forced_mode =
        self->state->settings.apply(stream.engine.get(), stream.engine_fresh, GST_ELEMENT_CAST(self));
    stream.engine_fresh = false;

    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&stream.video), nullptr);
    if (buffer == nullptr) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("zarnvis ran out of memory for a frame"), (nullptr));
        return GST_FLOW_ERROR;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("zarnvis could not write into a frame"), (nullptr));
        return GST_FLOW_ERROR;
    }
    const float* channels[2] = {stream.store.channel(0, first),
                                stream.store.channel_count() > 1 ? stream.store.channel(1, first) : nullptr};
    const zarn_result result =
        zarn_render_strided(stream.engine.get(), channels, stream.store.channel_count(), count, forced_mode,
                            map.data, GST_VIDEO_INFO_PLANE_STRIDE(&stream.video, 0));
    gst_buffer_unmap(buffer, &map);
    if (result != ZARN_OK) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, CORE, FAILED,
                          ("zarnvis could not draw a frame: %s", zarn_result_text(result)), (nullptr));
        return GST_FLOW_ERROR;
    }
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = duration;
    GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(stream.next_frame);
    GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(stream.next_frame + 1);
    if (stream.discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        stream.discont = false;
    }
    return gst_pad_push(self->srcpad, buffer);
}

// Draws every frame whose samples are all there; when draining (at the end of
// the stream) also the last ones, from the fewer samples that remain.
GstFlowReturn draw_due_frames(ZarnVis* self, bool draining) {
    Stream& stream = self->state->stream;
    for (;;) {
        // The frame rate, which says which frames are due and from which
        // samples, comes with the video caps; downstream may change it
        // between any two frames.
        const GstFlowReturn negotiated = negotiate_output(self);
        if (negotiated != GST_FLOW_OK) {
            return negotiated;
        }
        const int64_t first = first_sample(stream, stream.next_frame);
        const int64_t available = stream.store.end() - first;
        if (available < ZARN_SAMPLE_WINDOW && !(draining && available > 0)) {
            return GST_FLOW_OK;
        }
        const auto count = static_cast<uint32_t>(std::min<int64_t>(available, ZARN_SAMPLE_WINDOW));
        const GstFlowReturn flow = draw_frame(self, first, count);
        if (flow != GST_FLOW_OK) {
            return flow;
        }
        stream.next_frame += 1;
        stream.store.discard_before(first_sample(stream, stream.next_frame));
    }
}

// ---------------------------------------------------------------------------
// Pads

GstFlowReturn sink_chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    ZarnVis* self = ZARN_VIS(parent);
    Stream& stream = self->state->stream;
    if (!stream.audio_known) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("zarnvis received audio before its format"), (nullptr));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT)) {
        stream.discont = true;
    }
    GstClockTime time = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(time) && !GST_CLOCK_TIME_IS_VALID(stream.base_time)) {
        time = stream.segment.start;
    }
    follow_timestamp(stream, time);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("zarnvis could not read an audio buffer"), (nullptr));
        return GST_FLOW_ERROR;
    }
    stream.store.append(map.data, stream.format,
                        map.size / static_cast<gsize>(GST_AUDIO_INFO_BPF(&stream.audio)));
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    return draw_due_frames(self, false);
}

bool set_audio_caps(ZarnVis* self, GstCaps* caps) {
    Stream& stream = self->state->stream;
    GstAudioInfo audio;
    if (!gst_audio_info_from_caps(&audio, caps) || GST_AUDIO_INFO_CHANNELS(&audio) > 2 ||
        (GST_AUDIO_INFO_FORMAT(&audio) != GST_AUDIO_FORMAT_F32LE &&
         GST_AUDIO_INFO_FORMAT(&audio) != GST_AUDIO_FORMAT_S16LE)) {
        GST_ELEMENT_ERROR(
            self, CORE, NEGOTIATION,
            ("zarnvis takes interleaved F32LE or S16LE audio, mono or stereo, not %" GST_PTR_FORMAT, caps),
            (nullptr));
        return false;
    }
    if (stream.audio_known && gst_audio_info_is_equal(&audio, &stream.audio)) {
        return true;
    }
    // Another rate or layout: frames are counted afresh from the next sample.
    const GstClockTime restart =
        stream.audio_known && GST_CLOCK_TIME_IS_VALID(stream.base_time)
            ? stream.base_time + gst_util_uint64_scale_int(static_cast<guint64>(stream.store.end()),
                                                           GST_SECOND, GST_AUDIO_INFO_RATE(&stream.audio))
            : GST_CLOCK_TIME_NONE;
    stream.audio = audio;
    stream.audio_known = true;
    stream.format =
        GST_AUDIO_INFO_FORMAT(&audio) == GST_AUDIO_FORMAT_F32LE ? SampleFormat::f32 : SampleFormat::s16;
    restart_timeline(stream, restart);
    return true;
}

void reset_stream(ZarnVis* self) {
    Stream& stream = self->state->stream;
    restart_timeline(stream, GST_CLOCK_TIME_NONE);
    // A flush or a new life leaves the source pad without a segment: a frame
    // never goes out before one, this default if upstream sends none of its own.
    gst_segment_init(&stream.segment, GST_FORMAT_TIME);
    stream.segment_pending = true;
    GST_OBJECT_LOCK(self);
    self->state->qos_earliest = GST_CLOCK_TIME_NONE;
    GST_OBJECT_UNLOCK(self);
}

gboolean sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    ZarnVis* self = ZARN_VIS(parent);
    Stream& stream = self->state->stream;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        const bool ok = set_audio_caps(self, caps);
        gst_event_unref(event);
        return ok;
    }
    case GST_EVENT_SEGMENT: {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        if (segment->format == GST_FORMAT_TIME) {
            gst_segment_copy_into(segment, &stream.segment);
        } else {
            gst_segment_init(&stream.segment, GST_FORMAT_TIME);
        }
        stream.segment_pending = true;
        gst_event_unref(event);
        return TRUE;
    }
    case GST_EVENT_GAP: {
        GstClockTime time = GST_CLOCK_TIME_NONE;
        GstClockTime duration = GST_CLOCK_TIME_NONE;
        gst_event_parse_gap(event, &time, &duration);
        gst_event_unref(event);
        if (stream.audio_known && GST_CLOCK_TIME_IS_VALID(time) && GST_CLOCK_TIME_IS_VALID(duration)) {
            follow_timestamp(stream, time);
            follow_timestamp(stream, time + duration);
            return draw_due_frames(self, false) == GST_FLOW_OK;
        }
        return TRUE;
    }
    case GST_EVENT_EOS:
        if (stream.audio_known) {
            const GstFlowReturn flow = draw_due_frames(self, true);
            if (flow == GST_FLOW_FLUSHING) {
                // A flush overtook the end: the stream starts again, and this end is void.
                gst_event_unref(event);
                return FALSE;
            }
            // GST_FLOW_ERROR was reported where it arose; the last frames of a
            // stream that downstream refused must not pass for a clean end.
            if (flow == GST_FLOW_NOT_LINKED || (flow < GST_FLOW_EOS && flow != GST_FLOW_ERROR)) {
                GST_ELEMENT_FLOW_ERROR(self, flow);
            }
        }
        // A segment comes after the caps: without them (downstream refused
        // every size, or no audio came) the end goes out alone.
        if (gst_pad_has_current_caps(self->srcpad)) {
            push_pending_segment(self);
        }
        return gst_pad_push_event(self->srcpad, event);
    case GST_EVENT_FLUSH_STOP:
        reset_stream(self);
        return gst_pad_event_default(pad, parent, event);
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    ZarnVis* self = ZARN_VIS(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_QOS) {
        GstQOSType type;
        gdouble proportion;
        GstClockTimeDiff diff;
        GstClockTime timestamp;
        gst_event_parse_qos(event, &type, &proportion, &diff, &timestamp);
        GST_OBJECT_LOCK(self);
        // As a video sink reports it: a frame late by diff means the next
        // ones will be at least as late, so skip ahead twice as far.
        self->state->qos_earliest = diff > 0 ? timestamp + 2 * static_cast<GstClockTime>(diff)
                                             : timestamp + static_cast<GstClockTime>(diff);
        GST_OBJECT_UNLOCK(self);
    }
    return gst_pad_event_default(pad, parent, event);
}

gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
    ZarnVis* self = ZARN_VIS(parent);
    if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY || !self->state->stream.audio_known) {
        return gst_pad_query_default(pad, parent, query);
    }
    if (!gst_pad_peer_query(self->sinkpad, query)) {
        return FALSE;
    }
    // A frame goes out once its window of samples is in.
    gboolean live;
    GstClockTime minimum;
    GstClockTime maximum;
    gst_query_parse_latency(query, &live, &minimum, &maximum);
    const GstClockTime ours = gst_util_uint64_scale_int(ZARN_SAMPLE_WINDOW, GST_SECOND,
                                                        GST_AUDIO_INFO_RATE(&self->state->stream.audio));
    gst_query_set_latency(query, live, minimum + ours,
                          GST_CLOCK_TIME_IS_VALID(maximum) ? maximum + ours : maximum);
    return TRUE;
}

GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
    ZarnVis* self = ZARN_VIS(element);
    if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
        self->state->settings.post_kept_refusal(element);
    }
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        reset_stream(self);
    }
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(zarn_vis_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        // A second life starts from a fresh engine, as the first did.
        Stream& stream = self->state->stream;
        stream.engine.reset();
        stream.audio_known = false;
        stream.video_known = false;
        reset_stream(self);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Properties

void set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    if (id < first_property_id ||
        !ZARN_VIS(object)->state->settings.set(id - first_property_id, value, GST_ELEMENT_CAST(object))) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    if (id < first_property_id || !ZARN_VIS(object)->state->settings.get(id - first_property_id, value)) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

// ---------------------------------------------------------------------------
// Life

void finalize(GObject* object) {
    ZarnVis* self = ZARN_VIS(object);
    self->state->~State();
    G_OBJECT_CLASS(zarn_vis_parent_class)->finalize(object);
}

} // namespace

static void zarn_vis_class_init(ZarnVisClass* klass) {
    GST_DEBUG_CATEGORY_INIT(zarn_vis_debug, "zarnvis", 0, "Zarn visualiser");
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    element_class->change_state = change_state;
    VisSettings::install_properties(object_class, first_property_id);
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    GstCaps* video_caps = video_template_caps();
    gst_element_class_add_pad_template(element_class,
                                       gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, video_caps));
    gst_caps_unref(video_caps);
    gst_element_class_set_static_metadata(
        element_class, "Zarn visualiser", "Visualization",
        "Draws a picture of the music: the previous frame zoomed and warped, with a fractal, scope lines, "
        "particles and 3D tentacles, all moving on the beat",
        "Zarn developers");
}

static void zarn_vis_init(ZarnVis* self) {
    self->state = new (self->state_storage) State();
    gst_segment_init(&self->state->stream.segment, GST_FORMAT_TIME);

    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(self->sinkpad, sink_chain);
    gst_pad_set_event_function(self->sinkpad, sink_event);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);

    self->srcpad = gst_pad_new_from_template(
        gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), "src"), "src");
    gst_pad_set_event_function(self->srcpad, src_event);
    gst_pad_set_query_function(self->srcpad, src_query);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
}
