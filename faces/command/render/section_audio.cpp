/*
 * Serves each frame two overlapping views of one buffer: the window it is drawn from and the
 * samples heard while it shows. SectionAudio asks the timeline for positions within the section,
 * adds the section's first sample and has SampleStretch fetch that range, reading the source only
 * for what is not yet held. A span that comes back short marks the source's end, which is passed
 * to the timeline. The views point into the stretch's planes, so the next request may overwrite
 * them.
 */
#include "render/section_audio.hpp"

#include "common/command_error.hpp"
#include "common/progress.hpp"

#include <algorithm>

namespace zarn::cli {

// Counting starts at the source's current position, so a first span from there needs no seek. For
// mono, planes_[1] stays empty.
SampleStretch::SampleStretch(SampleSource& source, int64_t capacity) : source_(source), capacity_(capacity) {
    for (uint32_t c = 0; c < source_.channel_count(); ++c) {
        planes_[c].resize(static_cast<size_t>(capacity_));
    }
    base_ = source_.position();
}

SampleSpan SampleStretch::span(int64_t first, int64_t count) {
    count = std::min(count, capacity_);
    // A gap after the samples held is read through where the stretch has room
    // for it, so that what it holds stays whole from base_ on: the windows of
    // frames lie apart at low frame rates, and a warm start takes its samples
    // again from the source's first.
    if (first < base_ || (first > base_ + filled_ && first + count > base_ + capacity_)) {
        source_.seek(first);
        base_ = first;
        filled_ = 0;
    }
    if (first + count > base_ + capacity_) {
        // With capacity 10, base_ 0 and 8 samples held, span(6, 6) drops 6, moves 2 to the front
        // and reads 4 more. As count fits the capacity, drop is above 0 here, which the
        // overlapping forward copy needs.
        const int64_t drop = first - base_;
        for (uint32_t c = 0; c < source_.channel_count(); ++c) {
            float* plane = planes_[c].data();
            std::copy(plane + drop, plane + filled_, plane);
        }
        base_ = first;
        filled_ -= drop;
    }
    while (base_ + filled_ < first + count) {
        float* targets[2] = {planes_[0].data() + filled_,
                             planes_[1].empty() ? nullptr : planes_[1].data() + filled_};
        const int64_t read = source_.read(targets, first + count - base_ - filled_);
        // A short read just loops again; only 0 counts as the end.
        if (read == 0) {
            break;
        }
        filled_ += read;
    }
    SampleSpan span;
    span.channel_count = source_.channel_count();
    // If the source ends before first, the difference is negative and the span is empty.
    span.count = std::clamp<int64_t>(base_ + filled_ - first, 0, count);
    for (uint32_t c = 0; c < span.channel_count; ++c) {
        span.planes[c] = planes_[c].data() + (first - base_);
    }
    return span;
}

int64_t section_stretch_capacity(int64_t sample_rate, int32_t fps, int64_t warm_start_frames) {
    const int64_t per_frame = multiply_divide_ceil(1, sample_rate, fps) + 1;
    const int64_t warm_start =
        warm_start_frames > 0
            ? zarn_frame_first_sample(static_cast<int32_t>(sample_rate), fps, 1, warm_start_frames - 1) +
                  ZARN_SAMPLE_WINDOW
            : 0;
    // frame_sound takes a short span for the source's end, so a capacity below what a frame wants
    // would cut the section early.
    return 2 * (ZARN_SAMPLE_WINDOW + per_frame) + sample_rate + warm_start;
}

SectionAudio::SectionAudio(SampleSource& source, FrameTimeline& timeline, std::string source_name,
                           int64_t warm_start_frames)
    : source_(source), timeline_(timeline), source_name_(std::move(source_name)),
      stretch_(source, section_stretch_capacity(timeline.sample_rate(), timeline.fps(), warm_start_frames)) {}

std::optional<FrameSound> SectionAudio::frame_sound(int64_t frame) {
    const int64_t offset = timeline_.window(frame).first - timeline_.first_sample();
    if (offset >= timeline_.sample_count()) {
        return std::nullopt;
    }
    const int64_t heard_from = timeline_.samples_before(frame);
    const int64_t heard_to = timeline_.samples_before(frame + 1);
    // Reaches to the end of the window or of the heard samples, whichever is later, so one span
    // covers both.
    const int64_t wanted =
        std::max<int64_t>(std::min<int64_t>(offset + ZARN_SAMPLE_WINDOW, timeline_.sample_count()),
                          heard_to) -
        offset;
    const SampleSpan span = stretch_.span(timeline_.first_sample() + offset, wanted);
    if (span.count < wanted) {
        // The source ended inside this frame's samples: now the section's length is known.
        timeline_.end_section(offset + span.count);
        if (span.count == 0) {
            if (frame == 0) {
                const double length = static_cast<double>(source_.length().value_or(0)) /
                                      static_cast<double>(timeline_.sample_rate());
                usage_fail("--start is past the end of " + quote_name(source_name_) + " (" +
                           duration_text(length) + ")");
            }
            return std::nullopt;
        }
    }
    FrameSound sound;
    sound.window = span;
    sound.window.count = std::min<int64_t>(span.count, ZARN_SAMPLE_WINDOW);
    sound.heard = span;
    // heard_to predates end_section, so it is capped here: with offset 100, heard 150 to 250 and
    // 120 samples read, 70 are heard, starting 50 into the span.
    const int64_t heard_end = std::min(heard_to, offset + span.count);
    sound.heard.count = std::max<int64_t>(heard_end - heard_from, 0);
    for (uint32_t c = 0; c < span.channel_count; ++c) {
        sound.heard.planes[c] = span.planes[c] + (heard_from - offset);
    }
    return sound;
}

SampleSpan SectionAudio::whole_render_window(int64_t frame) {
    // Counted from the source's sample 0, not the section's first, and without touching the
    // timeline.
    const int64_t first =
        zarn_frame_first_sample(static_cast<int32_t>(timeline_.sample_rate()), timeline_.fps(), 1, frame);
    return stretch_.span(first, ZARN_SAMPLE_WINDOW);
}

} // namespace zarn::cli
