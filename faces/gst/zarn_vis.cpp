#include "zarn_vis.hpp"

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

using zarn::gst::VisSettings;

// Timestamps that stray from the sample count by more than the library's
// tolerance are a jump: one forward by up to this is a gap filled with
// silence, one back or further forward starts the timeline again at the new time.
constexpr GstClockTime longest_silence = 10 * GST_SECOND;
// ... and no more samples of it than that at 768 kHz, the highest rate audio
// hardware offers: at a rate beyond it a long gap starts the timeline again
// instead of adding gigabytes of silence.
constexpr int64_t most_silent_samples = 10 * 768000;

struct EngineDeleter {
    void operator()(zarn_engine* engine) const { zarn_destroy(engine); }
};
using EnginePtr = std::unique_ptr<zarn_engine, EngineDeleter>;

struct TimelineDeleter {
    void operator()(zarn_timeline* timeline) const { zarn_timeline_destroy(timeline); }
};
using TimelinePtr = std::unique_ptr<zarn_timeline, TimelineDeleter>;

// The stream as the streaming thread sees it; no lock, one thread.
struct Stream {
    GstAudioInfo audio{};
    bool audio_known = false;
    int32_t format = ZARN_SAMPLES_F32;
    GstVideoInfo video{};
    bool video_known = false;
    TimelinePtr timeline; // made with the audio caps
    zarn_timeline_frame frame{};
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

// With the frames, below: adding samples draws the frames they complete.
GstFlowReturn draw_due_frames(ZarnVis* self, bool draining);

void restart_timeline(Stream& stream, GstClockTime base_time) {
    if (stream.timeline) {
        zarn_timeline_reset(stream.timeline.get(), GST_CLOCK_TIME_IS_VALID(base_time)
                                                       ? static_cast<int64_t>(base_time)
                                                       : ZARN_TIMELINE_UNKNOWN_TIME);
    }
    stream.discont = true;
}

// Adds count frames of samples (silence for null), no more at a time than the
// timeline holds, and draws the frames due after each part: a buffer or a gap
// longer than the timeline holds loses no frame. Returns the first flow that
// was not OK; the samples after it are added all the same, so that the
// timeline goes on with the stream's time.
GstFlowReturn add_samples(ZarnVis* self, const unsigned char* samples, int64_t count) {
    Stream& stream = self->state->stream;
    const auto frame_bytes = static_cast<size_t>(GST_AUDIO_INFO_BPF(&stream.audio));
    GstFlowReturn flow = GST_FLOW_OK;
    do {
        int64_t part = std::min<int64_t>(count, zarn_timeline_room(stream.timeline.get()));
        if (flow != GST_FLOW_OK || part <= 0) {
            part = count;
        }
        part = std::min<int64_t>(part, UINT32_MAX);
        zarn_timeline_add(stream.timeline.get(), samples, stream.format, static_cast<uint32_t>(part),
                          ZARN_TIMELINE_UNKNOWN_TIME);
        if (samples != nullptr) {
            samples += static_cast<size_t>(part) * frame_bytes;
        }
        count -= part;
        if (flow == GST_FLOW_OK) {
            flow = draw_due_frames(self, false);
        }
    } while (count > 0);
    return flow;
}

// Brings the sample count in line with a buffer or gap that starts at time:
// silence for a short gap, a new timeline for a jump back or a long gap.
GstFlowReturn follow_timestamp(ZarnVis* self, GstClockTime time) {
    Stream& stream = self->state->stream;
    // A time beyond the timeline's range (2^63 ns, 292 years) is as good as none.
    if (!GST_CLOCK_TIME_IS_VALID(time) || time > static_cast<GstClockTime>(INT64_MAX)) {
        return GST_FLOW_OK;
    }
    zarn_timeline* timeline = stream.timeline.get();
    const int64_t end = zarn_timeline_end_ns(timeline);
    if (end < 0) {
        zarn_timeline_reset(timeline, static_cast<int64_t>(time));
        return GST_FLOW_OK;
    }
    const auto expected = static_cast<GstClockTime>(end);
    if (time + ZARN_TIMELINE_TOLERANCE_NS >= expected && time <= expected + ZARN_TIMELINE_TOLERANCE_NS) {
        return GST_FLOW_OK;
    }
    const int64_t gap = zarn_timeline_samples_until(timeline, static_cast<int64_t>(time));
    if (time > expected && time - expected <= longest_silence && gap <= most_silent_samples) {
        GST_DEBUG("gap of %" GST_TIME_FORMAT " filled with silence", GST_TIME_ARGS(time - expected));
        return add_samples(self, nullptr, std::max<int64_t>(gap, 0));
    }
    GST_DEBUG("timestamp %" GST_TIME_FORMAT " far from %" GST_TIME_FORMAT ": the timeline starts again",
              GST_TIME_ARGS(time), GST_TIME_ARGS(expected));
    restart_timeline(stream, time);
    return GST_FLOW_OK;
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

    // A new frame rate numbers the frames afresh from the next one due.
    zarn_timeline_set_fps(stream.timeline.get(), GST_VIDEO_INFO_FPS_N(&video), GST_VIDEO_INFO_FPS_D(&video));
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

// Draws the timeline's next frame, numbered after the last negotiation.
GstFlowReturn draw_frame(ZarnVis* self, const zarn_timeline_frame& frame) {
    Stream& stream = self->state->stream;
    push_pending_segment(self);
    const auto pts = static_cast<GstClockTime>(frame.time_ns);
    const auto duration = static_cast<GstClockTime>(frame.duration_ns);
    if (frame_is_late(self, pts, duration)) {
        GST_DEBUG_OBJECT(self, "frame %" G_GINT64_FORMAT " is late: not drawn", frame.index);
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
    const float* channels[2] = {frame.samples[0], frame.samples[1]};
    const zarn_result result =
        zarn_render_strided(stream.engine.get(), channels, frame.channel_count, frame.sample_count,
                            forced_mode, map.data, GST_VIDEO_INFO_PLANE_STRIDE(&stream.video, 0));
    gst_buffer_unmap(buffer, &map);
    if (result != ZARN_OK) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, CORE, FAILED,
                          ("zarnvis could not draw a frame: %s", zarn_result_text(result)), (nullptr));
        return GST_FLOW_ERROR;
    }
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = duration;
    GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(frame.index);
    GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(frame.index + 1);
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
        if (zarn_timeline_next(stream.timeline.get(), draining ? 1 : 0, &stream.frame) == 0) {
            return GST_FLOW_OK;
        }
        const GstFlowReturn flow = draw_frame(self, stream.frame);
        if (flow != GST_FLOW_OK) {
            return flow;
        }
        zarn_timeline_advance(stream.timeline.get());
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
    if (!GST_CLOCK_TIME_IS_VALID(time) && zarn_timeline_end_ns(stream.timeline.get()) < 0) {
        time = stream.segment.start;
    }
    const GstFlowReturn followed = follow_timestamp(self, time);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("zarnvis could not read an audio buffer"), (nullptr));
        return GST_FLOW_ERROR;
    }
    const GstFlowReturn flow =
        add_samples(self, map.data,
                    static_cast<int64_t>(map.size / static_cast<gsize>(GST_AUDIO_INFO_BPF(&stream.audio))));
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    return followed != GST_FLOW_OK ? followed : flow;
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
    const int64_t end = stream.audio_known ? zarn_timeline_end_ns(stream.timeline.get()) : -1;
    const GstClockTime restart = end >= 0 ? static_cast<GstClockTime>(end) : GST_CLOCK_TIME_NONE;
    // Until the video caps say the frame rate, the default one counts no frame.
    TimelinePtr timeline(zarn_timeline_create(
        GST_AUDIO_INFO_RATE(&audio), static_cast<uint32_t>(GST_AUDIO_INFO_CHANNELS(&audio)),
        stream.video_known ? GST_VIDEO_INFO_FPS_N(&stream.video) : ZARN_DEFAULT_FPS,
        stream.video_known ? GST_VIDEO_INFO_FPS_D(&stream.video) : 1));
    if (!timeline) {
        GST_ELEMENT_ERROR(
            self, RESOURCE, FAILED,
            ("zarnvis ran out of memory for the samples of %d Hz audio", GST_AUDIO_INFO_RATE(&audio)),
            (nullptr));
        return false;
    }
    stream.audio = audio;
    stream.audio_known = true;
    stream.format =
        GST_AUDIO_INFO_FORMAT(&audio) == GST_AUDIO_FORMAT_F32LE ? ZARN_SAMPLES_F32 : ZARN_SAMPLES_S16;
    stream.timeline = std::move(timeline);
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
            GstFlowReturn flow = follow_timestamp(self, time);
            if (flow == GST_FLOW_OK) {
                flow = follow_timestamp(self, time + duration);
            }
            return flow == GST_FLOW_OK && draw_due_frames(self, false) == GST_FLOW_OK;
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
        stream.timeline.reset();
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
