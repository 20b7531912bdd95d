#include "sound/audio_decoder.hpp"

#include "common/command_error.hpp"
#include "common/progress.hpp"

#include <algorithm>
#include <cstring>

namespace zarn::cli {
namespace {

// Decoders remember a little of what came before (overlapping transforms, a
// bit reservoir, filters): decoding starts this long before a sought sample,
// so that the samples from there on are those of a decode from the start.
constexpr int64_t seek_lead_seconds = 1;
// A jump that lands later than this before the sought sample tries again further back.
constexpr int64_t seek_lead_minimum_divisor = 2; // half of the lead
// Forward moves shorter than this are decoded through rather than sought.
constexpr int64_t skip_through_seconds = 4;

// The length the container announces, when it knows it rather than guesses
// it from the bit rate. Containers disagree on whether a stream that starts
// late (at 1 h, as a cut from a recording may) counts its length from its
// start or from 0: Matroska and Ogg Opus give the end's timestamp. A length
// beyond the start is taken as counted from 0, so a late start is never
// mistaken for missing sound; it may miss a truncation of such a file.
double announced_seconds(const AVFormatContext* format, const AVStream* stream) {
    double length = 0.0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        length = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0 &&
               format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        length = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    double start = 0.0;
    if (stream->start_time != AV_NOPTS_VALUE) {
        start = static_cast<double>(stream->start_time) * av_q2d(stream->time_base);
    } else if (format->start_time != AV_NOPTS_VALUE) {
        start = static_cast<double>(format->start_time) / AV_TIME_BASE;
    }
    return start > 0.0 && length > start ? length - start : length;
}

// A chained Ogg file is whole Ogg files one after another, each link a
// stream of its own whose timestamps start again: FFmpeg decodes through the
// links, but its jumps and the length it announces know one link only. A link
// begins with pages that begin streams (the flag 2 of a page's header), so a
// page that begins a stream after one that did not begins a new link. The
// serial numbers tell nothing: a link may repeat an earlier link's, as the
// files of `cat a.opus b.opus a.opus` do, and FFmpeg then takes both for one
// stream. The pages are found from their headers alone, without their bodies.
constexpr size_t ogg_page_header = 27; // a page's header before its segment table

// The offset of the next page's capture pattern at or after from, or -1:
// where a damaged stretch of the file ends.
int64_t next_ogg_page(const InputFile& input, int64_t from, int64_t size) {
    std::array<uint8_t, 64 * 1024> chunk{};
    for (int64_t at = from; at + 4 <= size; at += static_cast<int64_t>(chunk.size()) - 3) {
        const size_t count = static_cast<size_t>(std::min<int64_t>(size - at, chunk.size()));
        if (!input.read_at(at, chunk.data(), count)) {
            return -1;
        }
        for (size_t i = 0; i + 4 <= count; ++i) {
            if (std::memcmp(&chunk[i], "OggS", 4) == 0) {
                return at + static_cast<int64_t>(i);
            }
        }
    }
    return -1;
}

bool ogg_is_chained(const InputFile& input) {
    constexpr uint8_t begins_stream = 0x02;
    constexpr size_t flags_at = 5;
    constexpr size_t segments_at = 26;
    const int64_t size = input.size();
    std::array<uint8_t, ogg_page_header + 255> page{};
    bool past_the_beginnings = false;
    for (int64_t at = 0; at + static_cast<int64_t>(ogg_page_header) <= size;) {
        if (!input.read_at(at, page.data(), ogg_page_header) || std::memcmp(page.data(), "OggS", 4) != 0 ||
            page[4] != 0) {
            at = next_ogg_page(input, at + 1, size);
            if (at < 0) {
                return false;
            }
            continue;
        }
        const size_t segments = page[segments_at];
        if (!input.read_at(at + static_cast<int64_t>(ogg_page_header), page.data() + ogg_page_header,
                           segments)) {
            return false;
        }
        int64_t body = 0;
        for (size_t i = 0; i < segments; ++i) {
            body += page[ogg_page_header + i];
        }
        const bool begins = (page[flags_at] & begins_stream) != 0;
        if (begins && past_the_beginnings) {
            return true;
        }
        past_the_beginnings = past_the_beginnings || !begins;
        at += static_cast<int64_t>(ogg_page_header + segments) + body;
    }
    return false;
}

// Ticks of the time base in one sample, when that is a whole number.
int64_t exact_ticks_per_sample(AVRational time_base, int64_t sample_rate) {
    const int64_t per_second_num = static_cast<int64_t>(time_base.num) * sample_rate;
    if (time_base.num <= 0 || time_base.den <= 0 || per_second_num <= 0 ||
        time_base.den % per_second_num != 0) {
        return 0;
    }
    return time_base.den / per_second_num;
}

} // namespace

AudioDecoder::AudioDecoder(std::string path, Warn warn, SeekAccuracy accuracy, const std::atomic<bool>* stop)
    : path_(std::move(path)), warn_(std::move(warn)), accuracy_(accuracy), stop_(stop) {
    open();
    if (!decode_next()) {
        fail("no audio could be decoded from " + quote_name(path_));
    }
    ticks_per_sample_ = exact_ticks_per_sample(stream_->time_base, sample_rate_);
    timestamps_count_samples_ = ticks_per_sample_ > 0 && origin_ticks_.has_value();
}

AudioDecoder::~AudioDecoder() {
    av_channel_layout_uninit(&layout_);
}

void AudioDecoder::open() {
    format_.reset();
    input_ = std::make_unique<InputFile>(path_, stop_, &abandoned_);
    format_ = open_container(*input_, path_);
    chained_ = av_match_name("ogg", format_->iformat->name) && ogg_is_chained(*input_);
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) {
        fail(quote_name(path_) + " has no audio stream");
    }
    if (index < 0 || decoder == nullptr) {
        fail("cannot decode the audio of " + quote_name(path_) + ": no decoder for its format");
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        format_->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    stream_index_ = index;
    stream_ = format_->streams[index];
    context_.reset(avcodec_alloc_context3(decoder));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!context_ || !packet_ || !frame_ ||
        avcodec_parameters_to_context(context_.get(), stream_->codecpar) < 0) {
        fail("cannot decode the audio of " + quote_name(path_) + ": out of memory");
    }
    context_->pkt_timebase = stream_->time_base;
    const int opened = avcodec_open2(context_.get(), decoder, nullptr);
    if (opened < 0) {
        fail("cannot decode the audio of " + quote_name(path_) + ": " + av_error_text(opened));
    }
    position_ = 0;
    staged_ = staged_used_ = 0;
    draining_ = ended_ = false;
}

