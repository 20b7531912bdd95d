/*
 * Encodes rendered frames, and the sound heard with them, into a video file through FFmpeg. The
 * constructor opens the encoders, adds their streams and writes the header; write_frame then
 * converts and encodes one picture and feeds its sound, and finish drains everything and renames
 * the temporary file to the target. Sound passes from a cleaned copy through the rate converter
 * into a FIFO, which is cut into frames of the size the encoder wants. Both kinds of packet leave
 * through encode, which shares one packet and one muxer. finish must come last, since it ends the
 * encoders' input.
 */
#include "output/video_sink.hpp"

#include "common/command_error.hpp"
#include "output/encodable_samples.hpp"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <string>

namespace zarn::cli {
namespace {

// The most samples converted for the encoder at once.
constexpr int64_t chunk_limit = 8192;

// Falls back to whatever encoder this FFmpeg prefers for the codec when the named one is not built
// in; nullptr when there is neither.
const AVCodec* find_encoder(const char* name, const char* codec_name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec != nullptr) {
        return codec;
    }
    const AVCodecDescriptor* codec_id = avcodec_descriptor_get_by_name(codec_name);
    return codec_id != nullptr ? avcodec_find_encoder(codec_id->id) : nullptr;
}

// The encoder's rate nearest above the source's, so the sound loses nothing;
// the source's own rate whenever the encoder takes it.
int pick_sample_rate(const AVCodec* codec, int source_rate) {
    if (codec->supported_samplerates == nullptr) {
        return source_rate;
    }
    int above = 0;
    int highest = 0;
    for (const int* rate = codec->supported_samplerates; *rate != 0; ++rate) {
        if (*rate == source_rate) {
            return source_rate;
        }
        if (*rate > source_rate && (above == 0 || *rate < above)) {
            above = *rate;
        }
        highest = std::max(highest, *rate);
    }
    // With 48000, 24000 and 16000 on offer, a 22050 Hz source gets 24000. A 96000 Hz source has
    // nothing above it and gets the highest, 48000.
    return above != 0 ? above : highest;
}

// Float is preferred because the source is float, planar or interleaved as the encoder likes.
// Otherwise the first format offered is taken and the rate converter changes the samples to it. A
// codec without a list is given planar float.
AVSampleFormat pick_sample_format(const AVCodec* codec) {
    if (codec->sample_fmts == nullptr) {
        return AV_SAMPLE_FMT_FLTP;
    }
    for (const AVSampleFormat* format = codec->sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format) {
        if (*format == AV_SAMPLE_FMT_FLTP || *format == AV_SAMPLE_FMT_FLT) {
            return *format;
        }
    }
    return codec->sample_fmts[0];
}

} // namespace

VideoSink::VideoSink(const std::string& target, const VideoFormat& format, const VideoSettings& settings)
    : codecs_(format), settings_(settings), file_(target), packet_(av_packet_alloc()),
      converted_(static_cast<int>(settings.channel_count)) {
    AVFormatContext* raw = nullptr;
    // The container is given by name, so the extension of the temporary file has no say in the
    // format.
    const int allocated =
        avformat_alloc_output_context2(&raw, nullptr, codecs_.container, file_.path().c_str());
    if (allocated < 0 || raw == nullptr || !packet_) {
        failed("preparing the file", allocated < 0 ? allocated : AVERROR(ENOMEM));
    }
    format_.reset(raw);
    // Looked up before any encoder is opened, so a missing audio encoder is reported before that
    // work is done.
    const AVCodec* audio_codec =
        settings_.sound ? find_encoder(codecs_.audio_encoder, codecs_.audio_codec) : nullptr;
    if (settings_.sound && audio_codec == nullptr) {
        fail("cannot write " + quote_name(file_.target()) + ": this FFmpeg has no " + codecs_.audio_encoder +
             " encoder");
    }
    // Both streams have to be added before open_file writes the header, which describes them.
    open_video();
    if (settings_.sound) {
        open_audio(audio_codec);
    }
    open_file();
}

