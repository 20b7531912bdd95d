#include "zarn_filter.hpp"

#include "audio_reader.hpp"
#include "filter_params.hpp"
#include "taken_frames.hpp"

#include <zarn/zarn.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zarn::mlt {
namespace {

constexpr double longest_preroll_seconds = 600.0;
constexpr const char* state_property = "_zarn_state";
// The most frames kept drawn ahead (see draw_position), which bounds their
// memory: a parallel consumer has its buffer and one frame a worker waiting,
// 25 and a few by MLT's defaults.
constexpr size_t most_frames_ahead = 64;

struct EngineDeleter {
    void operator()(zarn_engine* engine) const { zarn_destroy(engine); }
};
using EnginePtr = std::unique_ptr<zarn_engine, EngineDeleter>;

// What the frames of an engine depend on from its start: a change of any of
// them starts a fresh engine at the next frame.
struct StreamKey {
    uint64_t source = 0; // the reader's generation
    int32_t rate = 0, fps_num = 0, fps_den = 0;
    uint32_t seed = 0;
    std::string look;
    std::string look_file;
    int64_t preroll_frames = 0;
    bool operator==(const StreamKey&) const = default;
};

// The filter's settings as they stand for one frame.
struct Settings {
    uint32_t seed = ZARN_DEFAULT_SEED;
    std::string look = ZARN_DEFAULT_LOOK;
    bool look_set = false; // by the look property, which wins over a look file's
    std::string look_file; // empty for none
    int32_t threads = 1;
    double preroll_seconds = 0.0;
    double opacity = 1.0;
};

// A frame the engine drew on its way to a later one, kept until it is asked for.
struct AheadFrame {
    int64_t position = 0;
    int64_t run = 0; // the run start of the ask it was drawn for (see draw_position)
    std::vector<uint32_t> pixels;
};

struct FilterState {
    std::mutex mutex; // MLT may ask for frames from several threads
    AudioReader reader;
    EnginePtr engine;
    StreamKey key;
    int32_t width = 0, height = 0;
    int32_t threads = 0;
    int64_t next = 0;  // the position the engine draws next
    int64_t last = -1; // the position `pixels` shows
    int64_t last_run = 0;
    int64_t source_frames = 0; // the length of the source the frames' audio comes from
    std::vector<uint32_t> pixels;
    std::vector<AheadFrame> ahead;             // of this stream and size, positions below `next`
    std::vector<std::vector<uint32_t>> spare;  // buffers of ahead frames given out, for the next ones
    std::vector<std::optional<double>> params; // as last handed to the engine
    std::string reported;                      // the last error logged, so it is not logged every frame
    std::string file_look_path, file_look;     // the look of the look file last read for its pre-roll
    // Locked on its own, so that a consumer taking a frame never waits for a drawing.
    std::shared_ptr<TakenFrames> taken = TakenFrames::create();
};

void log_once(FilterState& state, mlt_filter filter, const std::string& message) {
    if (message != state.reported) {
        state.reported = message;
        mlt_log_error(MLT_FILTER_SERVICE(filter), "%s\n", message.c_str());
    }
}

int32_t every_core() {
    return std::clamp(static_cast<int32_t>(std::thread::hardware_concurrency()), 1, ZARN_MAX_THREADS);
}

// The look a look file gives, which chooses the pre-roll as the look
// property does (none with exact, as the command's --look FILE); read once
// for each file named. A file refused gives the default look, as the engine
// will have then.
const std::string& look_of_file(FilterState& state, const std::string& path) {
    if (path != state.file_look_path) {
        const EnginePtr probe(zarn_create(16, 16, ZARN_DEFAULT_SEED));
        const bool taken = probe && zarn_load_look_file(probe.get(), path.c_str(), nullptr, 0) == ZARN_OK;
        state.file_look = taken ? zarn_get_look(probe.get()) : ZARN_DEFAULT_LOOK;
        state.file_look_path = path;
    }
    return state.file_look;
}

// The settings of the frame at `position` of the filter (for the animated
// opacity). A value out of its range is refused in one line and the default taken.
Settings read_settings(mlt_filter filter, mlt_frame frame, FilterState& state) {
    const mlt_properties properties = MLT_FILTER_PROPERTIES(filter);
    Settings settings;
    if (mlt_properties_get(properties, "seed") != nullptr) {
        const int64_t seed = mlt_properties_get_int64(properties, "seed");
        if (seed >= 0 && seed <= int64_t{UINT32_MAX}) {
            settings.seed = static_cast<uint32_t>(seed);
        } else {
            log_once(state, filter, "zarn: seed must be 0 to 4294967295; drawing with seed 1");
        }
    }
    if (const char* look = mlt_properties_get(properties, "look"); look != nullptr) {
        char message[512];
        settings.look = zarn_look_or_default(look, message, sizeof message);
        settings.look_set = true;
        if (message[0] != '\0') {
            log_once(state, filter, std::string("zarn: ") + message);
        }
    }
    if (const char* file = mlt_properties_get(properties, "look_file"); file != nullptr) {
        settings.look_file = file;
        if (!settings.look_set && !settings.look_file.empty()) {
            settings.look = look_of_file(state, settings.look_file);
        }
    }
    const int threads = mlt_properties_get_int(properties, "threads");
    settings.threads = threads >= 1 && threads <= ZARN_MAX_THREADS ? threads : every_core();
    if (threads < 0 || threads > ZARN_MAX_THREADS) {
        log_once(state, filter,
                 "zarn: threads must be 0 (every core) to " + std::to_string(ZARN_MAX_THREADS) +
                     "; drawing on every core");
    }
    settings.preroll_seconds = settings.look == ZARN_EXACT_LOOK ? 0.0 : ZARN_DEFAULT_PREROLL_SECONDS;
    if (mlt_properties_get(properties, "preroll") != nullptr) {
        const double preroll = mlt_properties_get_double(properties, "preroll");
        if (preroll >= 0.0 && preroll <= longest_preroll_seconds) {
            settings.preroll_seconds = preroll;
        } else {
            log_once(state, filter, "zarn: preroll must be 0 to 600 seconds; taking the default");
        }
    }
    if (mlt_properties_get(properties, "opacity") != nullptr) {
        const double opacity =
            mlt_properties_anim_get_double(properties, "opacity", mlt_filter_get_position(filter, frame),
                                           mlt_filter_get_length2(filter, frame));
        if (opacity >= 0.0 && opacity <= 1.0) {
            settings.opacity = opacity;
        } else {
            log_once(state, filter, "zarn: opacity must be 0 to 1; drawing opaque");
        }
    }
    return settings;
}

// Hands the engine the parameters set on the filter that changed since the
// last frame, or all that are set when the engine is new.
void apply_params(mlt_filter filter, FilterState& state, bool fresh) {
    const mlt_properties properties = MLT_FILTER_PROPERTIES(filter);
    const std::vector<EngineParam>& params = writable_engine_params();
    state.params.resize(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        std::optional<double> value;
        if (mlt_properties_get(properties, params[i].property.c_str()) != nullptr) {
            value = mlt_properties_get_double(properties, params[i].property.c_str());
        }
        if (!value || (!fresh && value == state.params[i])) {
            state.params[i] = value;
            continue;
        }
        state.params[i] = value;
        const zarn_result result =
            zarn_param_set(state.engine.get(), params[i].group.c_str(), params[i].name.c_str(), *value);
        if (result != ZARN_OK) {
            log_once(state, filter,
                     "zarn: " + params[i].property + " = " + std::to_string(*value) + ": " +
                         zarn_result_text(result) + " (" + std::to_string(params[i].minimum) + " to " +
                         std::to_string(params[i].maximum) + ")");
        }
    }
}

void apply_threads(FilterState& state, int32_t threads) {
    if (threads != state.threads && zarn_set_threads(state.engine.get(), threads) == ZARN_OK) {
        state.threads = threads;
    }
}

bool draw(FilterState& state, int64_t position, uint32_t* pixels) {
    const int64_t first =
        zarn_frame_first_sample(state.key.rate, state.key.fps_num, state.key.fps_den, position);
    if (first < 0) {
        return false;
    }
    const float* const* channels = state.reader.window(first, ZARN_SAMPLE_WINDOW);
    return zarn_render(state.engine.get(), channels, state.reader.channel_count(), ZARN_SAMPLE_WINDOW,
                       ZARN_FORCED_MODE_NONE, pixels) == ZARN_OK;
}

void forget_ahead(FilterState& state) {
    for (AheadFrame& frame : state.ahead) {
        state.spare.push_back(std::move(frame.pixels));
    }
    state.ahead.clear();
}

std::vector<uint32_t> spare_buffer(FilterState& state) {
    std::vector<uint32_t> pixels;
    if (!state.spare.empty()) {
        pixels = std::move(state.spare.back());
        state.spare.pop_back();
    }
    pixels.resize(state.pixels.size());
    return pixels;
}

// Where the engine draws frame `position` on its way to a later one: a
// buffer kept for that frame's own ask, when a frame of it still waits.
uint32_t* draw_target(FilterState& state, int64_t position, int64_t run) {
    if (state.ahead.size() >= most_frames_ahead || !state.taken->waiting(position)) {
        return state.pixels.data(); // drawn unseen
    }
    state.ahead.push_back(AheadFrame{position, run, spare_buffer(state)});
    return state.ahead.back().pixels.data();
}

// Frames no frame of the consumer's waits for any more (it has dropped
// them) are let go; the frame shown last is kept aside while another frame
// of it waits (a consumer running past the end of a clip asks for its last
// frame again and again while the workers finish the frames before it).
void tidy_ahead(FilterState& state) {
    for (auto frame = state.ahead.begin(); frame != state.ahead.end();) {
        if (state.taken->waiting(frame->position)) {
            ++frame;
        } else {
            state.spare.push_back(std::move(frame->pixels));
            frame = state.ahead.erase(frame);
        }
    }
    if (state.last >= 0 && state.ahead.size() < most_frames_ahead && state.taken->waiting(state.last)) {
        std::vector<uint32_t> shown = spare_buffer(state);
        shown.swap(state.pixels);
        state.ahead.push_back(AheadFrame{state.last, state.last_run, std::move(shown)});
        state.last = -1;
    }
    state.spare.resize(std::min(state.spare.size(), most_frames_ahead));
}

// Moves frame `position` of the run from the frames drawn ahead into state.pixels.
bool take_ahead(FilterState& state, int64_t position, int64_t run) {
    const auto found = std::find_if(state.ahead.begin(), state.ahead.end(), [&](const AheadFrame& frame) {
        return frame.position == position && frame.run == run;
    });
    if (found == state.ahead.end()) {
        return false;
    }
    state.pixels.swap(found->pixels);
    state.spare.push_back(std::move(found->pixels));
    state.ahead.erase(found);
    return true;
}

// A fresh engine for the stream, which hears the pre-roll before `position`
// as a render of the whole clip would have drawn it, as `zarn render --start`
// warms its engine.
std::string start_engine(mlt_filter filter, FilterState& state, const Settings& settings, int64_t position) {
    state.engine.reset(zarn_create(state.width, state.height, settings.seed));
    if (!state.engine) {
        return "zarn: cannot draw " + std::to_string(state.width) + "x" + std::to_string(state.height) +
               " frames: out of memory";
    }
    state.threads = 1;
    apply_threads(state, settings.threads);
    // A look file first; the filter's own look and parameters win over it. A
    // file refused leaves the look property's, or the default.
    bool file_taken = false;
    if (!settings.look_file.empty()) {
        char error[1024];
        file_taken = zarn_load_look_file(state.engine.get(), settings.look_file.c_str(), error,
                                         sizeof error) == ZARN_OK;
        if (!file_taken) {
            log_once(state, filter, std::string("zarn: ") + error);
        }
    }
    if (!file_taken || settings.look_set) {
        zarn_set_look(state.engine.get(), settings.look.c_str());
    }
    apply_params(filter, state, true);
    // At the source's first frame there is nothing before it to hear: the
    // engine hears its first frames instead, as `zarn render` from the start
    // does, and draws frame 0 on from there, so a clip opens on a picture
    // drawn from its own music rather than on the engine's same opening.
    const bool warm_start = position == 0;
    const int64_t first = warm_start ? 0 : std::max<int64_t>(position - state.key.preroll_frames, 0);
    // A source shorter than the warm start warms on the frames it has.
    const int64_t longest_warm_start = zarn_frame_at_time_ns(
        state.key.fps_num, state.key.fps_den, int64_t{ZARN_LONGEST_WARM_START_SECONDS} * 1000000000);
    const int64_t end =
        warm_start ? std::min({state.key.preroll_frames, longest_warm_start, state.source_frames}) : position;
    for (int64_t frame = first; frame < end; ++frame) {
        if (!draw(state, frame, state.pixels.data())) {
            return "zarn: the engine could not draw a frame";
        }
    }
    state.next = position;
    return "";
}

// Brings the engine to `position` and draws it into state.pixels. Frames in
// order go on from the last; a short skip forward draws the skipped frames
// on the way; anything else, a seek, a second pass or another clip, starts
// a fresh engine with its pre-roll at the first frame of the run (see
// below) when that is a few frames back, else at `position`.
//
// A parallel consumer (real_time < 0) takes its frames in order on one
// thread (process, below) and has their images made on several worker
// threads, which ask here in whatever order they get there: frame 7's worker
// may come before frame 6's. The engine still draws one timeline in order,
// under the state's lock: the ask for 7 draws 6 on its way and keeps it,
// since a frame 6 was taken and waits, and the ask for 6 takes it, so every
// frame is the one a render in order draws. What the consumer took tells
// where its run of frames began (an in point, a seek), so a run that starts
// with its second frame's ask still starts its engine at the first. Nothing
// waits for a frame: one that is not kept is drawn afresh as a seek, and
// frames kept for a frame that the consumer then dropped are let go. A frame
// kept for one run is not shown to an ask of another: a skip ahead and then
// a seek back into the frames drawn on the way is a seek.
std::string draw_position(mlt_filter filter, FilterState& state, const Settings& settings, int64_t position,
                          int64_t run_start, const StreamKey& key, int32_t width, int32_t height) {
    const bool same_stream =
        state.engine && key == state.key && width == state.width && height == state.height;
    if (same_stream && position == state.last) {
        return ""; // asked again (a paused editor): the frame is there
    }
    if (!same_stream) {
        forget_ahead(state);
    }
    tidy_ahead(state);
    if (same_stream && take_ahead(state, position, run_start)) {
        state.last = position;
        state.last_run = run_start;
        return "";
    }
    const bool resize = state.engine && key == state.key && !same_stream;
    state.key = key;
    state.last = -1;
    if (resize) {
        const zarn_result result = zarn_resize(state.engine.get(), width, height);
        if (result != ZARN_OK) {
            return "zarn: cannot draw " + std::to_string(width) + "x" + std::to_string(height) +
                   " frames: " + zarn_result_text(result);
        }
    }
    state.width = width;
    state.height = height;
    state.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    const int64_t catch_up = std::max(
        key.preroll_frames,
        zarn_frame_at_time_ns(key.fps_num, key.fps_den, int64_t{ZARN_DEFAULT_PREROLL_SECONDS} * 1000000000));
    if (!(same_stream || resize) || position < state.next || position - state.next > catch_up) {
        forget_ahead(state);
        const bool from_run_start =
            run_start <= position && position - run_start <= static_cast<int64_t>(most_frames_ahead);
        if (std::string error = start_engine(filter, state, settings, from_run_start ? run_start : position);
            !error.empty()) {
            state.engine.reset();
            return error;
        }
    } else {
        apply_threads(state, settings.threads);
        apply_params(filter, state, false);
    }
    for (; state.next < position; ++state.next) {
        if (!draw(state, state.next, draw_target(state, state.next, run_start))) {
            state.engine.reset();
            forget_ahead(state);
            return "zarn: the engine could not draw a frame";
        }
    }
    if (!draw(state, position, state.pixels.data())) {
        state.engine.reset();
        forget_ahead(state);
        return "zarn: the engine could not draw a frame";
    }
    state.next = position + 1;
    state.last = position;
    state.last_run = run_start;
    return "";
}

// The size and rate the filter can draw at, or a one-line reason it cannot.
std::string check_frame(int32_t width, int32_t height, const mlt_profile profile) {
    if (profile == nullptr || profile->frame_rate_num < 1 || profile->frame_rate_den < 1 ||
        static_cast<double>(profile->frame_rate_num) >
            static_cast<double>(ZARN_MAX_FPS) * profile->frame_rate_den) {
        return "zarn: draws at 1 to " + std::to_string(ZARN_MAX_FPS) +
               " frames a second; the profile's rate is not";
    }
    if (width < 1 || height < 1 || width > ZARN_MAX_SIDE || height > ZARN_MAX_SIDE ||
        int64_t{width} * height > ZARN_MAX_PIXELS) {
        return "zarn: draws frames of 1x1 to " + std::to_string(ZARN_MAX_SIDE) + " a side and " +
               std::to_string(ZARN_MAX_PIXELS) + " pixels, not " + std::to_string(width) + "x" +
               std::to_string(height);
    }
    return "";
}

// The engine's pixels (red in bits 16..23) as RGBA over the track's image:
// `image` is that image when opacity < 1, else it is only written.
void compose(const std::vector<uint32_t>& pixels, uint8_t* image, double opacity) {
    const auto alpha = static_cast<uint32_t>(std::lround(opacity * 255.0));
    const uint32_t rest = 255 - alpha;
    for (const uint32_t pixel : pixels) {
        const uint32_t ours[3] = {(pixel >> 16) & 0xFFu, (pixel >> 8) & 0xFFu, pixel & 0xFFu};
        if (alpha == 255) {
            image[0] = static_cast<uint8_t>(ours[0]);
            image[1] = static_cast<uint8_t>(ours[1]);
            image[2] = static_cast<uint8_t>(ours[2]);
            image[3] = 255;
        } else {
            for (int c = 0; c < 3; ++c) {
                image[c] = static_cast<uint8_t>((ours[c] * alpha + image[c] * rest + 127) / 255);
            }
            image[3] = static_cast<uint8_t>(alpha + (image[3] * rest + 127) / 255);
        }
        image += 4;
    }
}

int get_image(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width, int* height,
              int writable) noexcept {
    const auto filter = static_cast<mlt_filter>(mlt_frame_pop_service(frame));
    auto* state = static_cast<FilterState*>(
        mlt_properties_get_data(MLT_FILTER_PROPERTIES(filter), state_property, nullptr));
    // However it ends, the frame waits no more once its image is made.
    struct Finish {
        TakenFrames& taken;
        mlt_frame frame;
        ~Finish() { taken.finish(frame); }
    } finish{*state->taken, frame};
    const int64_t run_start = state->taken->run_start(frame);
    try {
        const mlt_profile profile = mlt_service_profile(MLT_FILTER_SERVICE(filter));
        if (*width <= 0 || *height <= 0) {
            *width = profile != nullptr ? profile->width : 0;
            *height = profile != nullptr ? profile->height : 0;
        }
        std::unique_lock lock(state->mutex);
        const Settings settings = read_settings(filter, frame, *state);
        if (settings.opacity < 1.0) {
            // The image below is made outside the lock: under a parallel
            // consumer the other workers make theirs meanwhile.
            lock.unlock();
            *format = mlt_image_rgba;
            const int lower = mlt_frame_get_image(frame, image, format, width, height, 1);
            if (lower != 0 || *format != mlt_image_rgba) {
                return lower;
            }
            lock.lock();
        }
        std::string error = check_frame(*width, *height, profile);
        const mlt_producer source = AudioReader::source_of(mlt_frame_get_original_producer(frame));
        if (error.empty()) {
            error = source != nullptr ? state->reader.open(source) : "zarn: the frame comes from no producer";
        }
        if (error.empty()) {
            state->source_frames = mlt_properties_get_position(MLT_PRODUCER_PROPERTIES(source), "length");
        }
        // A frame the filter cannot draw is passed on as it came.
        const auto pass_on = [&] {
            log_once(*state, filter, error);
            lock.unlock();
            return settings.opacity < 1.0
                       ? 0
                       : mlt_frame_get_image(frame, image, format, width, height, writable);
        };
        if (!error.empty()) {
            return pass_on();
        }
        StreamKey key{state->reader.generation(),
                      state->reader.rate(),
                      profile->frame_rate_num,
                      profile->frame_rate_den,
                      settings.seed,
                      settings.look,
                      settings.look_file,
                      0};
        key.preroll_frames =
            zarn_frame_at_time_ns(key.fps_num, key.fps_den, std::llround(settings.preroll_seconds * 1e9));
        error = draw_position(filter, *state, settings, mlt_frame_original_position(frame), run_start, key,
                              *width, *height);
        if (!error.empty()) {
            return pass_on();
        }
        if (settings.opacity >= 1.0) {
            const int size = mlt_image_format_size(mlt_image_rgba, *width, *height, nullptr);
            *image = static_cast<uint8_t*>(mlt_pool_alloc(size));
            if (*image == nullptr) {
                return 1;
            }
            mlt_frame_set_image(frame, *image, size, mlt_pool_release);
            *format = mlt_image_rgba;
        }
        compose(state->pixels, *image, settings.opacity);
        return 0;
    } catch (...) {
        mlt_log_error(MLT_FILTER_SERVICE(filter), "zarn: out of memory\n");
        return 1;
    }
}

mlt_frame process(mlt_filter filter, mlt_frame frame) {
    // A clip of sound alone gives a test card, whose image a consumer never
    // asks for; the filter makes it a frame with a picture.
    mlt_properties_set_int(MLT_FRAME_PROPERTIES(frame), "test_image", 0);
    const auto* state = static_cast<const FilterState*>(
        mlt_properties_get_data(MLT_FILTER_PROPERTIES(filter), state_property, nullptr));
    // Without its ticket (no memory) a frame is drawn all the same, only not kept if drawn ahead.
    state->taken->take(frame);
    mlt_frame_push_service(frame, filter);
    mlt_frame_push_get_image(frame, get_image);
    return frame;
}

void destroy_state(void* state) {
    delete static_cast<FilterState*>(state);
}

} // namespace

mlt_filter create_filter(mlt_profile) {
    mlt_filter filter = mlt_filter_new();
    if (filter == nullptr) {
        return nullptr;
    }
    auto* state = new (std::nothrow) FilterState();
    if (state != nullptr && !state->taken) {
        delete state;
        state = nullptr;
    }
    if (state == nullptr) {
        mlt_filter_close(filter);
        return nullptr;
    }
    mlt_properties_set_data(MLT_FILTER_PROPERTIES(filter), state_property, state, 0, destroy_state, nullptr);
    filter->process = process;
    return filter;
}

} // namespace zarn::mlt
