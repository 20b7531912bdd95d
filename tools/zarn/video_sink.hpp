// A video file with the sound: H.264 and AAC in .mp4 or .mkv, VP9 and Opus in
// .webm. Pictures are converted to 4:2:0 and encoded as they arrive; the
// section's audio is encoded alongside, a frame's worth at a time, so the
// file interleaves both and plays in sync.
#pragma once

#include "audio_buffer.hpp"
#include "av_handles.hpp"
#include "frame_sink.hpp"
#include "frame_timeline.hpp"
#include "options.hpp"
#include "output_target.hpp"
#include "temp_file.hpp"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zarn::cli {

struct VideoSettings {
    FrameSize size;
    Quality quality = Quality::normal;
    // Told once, when the file is complete, how many samples of the sound
    // were not numbers or beyond full scale, and so were made silent or
    // clipped for the encoder; not called when there were none.
    std::function<void(int64_t)> on_samples_fixed;
};

class VideoSink final : public FrameSink {
  public:
    // Opens encoders and the temporary file. audio and timeline must outlive the sink.
    VideoSink(const OutputTarget& target, const VideoSettings& settings, const AudioBuffer& audio,
              const FrameTimeline& timeline);

    void write_frame(const uint32_t* pixels, int64_t frame) override;
    void finish() override;

  private:
    void open_video(const AVCodec* codec);
    void open_audio(const AVCodec* codec);
    void open_file();
    void encode(AVCodecContext* context, AVStream* stream, const AVFrame* frame);
    void feed_audio(int64_t section_end);
    void encode_audio_frames(bool final);
    [[noreturn]] void failed(const std::string& action, int error) const;

    OutputKind kind_;
    VideoSettings settings_;
    const AudioBuffer& audio_;
    const FrameTimeline& timeline_;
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
    int64_t audio_fed_ = 0;   // samples of the section handed to the resampler
    SampleBuffers converted_; // the sound in the encoder's format and rate, before the FIFO
    std::array<std::vector<float>, 2> encodable_; // a chunk of the section, finite and within +-1.0
    int64_t samples_fixed_ = 0;
};

} // namespace zarn::cli
