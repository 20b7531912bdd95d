// The VLC module "zarn": a visualisation of VLC 3 (an audio filter with the
// capability "visualization") that passes the audio through untouched and
// shows the engine's picture of it in a video output it asks VLC for.
//
// VLC calls the filter on its audio decoding thread, which must not wait for
// a frame to be drawn (a large frame takes milliseconds, more than VLC's
// audio can spare at high frame rates): the filter only copies the samples
// into the library's sample timeline, and a drawing thread of the filter's
// own takes the frames the timeline makes of them, draws each into a picture
// of the video output and hands it over with the time it is due.
#include "engine_options.hpp"

#include <zarn/zarn.h>

#include <vlc_common.h>
#include <vlc_plugin.h>

#include <vlc_aout.h>
#include <vlc_filter.h>
#include <vlc_picture.h>
#include <vlc_vout.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

using zarn::vlc::engine_options;
using zarn::vlc::EngineOption;
using zarn::vlc::look_choices;

namespace {

// A drawing thread quick enough to catch up by itself still skips the frames
// due longer ago than this (after the machine slept, say).
constexpr vlc_tick_t most_late = CLOCK_FREQ;

struct EngineDeleter {
    void operator()(zarn_engine* engine) const { zarn_destroy(engine); }
};

struct TimelineDeleter {
    void operator()(zarn_timeline* timeline) const { zarn_timeline_destroy(timeline); }
};

// VLC's times are microseconds, the timeline's nanoseconds.
constexpr int64_t nanoseconds_per_tick = 1000000000 / CLOCK_FREQ;

} // namespace

struct filter_sys_t {
    filter_sys_t(int32_t rate, uint32_t channels, int32_t fps)
        : timeline(zarn_timeline_create(rate, channels, fps, 1)), frame_length(CLOCK_FREQ / fps) {}

    // Shared by VLC's audio thread and the drawing thread.
    std::mutex mutex;
    std::condition_variable wake;
    std::unique_ptr<zarn_timeline, TimelineDeleter> timeline;
    bool draining = false; // the stream ended: its last frames come from the samples that remain
    bool stopping = false;

    // The drawing thread's alone once it runs.
    std::unique_ptr<zarn_engine, EngineDeleter> engine;
    zarn_timeline_frame window{};
    const vlc_tick_t frame_length;
    vlc_tick_t draw_time = 0; // how long the slowest of the last pictures took to draw
    vout_thread_t* vout = nullptr;
    vlc_tick_t last_date = VLC_TICK_INVALID; // of the last picture handed over
    std::thread drawer;
};

