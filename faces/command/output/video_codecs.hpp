// The video codecs that --codec chooses from and, for each, the encoders of
// FFmpeg that make it, in order of preference, with their settings for each
// --quality and the scale of their constant quality (--crf). Which encoders
// this FFmpeg has is learnt when the command runs, and what makes no sense
// (--crf and --bitrate together, a codec the container cannot hold) is
// refused before anything is read or written.
#pragma once

#include "common/options.hpp"
#include "output/output_target.hpp"
#include "sound/av_handles.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace zarn::cli {

struct VideoEncoderRecord {
    const char* name; // FFmpeg's
    int32_t crf_most; // the highest --crf, from 0; -1 for an encoder without constant quality
    // Sets the encoder's speed for quality, and its rate: choice's --crf or
    // --bitrate, else what quality gives.
    void (*configure)(AVCodecContext* context, Quality quality, const EncoderChoice& choice);
};

struct VideoCodecRecord {
    const char* name;  // as --codec takes it, which is FFmpeg's name of the codec too
    const char* title; // in messages
    std::span<const VideoEncoderRecord> encoders;
};

std::span<const VideoCodecRecord> video_codecs();

// The video encoder a render uses and the choices it is given.
struct EncoderPlan {
    const VideoCodecRecord* codec = nullptr; // nullptr for outputs that are not videos
    const AVCodec* encoder = nullptr;
    const VideoEncoderRecord* settings = nullptr;
    EncoderChoice choice;
};

// Checks the encoder options against the output and this FFmpeg's encoders:
// a usage error for what makes no sense (an option for a picture, a codec
// the container cannot hold, --crf with --bitrate or beyond the codec's
// scale), a failure naming the codecs there are when the one asked for has
// no encoder here.
EncoderPlan plan_encoders(const OutputTarget& target, const EncoderChoice& choice);

// Sets the speed and the rate of the video encoder, before it is opened.
void configure_video_encoder(AVCodecContext* context, const EncoderPlan& plan, Quality quality);

// The sound's bit rate: --audio-bitrate, else what quality gives for its channels.
int64_t audio_bit_rate(const EncoderPlan& plan, Quality quality, int channels);

} // namespace zarn::cli
