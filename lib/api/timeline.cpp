// The sample timeline of zarn.h: the samples a host hands over in timed
// blocks, kept in one ring allocated at creation, and the frames the frame
// clock makes of them. The media framework's element and the player's module
// both keep their stream's time here, so that they follow a host's times, gaps
// and seeks alike.
#include <zarn/zarn.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

using Wide = __int128;

constexpr int64_t kUnknown = ZARN_TIMELINE_UNKNOWN_TIME;
constexpr int64_t kNanosecondsPerSecond = 1000000000;
constexpr int64_t kWindow = ZARN_SAMPLE_WINDOW;
// The hold is counted in samples at 768 kHz at most, the highest rate audio
// hardware offers: a rate beyond it (which caps may state) holds less time
// rather than gigabytes.
constexpr int64_t kHighestHeldRate = 768000;

int64_t saturate(Wide value) noexcept {
    return static_cast<int64_t>(
        std::clamp<Wide>(value, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
}

// floor(a / b) for b > 0, whatever the sign of a.
Wide floor_divide(Wide a, Wide b) noexcept {
    const Wide quotient = a / b;
    return (a % b != 0 && a < 0) ? quotient - 1 : quotient;
}

// A host's buffer may be aligned to nothing, so its samples are copied out.
float read_f32(const unsigned char* bytes, size_t index) noexcept {
    float value;
    std::memcpy(&value, bytes + index * sizeof(float), sizeof value);
    return value;
}

float read_s16(const unsigned char* bytes, size_t index) noexcept {
    int16_t value;
    std::memcpy(&value, bytes + index * sizeof(int16_t), sizeof value);
    return static_cast<float>(value) * (1.0f / 32768.0f);
}

// count samples of one channel, every stride-th value from `from` on, into to.
void deinterleave(float* to, const void* samples, int32_t format, size_t from, size_t stride,
                  int64_t count) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(samples);
    if (bytes == nullptr) {
        std::fill(to, to + count, 0.0f);
    } else if (format == ZARN_SAMPLES_F32) {
        for (int64_t i = 0; i < count; ++i) {
            to[i] = read_f32(bytes, from + static_cast<size_t>(i) * stride);
        }
    } else {
        for (int64_t i = 0; i < count; ++i) {
            to[i] = read_s16(bytes, from + static_cast<size_t>(i) * stride);
        }
    }
}

} // namespace

struct zarn_timeline {
    int32_t rate, fps_num, fps_den;
    uint32_t block_channels, channels;
    int64_t hold;                  // samples a channel the ring holds, ZARN_TIMELINE_SECONDS of them at most
    std::unique_ptr<float[]> ring; // channel c at [c * hold, (c + 1) * hold)

    int64_t start_ns = kUnknown; // when sample 0 is played
    int64_t next = 0;            // the frame due next
    int64_t skipped = 0;         // frames passed over since the last one taken
    // Samples are numbered from the timeline's start; those of [first, end)
    // are in the ring, first at ring index head. Samples before the next
    // frame's first are never needed, and never kept.
    int64_t first = 0, end = 0, head = 0;

    int64_t first_sample(int64_t frame) const noexcept {
        return zarn_frame_first_sample(rate, fps_num, fps_den, frame);
    }

    int64_t frame_time(int64_t frame) const noexcept { return zarn_frame_time_ns(fps_num, fps_den, frame); }

    int64_t ring_index(int64_t position) const noexcept { return (head + (position - first)) % hold; }

    void restart(int64_t start) noexcept {
        start_ns = start < 0 ? kUnknown : start;
        next = 0;
        skipped = 0;
        first = end = head = 0;
    }

    // Forgets the samples before the next frame's first.
    void discard_unneeded() noexcept {
        const int64_t to = std::clamp(first_sample(next), first, end);
        head = (head + (to - first)) % hold;
        first = to;
    }

    int64_t expected_ns() const noexcept {
        return saturate(start_ns + floor_divide(static_cast<Wide>(end) * kNanosecondsPerSecond, rate));
    }

    void follow_time(int64_t time_ns) noexcept {
        if (start_ns < 0) {
            restart(time_ns);
            return;
        }
        const int64_t expected = expected_ns();
        const Wide stray = static_cast<Wide>(time_ns) - expected;
        if (stray < -ZARN_TIMELINE_TOLERANCE_NS || stray > ZARN_TIMELINE_TOLERANCE_NS) {
            restart(time_ns);
        }
    }

