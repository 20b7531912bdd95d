/*
 * Decodes one audio stream of a media file into an AudioBuffer of at most two float channels.
 * open_input opens the file and finds its streams, then decode_audio_file feeds packets to the
 * decoder and hands the decoded frames to a SampleCollector, which converts them and appends them
 * to the shared buffer. The first non-empty frame fixes the buffer's rate and channel count. A
 * file that yields no samples ends in an exception through fail; for one that yields some,
 * DecodeTrouble gathers the problems and report_trouble turns them into at most one warning.
 */
#include "audio_decode.hpp"

#include "av_handles.hpp"
#include "command_error.hpp"
#include "progress.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace zarn::cli {
namespace {

// Appends decoded frames to the buffer, converting whatever sample format the
// decoder gives to float planes. The conversion keeps rate and channels, so
// it only changes how samples are stored.
class SampleCollector {
  public:
    explicit SampleCollector(AudioBuffer& buffer) : buffer_(buffer) {}
    // A layout with a custom channel order owns heap memory, which has to be released here.
    ~SampleCollector() { av_channel_layout_uninit(&layout_); }
    // A copied collector would hold the same layout memory and free it a second time.
    SampleCollector(const SampleCollector&) = delete;
    SampleCollector& operator=(const SampleCollector&) = delete;

    // False when the frame cannot join the buffer (the sample rate changed).
    bool append(const AVFrame* frame);

  private:
    // Makes converter_ fit the frame's sample format and channel layout, reusing the present one
    // while both stay the same. False when FFmpeg cannot set one up.
    bool prepare(const AVFrame* frame);