// Hands the next packet of the stream to the decoder, or the empty packet that
// asks it for what it still holds once the file has ended. False when there is
// nothing more to hand over.
bool AudioDecoder::feed_packet() {
    if (draining_) {
        return false;
    }
    for (;;) {
        const int read = av_read_frame(format_.get(), packet_.get());
        if (read < 0) {
            // An abandoned read ends without a note: no one hears the rest.
            if (input_->interrupted() || abandoned_) {
                interrupted_fail();
            }
            if (read != AVERROR_EOF && trouble_.read_error.empty()) {
                trouble_.read_error = av_error_text(read);
            }
            draining_ = true;
            avcodec_send_packet(context_.get(), nullptr);
            return true;
        }
        if (packet_->stream_index != stream_index_) {
            av_packet_unref(packet_.get());
            continue;
        }
        const int sent = avcodec_send_packet(context_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (sent < 0 && sent != AVERROR_EOF) {
            ++trouble_.damaged_packets;
        }
        return true;
    }
}

// Decodes until a frame with samples is staged. False at the end of the
// stream (or where its sample rate changes, which ends it too).
bool AudioDecoder::decode_next() {
    if (ended_) {
        return false;
    }
    for (;;) {
        const int received = avcodec_receive_frame(context_.get(), frame_.get());
        if (received >= 0) {
            const bool staged = stage(frame_.get());
            av_frame_unref(frame_.get());
            if (trouble_.rate_changed) {
                break;
            }
            if (staged) {
                return true;
            }
            continue;
        }
        if (received == AVERROR_EOF) {
            break;
        }
        if (received != AVERROR(EAGAIN)) {
            ++trouble_.damaged_packets;
        }
        if (!feed_packet()) {
            break;
        }
    }
    reach_end();
    return false;
}

void AudioDecoder::reach_end() {
    staged_ = staged_used_ = 0;
    ended_ = true;
    if (reported_ || !warn_) {
        return;
    }
    reported_ = true;
    const double decoded_seconds = static_cast<double>(position_) / static_cast<double>(sample_rate_);
    const double announced = announced_seconds(format_.get(), stream_);
    const std::string decoded = duration_text(decoded_seconds);
    if (!trouble_.read_error.empty()) {
        warn_("reading " + quote_name(path_) + " failed (" + trouble_.read_error + "): rendering the " +
              decoded + " read before");
    } else if (trouble_.rate_changed) {
        warn_(quote_name(path_) + " changes its sample rate midway: rendering the " + decoded +
              " before the change");
    } else if (announced > 0.0 && decoded_seconds + 0.1 < announced) {
        warn_(quote_name(path_) + " is truncated or damaged: rendering the " + decoded + " of " +
              duration_text(announced) + " that decode");
    } else if (trouble_.damaged_packets > 0) {
        warn_(quote_name(path_) + " is truncated or damaged: rendering the " + decoded + " that decode (" +
              std::to_string(trouble_.damaged_packets) + " unreadable packets skipped)");
    }
}

// Converts whatever sample format the decoder gives to float planes, at the
// same rate. One or two channels are kept as they are; more are mixed down to
// two by the standard matrix (the centre and the surrounds into both sides at
// -3 dB), so that a film's voices, in the centre, are heard. Channels that
// name no positions are taken in the usual order for their number.
bool AudioDecoder::prepare_converter(const AVFrame* frame) {
    if (converter_ && frame->format == format_id_ &&
        av_channel_layout_compare(&frame->ch_layout, &layout_) == 0) {
        return true;
    }
    const int channels = frame->ch_layout.nb_channels;
    AVChannelLayout input{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && channels > 2) {
        av_channel_layout_default(&input, channels);
    } else if (av_channel_layout_copy(&input, &frame->ch_layout) < 0) {
        return false;
    }
    AVChannelLayout output{};
    if (channels > 2) {
        output = AV_CHANNEL_LAYOUT_STEREO;
    } else {
        av_channel_layout_copy(&output, &input);
    }
    ResamplerPtr converter = make_converter(input, output, frame->format);
    if (!converter && channels > 2) {
        // Positions that the matrix cannot mix: the engine hears the first two.
        av_channel_layout_uninit(&output);
        av_channel_layout_copy(&output, &input);
        converter = make_converter(input, output, frame->format);
    }
    const int kept = output.nb_channels;
    av_channel_layout_uninit(&input);
    av_channel_layout_uninit(&output);
    if (!converter) {
        return false;
    }
    converter_ = std::move(converter);
    av_channel_layout_uninit(&layout_);
    av_channel_layout_copy(&layout_, &frame->ch_layout);
    format_id_ = frame->format;
    converted_.resize(static_cast<size_t>(kept));
    if (channels > 2 && kept == 2 && !mixed_down_noted_ && warn_) {
        mixed_down_noted_ = true;
        warn_(quote_name(path_) + " has " + std::to_string(channels) +
              " channels: the engine hears them mixed down to two, and so does the video's sound");
    }
    return true;
}

ResamplerPtr AudioDecoder::make_converter(const AVChannelLayout& input, const AVChannelLayout& output,
                                          int format) const {
    SwrContext* raw = nullptr;
    const auto rate = static_cast<int>(sample_rate_);
    // This FFmpeg takes the layouts by non-const pointer but only reads them.
    if (swr_alloc_set_opts2(&raw, const_cast<AVChannelLayout*>(&output), AV_SAMPLE_FMT_FLTP, rate,
                            const_cast<AVChannelLayout*>(&input), static_cast<AVSampleFormat>(format), rate,
                            0, nullptr) < 0) {
        return nullptr;
    }
    ResamplerPtr converter(raw);
    if (swr_init(converter.get()) < 0) {
        return nullptr;
    }
    return converter;
}

// Makes a decoded frame the staged one. False for a frame without samples.
bool AudioDecoder::stage(const AVFrame* frame) {
    const int channels = frame->ch_layout.nb_channels;
    if (channels < 1 || frame->nb_samples < 1) {
        return false;
    }
    if (sample_rate_ == 0) {
        sample_rate_ = frame->sample_rate;
        channel_count_ = channels >= 2 ? 2u : 1u;
    }
    if (frame->sample_rate != sample_rate_ || !prepare_converter(frame)) {
        trouble_.rate_changed = true;
        return false;
    }
    const int capacity = std::max(swr_get_out_samples(converter_.get(), frame->nb_samples), 1);
    std::vector<uint8_t*> outputs;
    for (std::vector<float>& plane : converted_) {
        plane.resize(std::max(plane.size(), static_cast<size_t>(capacity)));
        outputs.push_back(reinterpret_cast<uint8_t*>(plane.data()));
    }
    const int converted = swr_convert(converter_.get(), outputs.data(), capacity,
                                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (converted < 0) {
        trouble_.rate_changed = true;
        return false;
    }
    note_timestamp(frame);
    staged_ = converted;
    staged_used_ = 0;
    return converted > 0;
}

// Checks that the frame starts where counting says it does; one that does not
// (a skipped damaged packet, a stream without timestamps) makes seeking by
// timestamp untrustworthy, and the decoder then finds samples by counting.
void AudioDecoder::note_timestamp(const AVFrame* frame) {
    if (frame->pts == AV_NOPTS_VALUE) {
        timestamps_count_samples_ = false;
        return;
    }
    if (!origin_ticks_) {
        origin_ticks_ = frame->pts;
        return;
    }
    const int64_t expected = *origin_ticks_ + position_ * ticks_per_sample_;
    if (ticks_per_sample_ > 0 && frame->pts != expected) {
        timestamps_count_samples_ = false;
    }
}

int64_t AudioDecoder::read(float* const* planes, int64_t max_count) {
    int64_t done = 0;
    while (done < max_count) {
        if (staged_used_ == staged_ && !decode_next()) {
            break;
        }
        const int64_t count = std::min(max_count - done, staged_ - staged_used_);
        for (uint32_t c = 0; c < channel_count_; ++c) {
            // A stream that turns mono midway keeps two channels by repeating its one.
            const std::vector<float>& from = converted_[std::min<size_t>(c, converted_.size() - 1)];
            std::copy_n(from.data() + staged_used_, count, planes[c] + done);
        }
        staged_used_ += count;
        position_ += count;
        done += count;
    }
    return done;
}

void AudioDecoder::discard(int64_t count) {
    while (count > 0) {
        if (staged_used_ == staged_ && !decode_next()) {
            return;
        }
        const int64_t step = std::min(count, staged_ - staged_used_);
        staged_used_ += step;
        position_ += step;
        count -= step;
    }
}

std::optional<int64_t> AudioDecoder::length() const {
    if (ended_) {
        return position_;
    }
    return std::nullopt;
}

double AudioDecoder::expected_seconds() const {
    const double announced = announced_seconds(format_.get(), stream_);
    if (announced > 0.0) {
        return announced;
    }
    return format_->duration > 0 ? static_cast<double>(format_->duration) / AV_TIME_BASE : 0.0;
}

void AudioDecoder::seek(int64_t first) {
    first = std::max<int64_t>(first, 0);
    if (ended_ && first >= position_) {
        return; // already at the end, where any later sample is too
    }
    if (first >= position_ && first - position_ <= skip_through_seconds * sample_rate_) {
        discard(first - position_);
        return;
    }
    if (first > 0 && can_jump() && seek_near(first)) {
        return;
    }
    restart();
    discard(first);
}

// Decoders whose state lasts the whole stream cannot give the samples of a
// decode from the start after a jump: AAC's noise substitution draws from a
// generator that runs from the first frame on. A chained Ogg file cannot be
// jumped in at all: its timestamps start again in every link.
bool AudioDecoder::can_jump() const {
    if (!origin_ticks_ || chained_) {
        return false;
    }
    if (accuracy_ == SeekAccuracy::nearby) {
        return true;
    }
    const AVCodecID codec = stream_->codecpar->codec_id;
    return timestamps_count_samples_ && codec != AV_CODEC_ID_AAC && codec != AV_CODEC_ID_AAC_LATM;
}

void AudioDecoder::restart() {
    // The converter and the stream's timestamps stay as they were learnt.
    const Trouble trouble = trouble_;
    open();
    trouble_ = trouble;
}

// Jumps to a little before first and decodes forward to it. False where the
// demuxer cannot jump there, lands too late, or gives frames without
// timestamps; the caller then decodes from the start.
bool AudioDecoder::seek_near(int64_t first) {
    for (int64_t lead = seek_lead_seconds * sample_rate_; lead <= 16 * seek_lead_seconds * sample_rate_;
         lead *= 4) {
        const int64_t from = first - lead;
        if (from <= 0) {
            return false; // the start is nearer, and decoding from it is exact by definition
        }
        const int64_t ticks =
            *origin_ticks_ +
            av_rescale_q(from, AVRational{1, static_cast<int>(sample_rate_)}, stream_->time_base);
        if (av_seek_frame(format_.get(), stream_index_, ticks, AVSEEK_FLAG_BACKWARD) < 0) {
            return false;
        }
        avcodec_flush_buffers(context_.get());
        draining_ = ended_ = false;
        staged_ = staged_used_ = 0;
        // The first frames after a jump may lack timestamps; they are before
        // the sample wanted anyway, and the first frame that has one places the rest.
        int64_t landed = -1;
        for (int attempt = 0; attempt < 64 && landed < 0; ++attempt) {
            const int received = avcodec_receive_frame(context_.get(), frame_.get());
            if (received == AVERROR(EAGAIN)) {
                if (!feed_packet()) {
                    return false;
                }
                continue;
            }
            if (received < 0) {
                return false;
            }
            const int64_t pts = frame_->pts;
            if (pts != AV_NOPTS_VALUE && frame_->nb_samples > 0) {
                const int64_t at = av_rescale_q(pts - *origin_ticks_, stream_->time_base,
                                                AVRational{1, static_cast<int>(sample_rate_)});
                position_ = at;
                if (stage(frame_.get())) {
                    landed = at;
                }
            }
            av_frame_unref(frame_.get());
        }
        if (landed < 0 || trouble_.rate_changed) {
            return false;
        }
        if (landed <= first - lead / seek_lead_minimum_divisor) {
            discard(first - landed);
            return true;
        }
    }
    return false;
}

} // namespace zarn::cli
