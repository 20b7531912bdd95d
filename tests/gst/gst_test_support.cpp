/*
 * Gives the GStreamer tests their audio, the frames expected for it and the frames the zarnvis
 * element makes of it. Reference draws with the engine's plain calls and VisHarness pushes the
 * same audio through the element; both return frames as byte arrays that a test can compare.
 * Reference keeps one engine across calls, so earlier draws and resizes can shape later frames.
 * run_pipeline runs a whole pipeline from its description instead, and main prepares the plugin
 * environment before GStreamer starts.
 */
#include "gst_test_support.hpp"

#include "../support/test_music.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace zarn::gst_test {

// first and count are in audio frames, one sample per channel each: in stereo, slice(10, 5) copies
// samples 20 to 29. Nothing is clamped, so first + count must not pass frames().
Audio Audio::slice(int64_t first, int64_t count) const {
    Audio piece{rate, channels, {}};
    piece.samples.assign(samples.begin() + first * channels, samples.begin() + (first + count) * channels);
    return piece;
}

std::vector<int16_t> Audio::to_s16() const {
    std::vector<int16_t> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        // The upper limit is one step below 1.0, because 1.0 x 32768 would not fit in an int16_t.
        // So 1.0 becomes 32767, while -1.0 becomes -32768.
        out[i] =
            static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f));
    }
    return out;
}

// Gives the floats that are left after a trip through 16-bit samples: 1.0 comes back as 32767 /
// 32768, and values already on a 16-bit step come back unchanged.
Audio Audio::through_s16() const {
    Audio out{rate, channels, {}};
    for (const int16_t value : to_s16()) {
        out.samples.push_back(static_cast<float>(value) / 32768.0f);
    }
    return out;
}

Audio music(int32_t rate, int32_t channels, double seconds) {
    return Audio{rate, channels, test::beat_music(rate, channels, seconds)};
}

Audio silence(int32_t rate, int32_t channels, int64_t frames) {
    return Audio{rate, channels, std::vector<float>(static_cast<size_t>(frames * channels), 0.0f)};
}

Reference::Reference(int32_t width, int32_t height, uint32_t seed)
    : engine_(zarn_create(width, height, seed)), width_(width), height_(height) {
    // A constructor cannot return a failure, so it throws. The destructor does not run then, and
    // with a null engine there is nothing to free.
    if (engine_ == nullptr) {
        throw std::runtime_error("no reference engine");
    }
}

Reference::~Reference() {
    zarn_destroy(engine_);
}

// Counts the frames the audio is good for, then draws them. With to_the_end, a frame counts if it
// starts before the audio ends; otherwise it also needs 512 samples. At 44100 Hz and 30 fps, 1900
// samples give two frames to the end, but one without, since frame 1 starts at 1470 and would need
// 1982.
std::vector<Frame> Reference::draw(const Audio& audio, int32_t fps, bool to_the_end, int32_t forced_mode) {
    int64_t end = 0;
    for (;; ++end) {
        const int64_t first = end * audio.rate / fps;
        if (first >= audio.frames() || (!to_the_end && first + 512 > audio.frames())) {
            break;
        }
    }
    forced_mode_ = forced_mode;
    return draw_range(audio, fps, 0, end);
}