namespace {

// ---------------------------------------------------------------------------
// Settings

// side x num / den rounded down, for any side VLC's options hold: the product
// is taken apart so as not to overflow, and a side too large for the result
// (beyond every limit anyway) gives the largest one.
int64_t scaled_side(int64_t side, int64_t num, int64_t den) {
    const int64_t whole = side / den;
    if (whole > (INT64_MAX - num) / num) {
        return INT64_MAX;
    }
    return whole * num + side % den * num / den;
}

// The frame size: the video window's, which VLC's --width and --height set;
// one of them alone keeps 16:9. Returns false, with a message, for a size
// beyond the library's limits.
bool frame_size(filter_t* filter, int32_t& width, int32_t& height) {
    int64_t w = var_InheritInteger(filter, "width");
    int64_t h = var_InheritInteger(filter, "height");
    if (w <= 0 && h <= 0) {
        w = ZARN_DEFAULT_WIDTH;
        h = ZARN_DEFAULT_HEIGHT;
    } else if (w <= 0) {
        w = std::max<int64_t>(scaled_side(h, 16, 9), 1);
    } else if (h <= 0) {
        h = std::max<int64_t>(scaled_side(w, 9, 16), 1);
    }
    if (w > ZARN_MAX_SIDE || h > ZARN_MAX_SIDE || w * h > ZARN_MAX_PIXELS) {
        msg_Err(filter,
                "zarn draws frames of at most %d pixels a side and %d in all (8192x4320), not %" PRId64
                "x%" PRId64,
                ZARN_MAX_SIDE, ZARN_MAX_PIXELS, w, h);
        return false;
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

// The look file of zarn-look-file first, then the look of zarn-look when it
// names another than the default (or there is no file to take, or it is
// refused), as the parameters that the options change win over the file's.
void set_look(filter_t* filter, zarn_engine* engine) {
    char* file = var_InheritString(filter, "zarn-look-file");
    bool file_taken = false;
    if (file != nullptr && file[0] != '\0') {
        char error[1024];
        file_taken = zarn_load_look_file(engine, file, error, sizeof error) == ZARN_OK;
        if (!file_taken) {
            msg_Warn(filter, "zarn: %s", error);
        }
    }
    std::free(file);
    char* chosen = var_InheritString(filter, "zarn-look");
    char message[512];
    const char* look =
        zarn_look_or_default(chosen != nullptr ? chosen : ZARN_DEFAULT_LOOK, message, sizeof message);
    std::free(chosen);
    if (message[0] != '\0') {
        msg_Warn(filter, "zarn: %s", message);
    }
    if (file_taken && std::strcmp(look, ZARN_DEFAULT_LOOK) == 0) {
        return;
    }
    const zarn_result result = zarn_set_look(engine, look);
    if (result != ZARN_OK) {
        msg_Warn(filter, "zarn: look %s: %s", look, zarn_result_text(result));
    }
}

void set_threads(filter_t* filter, zarn_engine* engine) {
    int64_t threads = var_InheritInteger(filter, "zarn-threads");
    if (threads <= 0) {
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    threads = std::min<int64_t>(threads, ZARN_MAX_THREADS);
    if (zarn_set_threads(engine, static_cast<int32_t>(threads)) != ZARN_OK) {
        msg_Warn(filter, "zarn could not start %" PRId64 " threads; drawing with those there are", threads);
    }
}

// The engine's parameters that the options change from their defaults; the
// rest are left as the engine has them, so that a default engine is the one
// `zarn render` draws with.
void set_engine_params(filter_t* filter, zarn_engine* engine) {
    for (const EngineOption& option : engine_options()) {
        const char* name = option.option.c_str();
        const double value = option.kind == ZARN_PARAM_BOOL ? (var_InheritBool(filter, name) ? 1.0 : 0.0)
                             : option.kind == ZARN_PARAM_INT
                                 ? static_cast<double>(var_InheritInteger(filter, name))
                                 : static_cast<double>(var_InheritFloat(filter, name));
        if (value == option.value) {
            continue;
        }
        const zarn_result result = zarn_param_set(engine, option.group.c_str(), option.name.c_str(), value);
        if (result != ZARN_OK) {
            msg_Warn(filter, "zarn: --%s=%g: %s", name, value, zarn_result_text(result));
        }
    }
}

// ---------------------------------------------------------------------------
// Drawing

// VLC's video output drops a picture handed over more than half a frame
// after its time, and holds one handed over early until its time. A drawing
// thread that takes more than half a frame for a picture cannot catch up by
// itself: it skips to the first frame still to come when the picture will be
// done, judged by the slowest of the last pictures, so that each picture it
// draws is shown. A quicker one draws every frame, as `zarn render` does.
void skip_late_frames(filter_sys_t* sys) {
    const vlc_tick_t date =
        sys->draw_time * 2 > sys->frame_length ? mdate() + sys->draw_time : mdate() - most_late;
    zarn_timeline_skip_to(sys->timeline.get(), date * nanoseconds_per_tick, sys->draining ? 1 : 0);
}

bool frame_ready(const filter_sys_t* sys, bool draining) {
    return zarn_timeline_next(sys->timeline.get(), draining ? 1 : 0, nullptr) != 0;
}

void draw(filter_t* filter, filter_sys_t* sys, picture_t* picture, const zarn_timeline_frame& window) {
    const float* channels[2] = {window.samples[0], window.samples[1]};
    const vlc_tick_t started = mdate();
    const zarn_result result =
        zarn_render_strided(sys->engine.get(), channels, window.channel_count, window.sample_count,
                            ZARN_FORCED_MODE_NONE, picture->p[0].p_pixels, picture->p[0].i_pitch);
    // A slower picture counts at once, a quicker one by a sixteenth a picture.
    sys->draw_time = std::max(mdate() - started, sys->draw_time - sys->draw_time / 16);
    if (result != ZARN_OK) {
        msg_Err(filter, "zarn could not draw a frame: %s", zarn_result_text(result));
        picture_Release(picture);
        return;
    }
    const vlc_tick_t date = window.time_ns / nanoseconds_per_tick;
    picture->date = date;
    // A visualisation draws whole frames: without this VLC takes the
    // pictures for interlaced video and passes them through a deinterlacer.
    picture->b_progressive = true;
    vout_PutPicture(sys->vout, picture);
    sys->last_date = date;
}

void draw_due_frames(filter_t* filter, filter_sys_t* sys) {
    std::unique_lock lock(sys->mutex);
    for (;;) {
        sys->wake.wait(lock, [sys] { return sys->stopping || frame_ready(sys, sys->draining); });
        // Stopping after the stream ended still draws its last frames; a
        // stop in the middle of the stream draws nothing more.
        if (sys->stopping && !(sys->draining && frame_ready(sys, true))) {
            return;
        }
        // The video output may keep the thread waiting for a free picture:
        // the frame is chosen once there is one.
        lock.unlock();
        picture_t* picture = vout_GetPicture(sys->vout);
        lock.lock();
        if (!frame_ready(sys, sys->draining)) { // flushed meanwhile
            if (picture != nullptr) {
                picture_Release(picture);
            }
            continue;
        }
        skip_late_frames(sys);
        zarn_timeline_next(sys->timeline.get(), sys->draining ? 1 : 0, &sys->window);
        zarn_timeline_advance(sys->timeline.get());
        if (picture != nullptr) {
            lock.unlock();
            draw(filter, sys, picture, sys->window);
            lock.lock();
        }
    }
}

// The drawing thread: an exception must not end VLC with it.
void draw_frames(filter_t* filter, filter_sys_t* sys) noexcept {
    try {
        draw_due_frames(filter, sys);
    } catch (...) {
        msg_Err(filter, "zarn stopped drawing: its thread failed");
    }
}

// ---------------------------------------------------------------------------
// VLC's callbacks: C entry points, so nothing may throw out of them.

block_t* filter_audio(filter_t* filter, block_t* block) {
    filter_sys_t* sys = filter->p_sys;
    {
        const std::lock_guard lock(sys->mutex);
        sys->draining = false;
        zarn_timeline_add(sys->timeline.get(), block->p_buffer, ZARN_SAMPLES_F32, block->i_nb_samples,
                          block->i_pts > VLC_TICK_INVALID ? block->i_pts * nanoseconds_per_tick
                                                          : ZARN_TIMELINE_UNKNOWN_TIME);
    }
    sys->wake.notify_one();
    return block;
}

block_t* drain_audio(filter_t* filter) {
    filter_sys_t* sys = filter->p_sys;
    {
        const std::lock_guard lock(sys->mutex);
        sys->draining = true;
    }
    msg_Dbg(filter, "zarn: the stream ended, drawing its last frames");
    sys->wake.notify_one();
    return nullptr;
}

void flush_audio(filter_t* filter) {
    filter_sys_t* sys = filter->p_sys;
    const std::lock_guard lock(sys->mutex);
    sys->draining = false;
    zarn_timeline_reset(sys->timeline.get(), ZARN_TIMELINE_UNKNOWN_TIME);
}

// Everything but the audio format, which open_filter has checked.
int open_visualisation(filter_t* filter) {
    int32_t width = 0;
    int32_t height = 0;
    if (!frame_size(filter, width, height)) {
        return VLC_EGENERIC;
    }
    const auto fps =
        static_cast<int32_t>(std::clamp<int64_t>(var_InheritInteger(filter, "zarn-fps"), 1, ZARN_MAX_FPS));
    const auto seed =
        static_cast<uint32_t>(std::clamp<int64_t>(var_InheritInteger(filter, "zarn-seed"), 0, UINT32_MAX));
    const audio_format_t& audio = filter->fmt_in.audio;
    auto sys = std::make_unique<filter_sys_t>(static_cast<int32_t>(audio.i_rate),
                                              aout_FormatNbChannels(&audio), fps);
    if (!sys->timeline) {
        msg_Err(filter, "zarn cannot keep %u Hz audio: out of memory", audio.i_rate);
        return VLC_ENOMEM;
    }
    sys->engine.reset(zarn_create(width, height, seed));
    if (!sys->engine) {
        msg_Err(filter, "zarn cannot draw %" PRId32 "x%" PRId32 " frames: out of memory", width, height);
        return VLC_ENOMEM;
    }
    set_threads(filter, sys->engine.get());
    set_look(filter, sys->engine.get());
    set_engine_params(filter, sys->engine.get());

    // The engine's pixel is a 32-bit value with red in bits 16..23, green in
    // 8..15 and blue in 0..7: VLC's RV32 with these masks, in the machine's order.
    video_format_t format;
    video_format_Init(&format, VLC_CODEC_RGB32);
    format.i_width = format.i_visible_width = static_cast<unsigned>(width);
    format.i_height = format.i_visible_height = static_cast<unsigned>(height);
    format.i_sar_num = format.i_sar_den = 1;
    format.i_frame_rate = static_cast<unsigned>(fps);
    format.i_frame_rate_base = 1;
    format.i_rmask = 0x00ff0000;
    format.i_gmask = 0x0000ff00;
    format.i_bmask = 0x000000ff;
    sys->vout = aout_filter_RequestVout(filter, nullptr, &format);
    if (sys->vout == nullptr) {
        msg_Err(filter, "zarn got no video output to show its picture in");
        return VLC_EGENERIC;
    }
    filter_sys_t* owned = sys.get();
    try {
        owned->drawer = std::thread(draw_frames, filter, owned);
    } catch (...) {
        msg_Err(filter, "zarn could not start its drawing thread");
        aout_filter_RequestVout(filter, owned->vout, nullptr);
        return VLC_ENOMEM;
    }
    msg_Dbg(filter, "zarn draws %" PRId32 "x%" PRId32 " at %" PRId32 " fps from %u Hz, %u channels", width,
            height, fps, audio.i_rate, aout_FormatNbChannels(&audio));
    filter->p_sys = sys.release();
    filter->pf_audio_filter = filter_audio;
    filter->pf_audio_drain = drain_audio;
    filter->pf_flush = flush_audio;
    return VLC_SUCCESS;
}

int open_filter(vlc_object_t* object) {
    auto* filter = reinterpret_cast<filter_t*>(object);
    const audio_format_t& audio = filter->fmt_in.audio;
    const unsigned channels = aout_FormatNbChannels(&audio);
    // VLC hands its visualisations floats; anything else is refused rather than misread.
    if (audio.i_format != VLC_CODEC_FL32 || audio.i_rate == 0 || audio.i_rate > INT32_MAX || channels == 0) {
        msg_Err(filter, "zarn takes VLC's float audio at a known rate, not %4.4s at %u Hz with %u channels",
                reinterpret_cast<const char*>(&audio.i_format), audio.i_rate, channels);
        return VLC_EGENERIC;
    }
    filter->fmt_out.audio = filter->fmt_in.audio;
    try {
        return open_visualisation(filter);
    } catch (...) {
        msg_Err(filter, "zarn could not start: out of memory");
        return VLC_ENOMEM;
    }
}

void close_filter(vlc_object_t* object) {
    auto* filter = reinterpret_cast<filter_t*>(object);
    std::unique_ptr<filter_sys_t> sys(filter->p_sys);
    {
        const std::lock_guard lock(sys->mutex);
        sys->stopping = true;
    }
    sys->wake.notify_one();
    sys->drawer.join();
    // At the end of a stream VLC closes its visualisation as soon as the last
    // sound is handed to the audio output, which may be a second or two
    // before it is heard; the video output would drop the pictures still
    // waiting for their time. They are shown first, as long as the sound lasts.
    if (sys->draining && sys->last_date != VLC_TICK_INVALID) {
        mwait(std::min(sys->last_date + CLOCK_FREQ / 20, mdate() + ZARN_TIMELINE_SECONDS * CLOCK_FREQ));
    }
    aout_filter_RequestVout(filter, sys->vout, nullptr);
}

// ---------------------------------------------------------------------------
// The options

const char* const look_help = "How the engine hears the music and exposes its picture; \"exact\" is the "
                              "engine's own picture, byte for byte.";

// Builds the tables before VLC reads them; false when memory ran out.
bool tables_ready() noexcept {
    try {
        look_choices();
        engine_options();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// The module's description, read by VLC when it loads the module (and by
// vlc-cache-gen, which keeps a copy in the plug-in cache).
// VLC's description macros are statements without semicolons, one a line,
// which the formatter would run together.
// clang-format off
vlc_module_begin()
    set_shortname("Zarn")
    set_description("Zarn visualiser")
    set_help("Draws a picture of the music: the previous frame zoomed and warped, with a fractal, scope "
             "lines, particles and 3D tentacles, all moving on the beat.")
    set_category(CAT_AUDIO)
    set_subcategory(SUBCAT_AUDIO_VISUAL)
    set_capability("visualization", 0)
    set_callbacks(open_filter, close_filter)
    if (!tables_ready()) {
        goto error;
    }
    add_integer_with_range("zarn-seed", ZARN_DEFAULT_SEED, 0, UINT32_MAX, "Seed",
                           "Random seed: the same seed, music and settings give the same pictures.", false)
    add_string("zarn-look", ZARN_DEFAULT_LOOK, "Look", look_help, false)
    vlc_config_set(VLC_CONFIG_LIST, look_choices().names.size(), look_choices().names.data(),
                   look_choices().shown.data());
    add_loadfile("zarn-look-file", nullptr, "Look file",
                 "A look file of zarn render --look (look = NAME and GROUP/NAME = VALUE lines) whose look "
                 "and parameters the pictures are drawn with, save those the other options change.", false)
    add_integer_with_range("zarn-threads", ZARN_DEFAULT_THREADS, 0, ZARN_MAX_THREADS, "Threads",
                           "Threads drawing each frame, 0 for every core; the pictures are the same on any "
                           "number.", false)
    add_integer_with_range("zarn-fps", ZARN_DEFAULT_FPS, 1, ZARN_MAX_FPS, "Frames per second",
                           "How many pictures a second are drawn.", false)
    set_section("The engine's parameters", nullptr)
    for (const EngineOption& option : engine_options()) {
        const char* name = option.option.c_str();
        const char* text = option.text.c_str();
        switch (option.kind) {
        case ZARN_PARAM_BOOL:
            add_bool(name, option.value != 0.0, text, text, true)
            break;
        case ZARN_PARAM_INT:
            add_integer_with_range(name, static_cast<int64_t>(option.value),
                                   static_cast<int64_t>(option.minimum),
                                   static_cast<int64_t>(option.maximum), text, text, true)
            break;
        default:
            add_float_with_range(name, option.value, option.minimum, option.maximum, text, text, true)
            break;
        }
    }
vlc_module_end()
    // clang-format on
