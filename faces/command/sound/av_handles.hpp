// Owning handles for the FFmpeg objects the command uses, so that every
// early return and thrown error frees them.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>
#include <vector>

namespace zarn::cli {

struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct ScalerFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct AudioFifoFree {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct InputFormatClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct OutputFormatFree {
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr && !(context->oformat->flags & AVFMT_NOFILE)) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};

// Options handed to FFmpeg through their address, which it may replace with
// the entries it did not use.
class Dictionary {
  public:
    Dictionary() = default;
    ~Dictionary() { av_dict_free(&entries_); }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    AVDictionary** address() { return &entries_; }

  private:
    AVDictionary* entries_ = nullptr;
};

// Room for samples of every channel as av_samples_alloc makes it: one block,
// whose start is the first channel's pointer.
class SampleBuffers {
  public:
    // channels is at least 1.
    explicit SampleBuffers(int channels) : planes_(static_cast<size_t>(channels), nullptr) {}
    ~SampleBuffers() { av_freep(&planes_[0]); }
    SampleBuffers(const SampleBuffers&) = delete;
    SampleBuffers& operator=(const SampleBuffers&) = delete;

    // Makes room for at least samples a channel, dropping what was there.
    // Returns 0, or an FFmpeg error with the old room kept.
    int reserve(int samples, AVSampleFormat format) {
        if (samples <= capacity_) {
            return 0;
        }
        std::vector<uint8_t*> larger(planes_.size(), nullptr);
        const int made =
            av_samples_alloc(larger.data(), nullptr, static_cast<int>(planes_.size()), samples, format, 0);
        if (made < 0) {
            return made;
        }
        av_freep(&planes_[0]);
        planes_.swap(larger);
        capacity_ = samples;
        return 0;
    }
    uint8_t** planes() { return planes_.data(); }
    int capacity() const { return capacity_; }

  private:
    std::vector<uint8_t*> planes_; // at least one
    int capacity_ = 0;
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoFree>;
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatClose>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatFree>;

inline std::string av_error_text(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

} // namespace zarn::cli