// Names the target, not the temporary path, which the user never chose. Callers go straight on
// after calling it, so it must not return.
void VideoSink::failed(const std::string& action, int error) const {
    fail("cannot write " + quote_name(file_.target()) + ": " + action + " failed: " + av_error_text(error));
}

void VideoSink::open_video() {
    const AVCodec* codec = settings_.encoder.encoder;
    video_.reset(avcodec_alloc_context3(codec));
    picture_.reset(av_frame_alloc());
    if (!video_ || !picture_) {
        failed("preparing the video encoder", AVERROR(ENOMEM));
    }
    const int32_t fps = settings_.fps;
    video_->width = settings_.size.width;
    video_->height = settings_.size.height;
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, which lets write_frame use the frame number itself as the timestamp.
    video_->time_base = AVRational{1, fps};
    video_->framerate = AVRational{fps, 1};
    video_->gop_size = 4 * fps; // a key frame every four seconds keeps seeking quick
    video_->color_range = AVCOL_RANGE_MPEG;
    video_->colorspace = AVCOL_SPC_BT709;
    video_->color_primaries = AVCOL_PRI_BT709;
    video_->color_trc = AVCOL_TRC_BT709;
    // Zero leaves the number of threads to the encoder.
    video_->thread_count = 0;
    // Containers such as MP4 keep the codec's headers once in the file header instead of in the
    // stream. The flag has to be set before the encoder is opened to have effect.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
        video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    configure_video_encoder(video_.get(), settings_.encoder, settings_.quality);
    const int opened = avcodec_open2(video_.get(), codec, nullptr);
    if (opened < 0) {
        // The size is part of the message because an encoder may refuse it: x264, for one, takes
        // no odd width or height in 4:2:0.
        failed(std::string("opening the ") + codec->name + " encoder at " + std::to_string(video_->width) +
                   "x" + std::to_string(video_->height),
               opened);
    }
    // The stream is filled in after the encoder is opened, since only then does the context hold
    // the headers that the parameters copy.
    video_stream_ = avformat_new_stream(format_.get(), nullptr);
    if (video_stream_ == nullptr ||
        avcodec_parameters_from_context(video_stream_->codecpar, video_.get()) < 0) {
        failed("adding the video stream", AVERROR(ENOMEM));
    }
    if (codec->id == AV_CODEC_ID_HEVC && std::string(codecs_.container) == "mp4") {
        // hvc1 rather than hev1: the tag that every player of MP4 files takes.
        video_stream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    }
    video_stream_->time_base = video_->time_base;
    video_stream_->avg_frame_rate = video_->framerate;

    // av_frame_get_buffer works out the planes from these three fields, so they are set first.
    picture_->format = video_->pix_fmt;
    picture_->width = video_->width;
    picture_->height = video_->height;
    const int buffered = av_frame_get_buffer(picture_.get(), 0);
    if (buffered < 0) {
        failed("allocating a picture", buffered);
    }
    // The engine's pixels are full-range RGB; video players expect limited-range BT.709.
    scaler_.reset(sws_getContext(video_->width, video_->height, AV_PIX_FMT_BGR0, video_->width,
                                 video_->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                 nullptr, nullptr));
    if (!scaler_) {
        failed("preparing the colour conversion", AVERROR(ENOMEM));
    }
    // swscale assumes BT.601 unless told otherwise, which would shift the colours of a stream
    // marked BT.709. The 1 and the 0 after the tables mean full range in and limited range out;
    // brightness 0 and 1 << 16 (1.0 in 16.16 fixed point) leave contrast and saturation alone.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(scaler_.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
}

