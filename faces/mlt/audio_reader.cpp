#include "audio_reader.hpp"

#include <algorithm>
#include <cstring>

namespace zarn::mlt {
namespace {

// The rate asked of a source before its own is known; a source that makes
// its sound at whatever rate it is asked for (a tone) keeps it.
constexpr int32_t first_guess_rate = 48000;
// Past this a producer's length no longer matters: the reader reads on to
// the source's end, where it is given silence.
constexpr mlt_position endless = mlt_position{1} << 30;

struct ChunkAudio {
    float* data = nullptr; // planar
    int rate = 0;
    int channels = 0;
    int samples = 0;
};

// Chunk `position` of the producer as planar float; the frame must outlive the data.
bool chunk_audio(mlt_producer producer, int32_t rate, int channels, mlt_frame* frame, ChunkAudio* audio) {
    if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(producer), frame, 0) != 0 || *frame == nullptr) {
        return false;
    }
    void* buffer = nullptr;
    mlt_audio_format format = mlt_audio_float;
    audio->rate = rate;
    audio->channels = channels;
    audio->samples = AudioReader::chunk;
    if (mlt_frame_get_audio(*frame, &buffer, &format, &audio->rate, &audio->channels, &audio->samples) != 0 ||
        format != mlt_audio_float || buffer == nullptr || audio->channels < 1) {
        return false;
    }
    audio->data = static_cast<float*>(buffer);
    return true;
}

} // namespace

AudioReader::~AudioReader() {
    close();
}

mlt_producer AudioReader::source_of(mlt_producer clip) {
    return clip != nullptr && mlt_producer_is_cut(clip) ? mlt_producer_cut_parent(clip) : clip;
}

std::string AudioReader::key_of(mlt_producer source) {
    const mlt_properties properties = MLT_PRODUCER_PROPERTIES(source);
    const char* service = mlt_properties_get(properties, "mlt_service");
    const char* resource = mlt_properties_get(properties, "resource");
    const char* audio_index = mlt_properties_get(properties, "audio_index");
    return std::string(service != nullptr ? service : "") + '\n' + (resource != nullptr ? resource : "") +
           '\n' + (audio_index != nullptr ? audio_index : "");
}

void AudioReader::close() {
    close_copy();
    key_.clear();
    last_source_ = nullptr;
    resource_seen_ = nullptr;
}

std::string AudioReader::open_copy() {
    profile_ = mlt_profile_init(nullptr);
    if (profile_ == nullptr) {
        return "out of memory";
    }
    // A frame of exactly `chunk` samples: rate / chunk frames a second, which
    // single precision holds exactly, so MLT's own count of a frame's samples
    // is exact too.
    profile_->frame_rate_num = rate_;
    profile_->frame_rate_den = chunk;
    producer_ = mlt_factory_producer(profile_, service_.c_str(), resource_.c_str());
    if (producer_ == nullptr) {
        return "MLT cannot open \"" + resource_ + "\" again with " + service_;
    }
    const mlt_properties copy = MLT_PRODUCER_PROPERTIES(producer_);
    if (!audio_index_.empty()) {
        mlt_properties_set(copy, "audio_index", audio_index_.c_str());
    }
    mlt_properties_set_int(copy, "video_index", -1);
    mlt_properties_set_position(copy, "length", endless);
    mlt_producer_set_in_and_out(producer_, 0, endless - 1);
    // Whatever the source's sample format, the chunks come as planar float.
    if (mlt_filter convert = mlt_factory_filter(profile_, "audioconvert", nullptr); convert != nullptr) {
        mlt_producer_attach(producer_, convert);
        mlt_filter_close(convert);
    }
    if (mix_down_) {
        // Mixed down by FFmpeg's matrix, as the zarn command mixes them.
        if (mlt_filter mix = mlt_factory_filter(profile_, "swresample", nullptr); mix != nullptr) {
            mlt_producer_attach(producer_, mix);
            mlt_filter_close(mix);
        }
    }
    next_chunk_ = -1;
    return "";
}

void AudioReader::close_copy() {
    if (producer_ != nullptr) {
        mlt_producer_close(producer_);
        producer_ = nullptr;
    }
    if (profile_ != nullptr) {
        mlt_profile_close(profile_);
        profile_ = nullptr;
    }
}

