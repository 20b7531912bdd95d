// A video file with the sound, in the container and with the codecs its
// output kind names (H.264 and AAC in .mp4 or .mkv, VP9 and Opus in .webm:
// the table in output_target.cpp), or the video codec --codec chose. Pictures are converted to 4:2:0 and
// encoded as they arrive; the sound heard with each frame is encoded alongside, so the file interleaves both
// and plays in sync.
#pragma once

#include "common/options.hpp"
#include "output/frame_sink.hpp"
#include "output/output_target.hpp"
#include "output/temp_file.hpp"
#include "output/video_codecs.hpp"
#include "sound/av_handles.hpp"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zarn::cli {

struct VideoSettings {
    FrameSize size;
    int32_t fps = 30;
    int64_t sample_rate = 44100; // of the sound handed with the frames
    uint32_t channel_count = 2;
    Quality quality = Quality::normal;
    EncoderPlan encoder; // of the video; a plan for this video's kind (plan_encoders)
    // Told once, when the file is complete, how many samples of the sound
    // were not numbers or beyond full scale, and so were made silent or
    // clipped for the encoder; not called when there were none.
    std::function<void(int64_t)> on_samples_fixed;
    // Whether the file carries the sound; without it, the pictures alone.
    bool sound = true;
};

class VideoSink final : public FrameSink {
  public:
    // Opens encoders and the temporary file for target.
    VideoSink(const std::string& target, const VideoFormat& format, const VideoSettings& settings);

    void write_frame(const uint32_t* pixels, int64_t frame, const SampleSpan& heard) override;
    void finish() override;

  private:
    void open_video();
    void open_audio(const AVCodec* codec);
    void open_file();
    void encode(AVCodecContext* context, AVStream* stream, const AVFrame* frame);
    void feed_audio(const SampleSpan& heard);
    void queue_converted(int count);
    void pad_sound_to_length();
    void encode_audio_frames(bool final);
    void finish_sound();
    [[noreturn]] void failed(const std::string& action, int error) const;

    const VideoFormat& codecs_; // of the table of output kinds, which outlives the sink
    VideoSettings settings_;
    TempFile file_;
    OutputFormatPtr format_;
    PacketPtr packet_;

    CodecContextPtr video_;
    AVStream* video_stream_ = nullptr;
    ScalerPtr scaler_;
    FramePtr picture_;

    CodecContextPtr sound_;
    AVStream* sound_stream_ = nullptr;
    ResamplerPtr resampler_;
    AudioFifoPtr fifo_;
    FramePtr sound_frame_;
    int sound_frame_size_ = 0;
    int64_t sound_pts_ = 0;
    SampleBuffers converted_; // the sound in the encoder's format and rate, before the FIFO
    std::array<std::vector<float>, 2> encodable_; // a chunk of the section, finite and within +-1.0
    int64_t samples_fixed_ = 0;
    int64_t source_samples_ = 0;    // of the sound handed with the frames
    int64_t converted_samples_ = 0; // given to the encoder, at its rate
};

} // namespace zarn::cli