// Opens the audio encoder, then builds the path to it: a converter from planar float at the
// source's rate, a FIFO, and one reusable frame. The encoder comes first because the converter and
// the FIFO take their format, rate and frame size from it.
void VideoSink::open_audio(const AVCodec* codec) {
    sound_.reset(avcodec_alloc_context3(codec));
    sound_frame_.reset(av_frame_alloc());
    if (!sound_ || !sound_frame_) {
        failed("preparing the audio encoder", AVERROR(ENOMEM));
    }
    const int channels = static_cast<int>(settings_.channel_count);
    const auto source_rate = static_cast<int>(settings_.sample_rate);
    sound_->sample_fmt = pick_sample_format(codec);
    sound_->sample_rate = pick_sample_rate(codec, source_rate);
    av_channel_layout_default(&sound_->ch_layout, channels);
    sound_->bit_rate = audio_bit_rate(settings_.encoder, settings_.quality, channels);
    sound_->time_base = AVRational{1, sound_->sample_rate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
        sound_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const int opened = avcodec_open2(sound_.get(), codec, nullptr);
    if (opened < 0) {
        failed(std::string("opening the ") + codec->name + " encoder", opened);
    }
    sound_stream_ = avformat_new_stream(format_.get(), nullptr);
    if (sound_stream_ == nullptr ||
        avcodec_parameters_from_context(sound_stream_->codecpar, sound_.get()) < 0) {
        failed("adding the audio stream", AVERROR(ENOMEM));
    }
    sound_stream_->time_base = sound_->time_base;
    // frame_size is known only once the encoder is open. Encoders that take any number of samples,
    // such as PCM, get 1024 at a time; the others must be given exactly their own size in every
    // frame but the last.
    const bool variable = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || sound_->frame_size <= 0;
    sound_frame_size_ = variable ? 1024 : sound_->frame_size;

    // Only the encoder's copy of the sound may be converted in rate (Opus
    // plays at 48 kHz); the frames were drawn from the source's own samples.
    AVChannelLayout source_layout{};
    av_channel_layout_default(&source_layout, channels);
    SwrContext* raw = nullptr;
    const int prepared =
        swr_alloc_set_opts2(&raw, &sound_->ch_layout, sound_->sample_fmt, sound_->sample_rate, &source_layout,
                            AV_SAMPLE_FMT_FLTP, source_rate, 0, nullptr);
    // The converter has its own copy of the layout, so this one can go before the result is
    // checked.
    av_channel_layout_uninit(&source_layout);
    resampler_.reset(raw);
    if (prepared < 0 || swr_init(resampler_.get()) < 0) {
        failed("preparing the audio conversion", prepared < 0 ? prepared : AVERROR(EINVAL));
    }
    // Room for four frames is only a start: av_audio_fifo_write enlarges the FIFO when more
    // arrives.
    fifo_.reset(av_audio_fifo_alloc(sound_->sample_fmt, channels, 4 * sound_frame_size_));
    sound_frame_->format = sound_->sample_fmt;
    sound_frame_->sample_rate = sound_->sample_rate;
    av_channel_layout_copy(&sound_frame_->ch_layout, &sound_->ch_layout);
    // The buffer is allocated for a full frame, which a shorter last one also fits.
    sound_frame_->nb_samples = sound_frame_size_;
    if (!fifo_ || av_frame_get_buffer(sound_frame_.get(), 0) < 0) {
        failed("allocating audio buffers", AVERROR(ENOMEM));
    }
}

void VideoSink::open_file() {
    const int opened = avio_open(&format_->pb, file_.path().c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) {
        failed("opening the file", opened);
    }
    Dictionary options;
    // Has the MP4 muxer move its index to the front when the trailer is written, so that playback
    // can begin before the whole file has arrived.
    if (codecs_.index_first) {
        av_dict_set(options.address(), "movflags", "+faststart", 0);
    }
    // The muxer may replace the streams' time bases here, which is why encode rescales each
    // packet.
    const int written = avformat_write_header(format_.get(), options.address());
    if (written < 0) {
        failed("writing the header", written);
    }
}

// Sends one frame and writes every packet the encoder has ready, possibly none, since encoders
// hold frames back. A null frame ends the input and brings out the rest. Emptying the encoder each
// time means the next send is not turned away for want of room.
void VideoSink::encode(AVCodecContext* context, AVStream* stream, const AVFrame* frame) {
    const int sent = avcodec_send_frame(context, frame);
    if (sent < 0) {
        failed("encoding", sent);
    }
    for (;;) {
        const int received = avcodec_receive_packet(context, packet_.get());
        // EAGAIN means it needs another frame first; EOF comes after the null frame, once all
        // packets are out.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return;
        }
        if (received < 0) {
            failed("encoding", received);
        }
        // At 60 frames a second, frame 30 has timestamp 30 in units of 1/60; in a stream counting
        // 1/15360 it becomes 7680, still half a second.
        av_packet_rescale_ts(packet_.get(), context->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves packet_ blank for the next round. It
        // also holds packets back to interleave picture and sound by time.
        const int written = av_interleaved_write_frame(format_.get(), packet_.get());
        if (written < 0) {
            failed("writing", written);
        }
    }
}

void VideoSink::write_frame(const uint32_t* pixels, int64_t frame, const SampleSpan& heard) {
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
    // new one in that case, so that drawing does not alter a picture waiting to be encoded.
    const int writable = av_frame_make_writable(picture_.get());
    if (writable < 0) {
        failed("allocating a picture", writable);
    }
    // The pixels are one packed plane of four bytes each, with no padding between rows.
    const uint8_t* source[4] = {reinterpret_cast<const uint8_t*>(pixels), nullptr, nullptr, nullptr};
    const int stride[4] = {settings_.size.width * 4, 0, 0, 0};
    sws_scale(scaler_.get(), source, stride, 0, settings_.size.height, picture_->data, picture_->linesize);
    picture_->pts = frame;
    encode(video_.get(), video_stream_, picture_.get());
    if (settings_.sound) {
        feed_audio(heard);
    }
}

// Converts the sound in chunks, so 20000 samples go as 8192, 8192 and 3616. inputs has two places,
// so channel_count must not exceed 2.
void VideoSink::feed_audio(const SampleSpan& heard) {
    for (int64_t fed = 0; fed < heard.count;) {
        const auto chunk = static_cast<int>(std::min(heard.count - fed, chunk_limit));
        const uint8_t* inputs[2] = {nullptr, nullptr};
        for (uint32_t channel = 0; channel < settings_.channel_count; ++channel) {
            std::vector<float>& copy = encodable_[channel];
            copy.resize(static_cast<size_t>(chunk_limit));
            // Adds up, over all channels, the samples that copy_encodable reports, for finish to
            // pass on.
            samples_fixed_ += static_cast<int64_t>(
                copy_encodable(heard.planes[channel] + fed, copy.data(), static_cast<size_t>(chunk)));
            inputs[channel] = reinterpret_cast<const uint8_t*>(copy.data());
        }
        // swr_get_out_samples gives an upper bound that includes what the converter still holds,
        // so the output has room for all of it.
        const int reserved =
            converted_.reserve(swr_get_out_samples(resampler_.get(), chunk), sound_->sample_fmt);
        if (reserved < 0) {
            failed("allocating audio buffers", reserved);
        }
        const int converted =
            swr_convert(resampler_.get(), converted_.planes(), converted_.capacity(), inputs, chunk);
        if (converted < 0) {
            failed("converting the audio", converted);
        }
        queue_converted(converted);
        fed += chunk;
        // Counted per channel at the source's rate, whereas converted_samples_ counts at the
        // encoder's; pad_sound_to_length compares the two after scaling.
        source_samples_ += chunk;
    }
    // Only full frames are encoded here; the remainder waits in the FIFO for the next frame's
    // sound or for finish_sound.
    encode_audio_frames(false);
}

void VideoSink::queue_converted(int count) {
    if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted_.planes()), count) < count) {
        failed("converting the audio", AVERROR(ENOMEM));
    }
    converted_samples_ += count;
}