std::string AudioReader::open(mlt_producer source) {
    // The same producer as the last frame's, still with the same resource:
    // known without building its key, so that a frame in steady state allocates nothing.
    const char* resource_now = mlt_properties_get(MLT_PRODUCER_PROPERTIES(source), "resource");
    if (producer_ != nullptr && source == last_source_ && resource_now != nullptr &&
        resource_now == resource_seen_) {
        return "";
    }
    const std::string key = key_of(source);
    last_source_ = source;
    resource_seen_ = resource_now;
    if (producer_ != nullptr && key == key_) {
        return "";
    }
    ++generation_;
    close();
    const mlt_properties properties = MLT_PRODUCER_PROPERTIES(source);
    const char* service = mlt_properties_get(properties, "mlt_service");
    const char* resource = mlt_properties_get(properties, "resource");
    if (service == nullptr || resource == nullptr) {
        return "the clip has no service and resource to read its audio from";
    }
    const char* audio_index = mlt_properties_get(properties, "audio_index");
    service_ = service;
    resource_ = resource;
    audio_index_ = audio_index != nullptr ? audio_index : "";
    channels_ = 0;
    mix_down_ = false;
    // The source's rate and channels are learnt from the first chunk of a
    // first copy; the reader then starts on a copy of its own rate that has
    // not been read from (see read_chunk).
    rate_ = first_guess_rate;
    std::string error = open_copy();
    mlt_frame frame = nullptr;
    ChunkAudio audio;
    if (error.empty() && !chunk_audio(producer_, first_guess_rate, 0, &frame, &audio)) {
        error = "MLT gives no audio of \"" + resource_ + "\"";
    }
    if (frame != nullptr) {
        mlt_frame_close(frame);
    }
    close_copy();
    rate_ = audio.rate;
    channels_ = static_cast<uint32_t>(std::clamp(audio.channels, 1, 2));
    // Every copy of the source is mixed down alike, a copy opened again after
    // a seek back too.
    mix_down_ = audio.channels > 2;
    if (error.empty() && rate_ < 1) {
        error = "MLT gives no sample rate of \"" + resource_ + "\"";
    }
    if (error.empty()) {
        error = open_copy();
    }
    if (!error.empty()) {
        close();
        return error;
    }
    key_ = key;
    // A window starts less than a chunk past base_ and is filled in whole
    // chunks, so it never reaches past most_window + chunk samples from base_.
    for (uint32_t c = 0; c < 2; ++c) {
        planes_[c].assign(c < channels_ ? size_t{most_window} + size_t{chunk} : 0, 0.0f);
        skipped_[c].assign(c < channels_ ? size_t{chunk} : 0, 0.0f);
    }
    base_ = 0;
    filled_ = 0;
    return "";
}

bool AudioReader::read_next(float* const* targets) {
    mlt_frame frame = nullptr;
    ChunkAudio audio;
    const bool ok = chunk_audio(producer_, rate_, static_cast<int>(channels_), &frame, &audio) &&
                    audio.rate == rate_ && audio.channels >= static_cast<int>(channels_);
    const auto count = static_cast<size_t>(ok ? std::clamp(audio.samples, 0, chunk) : 0);
    for (uint32_t c = 0; c < channels_; ++c) {
        if (count > 0) {
            std::memcpy(targets[c], audio.data + c * static_cast<size_t>(audio.samples),
                        count * sizeof(float));
        }
        // A chunk that comes short or not at all is the end of the sound.
        std::fill(targets[c] + count, targets[c] + chunk, 0.0f);
    }
    if (frame != nullptr) {
        mlt_frame_close(frame);
    }
    ++next_chunk_;
    return ok;
}

void AudioReader::read_chunk(int64_t wanted, float* const* targets) {
    // MLT's file reader lands a seek near, not always on, the sample asked
    // for, and the error would stay with every chunk after it. So a copy is
    // read in order: a short way forward is read through, and anything else
    // starts a fresh copy from its first chunk. Only a chunk further into the
    // source than the copy can read in about a second is sought.
    constexpr int64_t longest_read_through = 64;
    const int64_t longest_read_from_start = int64_t{rate_} * 600 / chunk;
    if (next_chunk_ < 0 || wanted < next_chunk_ || wanted > next_chunk_ + longest_read_through) {
        if (next_chunk_ > 0) {
            close_copy();
            if (!open_copy().empty()) {
                close();
                return;
            }
        }
        next_chunk_ = 0;
        if (wanted > longest_read_from_start) {
            mlt_producer_seek(producer_, static_cast<mlt_position>(wanted));
            next_chunk_ = wanted;
        }
    }
    float* skipped[2] = {skipped_[0].data(), channels_ > 1 ? skipped_[1].data() : nullptr};
    while (next_chunk_ < wanted) {
        read_next(skipped);
    }
    read_next(targets);
}

const float* const* AudioReader::window(int64_t first, uint32_t count) {
    count = std::min(count, most_window);
    if (first < 0 || first >= int64_t{endless} * chunk) {
        // Before the sound or past where the copy can be read: silence, which
        // also keeps first + count and the chunk numbers far from overflowing.
        silence_.assign(most_window, 0.0f);
        window_ = {silence_.data(), silence_.data()};
        return window_.data();
    }
    const int64_t first_chunk_start = first / chunk * chunk;
    if (first < base_ || first > base_ + filled_) {
        base_ = first_chunk_start;
        filled_ = 0;
    } else if (first_chunk_start > base_) {
        const int64_t drop = first_chunk_start - base_;
        for (uint32_t c = 0; c < channels_; ++c) {
            std::copy(planes_[c].begin() + drop, planes_[c].begin() + filled_, planes_[c].begin());
        }
        base_ = first_chunk_start;
        filled_ -= drop;
    }
    while (base_ + filled_ < first + count) {
        float* targets[2] = {planes_[0].data() + filled_,
                             channels_ > 1 ? planes_[1].data() + filled_ : nullptr};
        if (producer_ != nullptr && base_ + filled_ < int64_t{endless} * chunk) {
            read_chunk((base_ + filled_) / chunk, targets);
        } else if (producer_ != nullptr) {
            for (uint32_t c = 0; c < channels_; ++c) {
                std::fill(targets[c], targets[c] + chunk, 0.0f);
            }
        }
        if (producer_ == nullptr) {
            // The copy could not be opened again: silence from here.
            for (uint32_t c = 0; c < channels_; ++c) {
                std::fill(targets[c], targets[c] + chunk, 0.0f);
            }
        }
        filled_ += chunk;
    }
    for (uint32_t c = 0; c < channels_; ++c) {
        window_[c] = planes_[c].data() + (first - base_);
    }
    return window_.data();
}

} // namespace zarn::mlt