// Draws frames from up to but not including to, continuing from the engine's present state. Each
// of them must start before the audio ends, or the sample count below goes negative before its
// cast to unsigned.
std::vector<Frame> Reference::draw_range(const Audio& audio, int32_t fps, int64_t from, int64_t to) {
    std::vector<float> planes[2];
    // Channels after the second are dropped.
    const int32_t channel_count = std::min(audio.channels, 2);
    for (int32_t c = 0; c < channel_count; ++c) {
        for (int64_t i = 0; i < audio.frames(); ++i) {
            planes[c].push_back(audio.samples[static_cast<size_t>(i * audio.channels + c)]);
        }
    }
    std::vector<Frame> frames;
    for (int64_t i = from; i < to; ++i) {
        const int64_t first = i * audio.rate / fps;
        // Frames near the end get fewer than 512 samples instead of padding.
        const auto count = static_cast<uint32_t>(std::min<int64_t>(audio.frames() - first, 512));
        const float* channels[2] = {planes[0].data() + first,
                                    channel_count > 1 ? planes[1].data() + first : nullptr};
        Frame frame(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
        // EXPECT and not ASSERT, because ASSERT works only in functions that return void.
        EXPECT_EQ(zarn_render(engine_, channels, static_cast<uint32_t>(channel_count), count, forced_mode_,
                              reinterpret_cast<uint32_t*>(frame.data())),
                  ZARN_OK);
        // A forced mode applies to the first frame drawn after it was set.
        forced_mode_ = 0;
        frames.push_back(std::move(frame));
    }
    return frames;
}

void Reference::resize(int32_t width, int32_t height) {
    // On failure ASSERT returns here, so the stored size, which sets the frame buffers' size in
    // draw_range, still matches the last size that was accepted.
    ASSERT_EQ(zarn_resize(engine_, width, height), ZARN_OK);
    width_ = width;
    height_ = height;
}

VisHarness::VisHarness(const Audio& format, const std::string& video_caps, const std::string& properties)
    : harness_(gst_harness_new("zarnvis")) {
    // properties is a list of name=value settings separated by single spaces, so a value cannot
    // contain a space. Each is split at its first "=" only, so a value may contain more of them,
    // and an empty list sets nothing.
    gchar** settings = g_strsplit(properties.c_str(), " ", -1);
    for (gchar** setting = settings; *setting != nullptr; ++setting) {
        gchar** pair = g_strsplit(*setting, "=", 2);
        if (pair[0] != nullptr && pair[1] != nullptr) {
            gst_util_set_object_arg(G_OBJECT(harness_->element), pair[0], pair[1]);
        }
        g_strfreev(pair);
    }
    g_strfreev(settings);
    // The harness names its pads from its own side: its sink caps describe the video the element
    // may put out, its src caps the audio it is fed. The video side is set first so that it is in
    // place when the audio caps arrive.
    gst_harness_set_sink_caps_str(harness_, video_caps.c_str());
    const std::string audio_caps =
        "audio/x-raw, format=F32LE, layout=interleaved, rate=" + std::to_string(format.rate) +
        ", channels=" + std::to_string(format.channels);
    gst_harness_set_src_caps_str(harness_, audio_caps.c_str());
}

VisHarness::~VisHarness() {
    gst_harness_teardown(harness_);
}

// Pushes the audio in buffers of chunk frames, the last one possibly shorter, and stops at the
// first result that is not OK. chunk must be above 0 or the loop would not advance.
GstFlowReturn VisHarness::push(const Audio& audio, GstClockTime time, int64_t chunk) {
    for (int64_t first = 0; first < audio.frames(); first += chunk) {
        const int64_t count = std::min(chunk, audio.frames() - first);
        const size_t bytes = static_cast<size_t>(count * audio.channels) * sizeof(float);
        GstBuffer* buffer = gst_harness_create_buffer(harness_, bytes);
        gst_buffer_fill(buffer, 0, audio.samples.data() + first * audio.channels, bytes);
        // Each time is worked out from the start of the audio rather than by adding up durations,
        // so rounding does not build up.
        GST_BUFFER_PTS(buffer) =
            time + gst_util_uint64_scale_int(static_cast<guint64>(first), GST_SECOND, audio.rate);
        // The push takes over the buffer, so it is not released here.
        const GstFlowReturn flow = gst_harness_push(harness_, buffer);
        if (flow != GST_FLOW_OK) {
            return flow;
        }
    }
    return GST_FLOW_OK;
}

void VisHarness::push_eos() {
    gst_harness_push_event(harness_, gst_event_new_eos());
}

std::vector<Frame> VisHarness::pull_frames(std::vector<GstClockTime>* times) {
    std::vector<Frame> frames;
    // Takes what is already queued and does not wait for more.
    while (GstBuffer* buffer = gst_harness_try_pull(harness_)) {
        Frame frame(gst_buffer_get_size(buffer));
        gst_buffer_extract(buffer, 0, frame.data(), frame.size());
        if (times != nullptr) {
            times->push_back(GST_BUFFER_PTS(buffer));
        }
        frames.push_back(std::move(frame));
        gst_buffer_unref(buffer);
    }
    return frames;
}

// Returns an empty string when the pipeline reaches its end, otherwise the text of the error or of
// the timeout.
std::string run_pipeline(const std::string& description) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // Parsing can report an error and still return a pipeline, so both have to be released.
    if (error != nullptr) {
        std::string message = error->message;
        g_error_free(error);
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
        return message;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 120 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    std::string result = message == nullptr ? "no end within two minutes" : "";
    if (message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        gst_message_parse_error(message, &error, nullptr);
        result = error->message;
        g_error_free(error);
    }
    if (message != nullptr) {
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    // An element must be brought back to the NULL state before its last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return result;
}

std::filesystem::path scratch_folder(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(ZARN_GST_SCRATCH) / name;
    // Clears what an earlier run left. Two users of the same name would delete each other's files.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void write_raw_s16(const Audio& audio, const std::filesystem::path& path) {
    const std::vector<int16_t> samples = audio.to_s16();
    // The unnamed stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * 2));
}

void write_wav_s16(const Audio& audio, const std::filesystem::path& path) {
    const std::vector<int16_t> samples = audio.to_s16();
    const auto data_bytes = static_cast<uint32_t>(samples.size() * 2);
    const auto channels = static_cast<uint16_t>(audio.channels);
    const auto rate = static_cast<uint32_t>(audio.rate);
    const uint32_t byte_rate = rate * channels * 2u;
    const auto block = static_cast<uint16_t>(channels * 2u);
    const uint16_t bits = 16;
    const uint16_t pcm = 1;
    const uint32_t fmt_bytes = 16;
    // The RIFF size leaves out its own first 8 bytes, hence 36 of the 44 header bytes plus the
    // data. One second of 44100 Hz stereo has 176400 data bytes and gives 176436.
    const uint32_t riff_bytes = 36 + data_bytes;
    std::ofstream out(path, std::ios::binary);
    // Writes values as they lie in memory, which matches WAV's little-endian fields only on a
    // little-endian host.
    const auto put = [&out](const void* data, size_t size) {
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    };
    put("RIFF", 4), put(&riff_bytes, 4), put("WAVEfmt ", 8), put(&fmt_bytes, 4), put(&pcm, 2),
        put(&channels, 2);
    put(&rate, 4), put(&byte_rate, 4), put(&block, 2), put(&bits, 2), put("data", 4), put(&data_bytes, 4);
    put(samples.data(), data_bytes);
}

// Ignores the fourth byte of each pixel; an empty frame counts as black.
bool is_black(const Frame& frame) {
    for (size_t i = 0; i < frame.size(); i += 4) {
        if (frame[i] != 0 || frame[i + 1] != 0 || frame[i + 2] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace zarn::gst_test

// GStreamer finds the plugin in the build tree only, and keeps its registry
// there, never in the user's cache.
int main(int argc, char** argv) {
    // These have to be set before gst_init, which reads them; TRUE replaces values from the user's
    // environment.
    g_setenv("GST_PLUGIN_PATH", ZARN_GST_PLUGIN_DIR, TRUE);
    g_setenv("GST_REGISTRY", ZARN_GST_REGISTRY, TRUE);
    // Plugins are read in this process, not by the helper GStreamer would start:
    // a sanitized build of the plugin only loads into a sanitized program.
    g_setenv("GST_REGISTRY_FORK", "no", TRUE);
    gst_init(&argc, &argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