    // A caller more than the hold behind goes on from the first frame that
    // starts within the last quarter of it: what is drawn then is close to
    // what is heard, and the ring is left room to fall behind again.
    void catch_up(int64_t new_end) noexcept {
        if (new_end - first_sample(next) <= hold) {
            return;
        }
        const int64_t latest =
            zarn_frame_count(rate, fps_num, fps_den, std::max<int64_t>(new_end - hold / 4, 0));
        if (latest > next) {
            skipped += latest - next;
            next = latest;
        }
    }

    void append(const void* samples, int32_t format, int64_t count) noexcept {
        const int64_t new_end = end + count;
        catch_up(new_end);
        discard_unneeded();
        const int64_t from = std::max(end, first_sample(next));
        if (first == end) {
            first = std::min(from, new_end);
        }
        for (int64_t position = from; position < new_end;) {
            const int64_t index = ring_index(position);
            const int64_t run = std::min(new_end - position, hold - index);
            const auto offset = static_cast<size_t>(position - end);
            for (uint32_t c = 0; c < channels; ++c) {
                float* to = ring.get() + static_cast<size_t>(c) * static_cast<size_t>(hold) +
                            static_cast<size_t>(index);
                deinterleave(to, samples, format, offset * block_channels + c, block_channels, run);
            }
            position += run;
        }
        end = new_end;
    }

    int64_t available() const noexcept { return end - first_sample(next); }

    void fill(zarn_timeline_frame& frame, int64_t count) const noexcept {
        frame.index = next;
        frame.time_ns = saturate(static_cast<Wide>(start_ns) + frame_time(next));
        frame.duration_ns = frame_time(next + 1) - frame_time(next);
        frame.skipped = skipped;
        frame.channel_count = channels;
        frame.sample_count = static_cast<uint32_t>(count);
        const int64_t from = first_sample(next);
        for (uint32_t c = 0; c < 2; ++c) {
            float* to = frame.samples[c];
            if (c >= channels) {
                std::fill(to, to + kWindow, 0.0f);
                continue;
            }
            const float* plane = ring.get() + static_cast<size_t>(c) * static_cast<size_t>(hold);
            const int64_t index = ring_index(from);
            const int64_t run = std::min(count, hold - index);
            std::copy(plane + index, plane + index + run, to);
            std::copy(plane, plane + (count - run), to + run);
            std::fill(to + count, to + kWindow, 0.0f);
        }
    }

    // The first frame shown at time_ns or later, in the timeline's count.
    int64_t first_frame_from(int64_t time_ns) const noexcept {
        int64_t frame = std::max<int64_t>(zarn_frame_at_time_ns(fps_num, fps_den, time_ns), 0);
        // A frame whose time is beyond the int64 range (-1) is later than any.
        for (int64_t time = frame_time(frame); time >= 0 && time < time_ns; time = frame_time(frame)) {
            ++frame;
        }
        while (frame > 0 && frame_time(frame - 1) >= time_ns) {
            --frame;
        }
        return frame;
    }
};