    AudioBuffer& buffer_;
    ResamplerPtr converter_;
    // The layout and sample format converter_ was built for, compared with each new frame; -1
    // matches no real format.
    AVChannelLayout layout_{};
    int format_ = -1;
    // One scratch plane per channel of the frame, kept between frames so that its memory is
    // reused.
    std::vector<std::vector<float>> planes_;
};

bool SampleCollector::prepare(const AVFrame* frame) {
    if (converter_ && frame->format == format_ &&
        av_channel_layout_compare(&frame->ch_layout, &layout_) == 0) {
        return true;
    }
    SwrContext* raw = nullptr;
    // The same rate goes in and out, so samples are neither resampled nor held back for a later
    // call.
    const auto rate = static_cast<int>(buffer_.sample_rate);
    // This FFmpeg takes the layouts by non-const pointer but only reads them.
    AVChannelLayout* layout = const_cast<AVChannelLayout*>(&frame->ch_layout);
    if (swr_alloc_set_opts2(&raw, layout, AV_SAMPLE_FMT_FLTP, rate, layout,
                            static_cast<AVSampleFormat>(frame->format), rate, 0, nullptr) < 0) {
        return false;
    }
    // Owned before swr_init, so a failure there frees it. The members change only after success
    // and so keep describing the converter in use.
    ResamplerPtr converter(raw);
    if (swr_init(converter.get()) < 0) {
        return false;
    }
    converter_ = std::move(converter);
    av_channel_layout_uninit(&layout_);
    av_channel_layout_copy(&layout_, &frame->ch_layout);
    format_ = frame->format;
    planes_.resize(static_cast<size_t>(frame->ch_layout.nb_channels));
    return true;
}

bool SampleCollector::append(const AVFrame* frame) {
    const int channels = frame->ch_layout.nb_channels;
    // An empty frame counts as joined, and is passed over before it can set the buffer's rate or
    // channel count.
    if (channels < 1 || frame->nb_samples < 1) {
        return true;
    }
    // A rate of 0 means that no frame has been taken yet. A first frame with 6 channels gives a
    // count of 2, a mono one gives 1, and later frames leave the count as it is.
    if (buffer_.sample_rate == 0) {
        buffer_.sample_rate = frame->sample_rate;
        buffer_.channel_count = channels >= 2 ? 2u : 1u;
    }
    if (frame->sample_rate != buffer_.sample_rate || !prepare(frame)) {
        return false;
    }
    // An upper bound on the samples per channel, so a plane may be longer than what swr_convert
    // then writes.
    const int capacity = swr_get_out_samples(converter_.get(), frame->nb_samples);
    std::vector<uint8_t*> outputs;
    for (std::vector<float>& plane : planes_) {
        plane.resize(static_cast<size_t>(std::max(capacity, 1)));
        outputs.push_back(reinterpret_cast<uint8_t*>(plane.data()));
    }
    const int converted = swr_convert(converter_.get(), outputs.data(), capacity,
                                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (converted < 0) {
        return false;
    }
    // Just the first converted samples of a plane belong to this frame. Planes beyond the channel
    // count are dropped: with 6 planes and a count of 2, planes 0 and 1 are kept.
    for (uint32_t c = 0; c < buffer_.channel_count; ++c) {
        // A stream that turns mono midway keeps two channels by repeating its one.
        const std::vector<float>& source = planes_[std::min<size_t>(c, planes_.size() - 1)];
        buffer_.planes[c].insert(buffer_.planes[c].end(), source.begin(), source.begin() + converted);
    }
    return true;
}

// The length the container announces, when it knows it rather than guesses it from the bit rate.
double announced_seconds(const AVFormatContext* format, const AVStream* stream) {
    // Counted in units of the stream's time base: 441000 at 1/44100 is 10 seconds.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    }
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0 &&
        format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    // Zero stands for an unknown length, for which report_trouble skips its comparison.
    return 0.0;
}

// What went wrong while decoding, kept until the end because the warning also needs the length
// that was decoded.
struct DecodeTrouble {
    int damaged_packets = 0;
    // Stays empty when reading stopped at the regular end of the file.
    std::string read_error;
    bool rate_changed = false;
};

// Gives the first cause that applies. A read error or a rate change also leaves the audio short,
// so both are tested before the length, which would otherwise call the file truncated.
void report_trouble(const std::string& path, const AudioBuffer& buffer, double announced,
                    const DecodeTrouble& trouble, const std::function<void(const std::string&)>& warn) {
    const std::string decoded = duration_text(buffer.duration_seconds());
    if (!trouble.read_error.empty()) {
        warn("reading " + quote_name(path) + " failed (" + trouble.read_error + "): rendering the " +
             decoded + " read before");
    } else if (trouble.rate_changed) {
        warn(quote_name(path) + " changes its sample rate midway: rendering the " + decoded +
             " before the change");
    } else if (announced > 0.0 && buffer.duration_seconds() + 0.1 < announced) {
        // The 0.1 second allowance absorbs small differences in length: of 10 announced seconds,
        // 9.95 decoded passes and 9.8 warns.
        warn(quote_name(path) + " is truncated or damaged: rendering the " + decoded + " of " +
             duration_text(announced) + " that decode");
    } else if (trouble.damaged_packets > 0) {
        warn(quote_name(path) + " is truncated or damaged: rendering the " + decoded + " that decode (" +
             std::to_string(trouble.damaged_packets) + " unreadable packets skipped)");
    }
}

[[noreturn]] void unreadable(const std::string& path, int error) {
    // Errors of the system (no such file, no permission) say it all; any other
    // means the bytes are not a media file FFmpeg can make sense of.
    const bool system = error == AVERROR(ENOENT) || error == AVERROR(EACCES) || error == AVERROR(EPERM) ||
                        error == AVERROR(EIO);
    if (system) {
        fail("cannot read " + quote_name(path) + ": " + av_error_text(error));
    }
    fail(quote_name(path) + " is damaged or not a media file FFmpeg can read (" + av_error_text(error) + ")");
}

InputFormatPtr open_input(const std::string& path) {
    std::error_code error;
    // The error_code overload does not throw; a missing path is simply no folder and gets its
    // message from avformat_open_input's error.
    if (std::filesystem::is_directory(path, error)) {
        fail(quote_name(path) + " is a folder, not an audio file");
    }
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (opened < 0) {
        unreadable(path, opened);
    }
    // A failed avformat_open_input leaves nothing to free, so ownership starts here and covers the
    // failure below.
    InputFormatPtr format(raw);
    // Reads ahead into the file, since some formats do not give their stream parameters in a
    // header.
    const int found = avformat_find_stream_info(format.get(), nullptr);
    if (found < 0) {
        unreadable(path, found);
    }
    return format;
}

} // namespace

AudioBuffer decode_audio_file(const std::string& path, const std::function<void(const std::string&)>& warn) {
    InputFormatPtr format = open_input(path);
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) {
        fail(quote_name(path) + " has no audio stream");
    }
    if (index < 0 || decoder == nullptr) {
        fail("cannot decode the audio of " + quote_name(path) + ": no decoder for its format");
    }
    // Lets the demuxer drop the packets of other streams early. The loop below still checks
    // stream_index, because a demuxer may deliver some anyway.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        format->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    AVStream* stream = format->streams[index];
    CodecContextPtr context(avcodec_alloc_context3(decoder));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) {
        fail("cannot decode the audio of " + quote_name(path) + ": out of memory");
    }
    // Tells the decoder the unit of the packets' timestamps, and has to be set before it is
    // opened.
    context->pkt_timebase = stream->time_base;
    const int opened = avcodec_open2(context.get(), decoder, nullptr);
    if (opened < 0) {
        fail("cannot decode the audio of " + quote_name(path) + ": " + av_error_text(opened));
    }

    AudioBuffer buffer;
    // Holds a reference to buffer, which therefore has to be declared first.
    SampleCollector collector(buffer);
    DecodeTrouble trouble;
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    bool reading = true;
    // Each round sends one packet and takes out all the frames it yields. The round in which
    // reading fails still runs to its end, to drain the decoder.
    while (reading && !trouble.rate_changed) {
        const int read = av_read_frame(format.get(), packet.get());
        if (read < 0) {
            if (read != AVERROR_EOF) {
                trouble.read_error = av_error_text(read);
            }
            reading = false;
        } else if (packet->stream_index != index) {
            av_packet_unref(packet.get());
            continue;
        }
        // After the last packet, the empty packet asks the decoder for what it still holds.
        const int sent = avcodec_send_packet(context.get(), reading ? packet.get() : nullptr);
        // The decoder keeps its own reference to the data, and the packet has to be blank before
        // the next read.
        av_packet_unref(packet.get());
        // The inner loop empties the decoder each round, so a refusal here does not mean that it
        // is full. The packet is counted and decoding goes on with the next.
        if (sent < 0 && sent != AVERROR_EOF) {
            ++trouble.damaged_packets;
            continue;
        }
        int received = 0;
        while ((received = avcodec_receive_frame(context.get(), frame.get())) >= 0) {
            // After a refused frame the short circuit keeps later ones out, so the buffer has no
            // gap in its middle.
            trouble.rate_changed = trouble.rate_changed || !collector.append(frame.get());
            av_frame_unref(frame.get());
        }
        // EAGAIN means that the decoder wants another packet and EOF that it is drained; other
        // codes are decoding errors.
        if (received != AVERROR(EAGAIN) && received != AVERROR_EOF) {
            ++trouble.damaged_packets;
        }
    }
    if (buffer.sample_count() == 0) {
        fail("no audio could be decoded from " + quote_name(path));
    }
    report_trouble(path, buffer, announced_seconds(format.get(), stream), trouble, warn);
    return buffer;
}

} // namespace zarn::cli