// The rate converter gives back only what its filter has seen enough input
// for: of a sound shorter than the filter in the source's samples (ten
// samples at 1 Hz, which last ten seconds) nothing at all. The rest is
// silence, so that the sound track lasts as long as the sound and the video.
void VideoSink::pad_sound_to_length() {
    // For 441000 samples at 44100 Hz and an encoder at 48000 Hz this is 480000, ten seconds in
    // both. Silence is added only for what falls short of it.
    const int64_t length = av_rescale(source_samples_, sound_->sample_rate, settings_.sample_rate);
    while (converted_samples_ < length) {
        const auto count = static_cast<int>(std::min(length - converted_samples_, chunk_limit));
        const int reserved = converted_.reserve(count, sound_->sample_fmt);
        if (reserved < 0) {
            failed("allocating audio buffers", reserved);
        }
        av_samples_set_silence(converted_.planes(), 0, count, sound_->ch_layout.nb_channels,
                               sound_->sample_fmt);
        queue_converted(count);
    }
}

// With 2500 samples waiting and frames of 1024, two frames go out and 452 samples stay. When final
// is set those go too, as a short frame if the encoder allows one, else followed by 572 samples of
// silence.
void VideoSink::encode_audio_frames(bool final) {
    const bool small_last = sound_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    while (av_audio_fifo_size(fifo_.get()) >= sound_frame_size_ ||
           (final && av_audio_fifo_size(fifo_.get()) > 0)) {
        const int count = std::min(av_audio_fifo_size(fifo_.get()), sound_frame_size_);
        // Set to the full size before av_frame_make_writable, which sizes any new buffer by it.
        sound_frame_->nb_samples = sound_frame_size_;
        const int writable = av_frame_make_writable(sound_frame_.get());
        if (writable < 0) {
            failed("allocating audio buffers", writable);
        }
        av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(sound_frame_->data), count);
        if (count < sound_frame_size_ && !small_last) {
            av_samples_set_silence(sound_frame_->data, count, sound_frame_size_ - count,
                                   sound_frame_->ch_layout.nb_channels, sound_->sample_fmt);
        } else {
            sound_frame_->nb_samples = count;
        }
        // The time base is one sample, so the timestamp is the number of samples sent so far,
        // padding included.
        sound_frame_->pts = sound_pts_;
        sound_pts_ += sound_frame_->nb_samples;
        encode(sound_.get(), sound_stream_, sound_frame_.get());
    }
}