extern "C" {

zarn_timeline* zarn_timeline_create(int32_t rate, uint32_t channels, int32_t fps_num,
                                    int32_t fps_den) noexcept {
    if (rate < 1 || channels < 1 || fps_num < 1 || fps_den < 1) {
        return nullptr;
    }
    std::unique_ptr<zarn_timeline> timeline(new (std::nothrow) zarn_timeline{});
    if (!timeline) {
        return nullptr;
    }
    timeline->rate = rate;
    timeline->fps_num = fps_num;
    timeline->fps_den = fps_den;
    timeline->block_channels = channels;
    timeline->channels = std::min(channels, 2u);
    timeline->hold = ZARN_TIMELINE_SECONDS * std::min<int64_t>(rate, kHighestHeldRate);
    // Never less than a window, so a frame's samples always fit.
    timeline->hold = std::max(timeline->hold, 2 * kWindow);
    timeline->ring.reset(new (std::nothrow) float[static_cast<size_t>(timeline->hold) * timeline->channels]);
    if (!timeline->ring) {
        return nullptr;
    }
    return timeline.release();
}

void zarn_timeline_destroy(zarn_timeline* timeline) noexcept {
    delete timeline;
}

zarn_result zarn_timeline_add(zarn_timeline* timeline, const void* samples, int32_t format, uint32_t count,
                              int64_t time_ns) noexcept {
    if (timeline == nullptr || (format != ZARN_SAMPLES_F32 && format != ZARN_SAMPLES_S16)) {
        return ZARN_INVALID_ARGUMENT;
    }
    if (time_ns >= 0) {
        timeline->follow_time(time_ns);
    } else if (timeline->start_ns < 0) {
        return ZARN_OK; // no time to show its frames at
    }
    timeline->append(samples, format, count);
    return ZARN_OK;
}

int64_t zarn_timeline_room(const zarn_timeline* timeline) noexcept {
    if (timeline == nullptr) {
        return 0;
    }
    if (timeline->start_ns < 0) {
        return timeline->hold;
    }
    return std::max<int64_t>(timeline->hold - timeline->available(), 0);
}

zarn_result zarn_timeline_reset(zarn_timeline* timeline, int64_t start_ns) noexcept {
    if (timeline == nullptr) {
        return ZARN_INVALID_ARGUMENT;
    }
    timeline->restart(start_ns);
    return ZARN_OK;
}

zarn_result zarn_timeline_set_fps(zarn_timeline* timeline, int32_t fps_num, int32_t fps_den) noexcept {
    if (timeline == nullptr || fps_num < 1 || fps_den < 1) {
        return ZARN_INVALID_ARGUMENT;
    }
    if (fps_num == timeline->fps_num && fps_den == timeline->fps_den) {
        return ZARN_OK;
    }
    // The frame due next becomes frame 0: samples and time count from it.
    const int64_t shift = timeline->first_sample(timeline->next);
    if (timeline->start_ns >= 0) {
        timeline->start_ns =
            saturate(static_cast<Wide>(timeline->start_ns) + timeline->frame_time(timeline->next));
    }
    timeline->first -= shift;
    timeline->end -= shift;
    timeline->next = 0;
    timeline->fps_num = fps_num;
    timeline->fps_den = fps_den;
    return ZARN_OK;
}

int64_t zarn_timeline_end_ns(const zarn_timeline* timeline) noexcept {
    if (timeline == nullptr || timeline->start_ns < 0) {
        return kUnknown;
    }
    return timeline->expected_ns();
}

int64_t zarn_timeline_samples_until(const zarn_timeline* timeline, int64_t time_ns) noexcept {
    if (timeline == nullptr || timeline->start_ns < 0 || time_ns < 0) {
        return 0;
    }
    const Wide scaled = (static_cast<Wide>(time_ns) - timeline->start_ns) * timeline->rate;
    const Wide position = floor_divide(scaled + kNanosecondsPerSecond / 2, kNanosecondsPerSecond);
    return saturate(position - timeline->end);
}

int32_t zarn_timeline_next(const zarn_timeline* timeline, int32_t draining,
                           zarn_timeline_frame* frame) noexcept {
    if (timeline == nullptr || timeline->start_ns < 0) {
        return 0;
    }
    const int64_t available = timeline->available();
    if (available < kWindow && !(draining != 0 && available > 0)) {
        return 0;
    }
    if (frame != nullptr) {
        timeline->fill(*frame, std::min(available, kWindow));
    }
    return 1;
}

zarn_result zarn_timeline_advance(zarn_timeline* timeline) noexcept {
    if (timeline == nullptr) {
        return ZARN_INVALID_ARGUMENT;
    }
    timeline->next += 1;
    timeline->skipped = 0;
    timeline->discard_unneeded();
    return ZARN_OK;
}

zarn_result zarn_timeline_skip_to(zarn_timeline* timeline, int64_t time_ns, int32_t draining) noexcept {
    if (timeline == nullptr) {
        return ZARN_INVALID_ARGUMENT;
    }
    if (timeline->start_ns < 0 || time_ns <= timeline->start_ns) {
        return ZARN_OK;
    }
    const int64_t wanted = timeline->first_frame_from(time_ns - timeline->start_ns);
    // The latest frame whose samples are in: all of them, or draining any.
    const int64_t complete = draining != 0 ? timeline->end : timeline->end - kWindow + 1;
    const int64_t latest = zarn_frame_count(timeline->rate, timeline->fps_num, timeline->fps_den,
                                            std::max<int64_t>(complete, 0)) -
                           1;
    const int64_t frame = std::min(wanted, latest);
    if (frame > timeline->next) {
        timeline->skipped += frame - timeline->next;
        timeline->next = frame;
        timeline->discard_unneeded();
    }
    return ZARN_OK;
}

} // extern "C"