// The sound held back by the rate converter and the FIFO, and the encoder's own.
void VideoSink::finish_sound() {
    // The rate converter holds back a few samples until told the input has ended.
    for (;;) {
        // Null input tells the converter that the sound has ended. Each call returns at most
        // capacity() samples, hence the loop.
        const int converted =
            swr_convert(resampler_.get(), converted_.planes(), converted_.capacity(), nullptr, 0);
        if (converted <= 0) {
            break;
        }
        queue_converted(converted);
    }
    // Has to follow the draining above, or the silence would land before the last real samples.
    pad_sound_to_length();
    encode_audio_frames(true);
    encode(sound_.get(), sound_stream_, nullptr);
}

// Both encoders are flushed before the trailer, after which no packet can be added.
void VideoSink::finish() {
    encode(video_.get(), video_stream_, nullptr);
    if (settings_.sound) {
        finish_sound();
    }
    const int trailer = av_write_trailer(format_.get());
    if (trailer < 0) {
        failed("finishing the file", trailer);
    }
    // Closing writes out what is still buffered, so a full disk may show only here. The rename
    // waits for it, and a failure leaves the target name untouched.
    const int closed = avio_closep(&format_->pb);
    if (closed < 0) {
        failed("closing the file", closed);
    }
    file_.commit();
    // Reported only once the file is in place, and only if some sample was changed.
    if (samples_fixed_ > 0 && settings_.on_samples_fixed) {
        settings_.on_samples_fixed(samples_fixed_);
    }
}

} // namespace zarn::cli
