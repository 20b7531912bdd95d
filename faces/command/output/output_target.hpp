// The kinds of output the command writes, one record each in one table
// (output_target.cpp): the name that asks for a kind, what it needs of the
// frames, the sink that writes it and, for video, its container and codecs.
// Everything that depends on the kind reads it from there.
#pragma once

#include "common/options.hpp"
#include "output/frame_sink.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace zarn::cli {

enum class OutputKind { mp4, mkv, webm, png_still, png_pattern, raw_file, raw_stdout };

// What a sink is made from besides the name of its output.
struct SinkRequest {
    FrameSize size;
    int32_t fps = default_fps;
    Quality quality = Quality::normal;
    EncoderChoice encoder;
    int64_t sample_rate = 44100; // of the sound handed with the frames
    uint32_t channel_count = 2;
    std::optional<int64_t> still_frame;            // the frame a still keeps; none for the last one
    std::function<void(int64_t)> on_samples_fixed; // for a video: VideoSettings::on_samples_fixed
    bool sound = true;                             // for a video: VideoSettings::sound
};

// A video kind's container and codecs, by FFmpeg's names. The video's
// encoders are those of video_codecs.cpp; the sound's is looked for by its
// name first, then as any encoder of its codec.
struct VideoFormat {
    const char* container;
    const char* video_codec;                 // unless --codec says otherwise
    std::array<const char*, 4> video_codecs; // what the container holds, of those --codec takes
    const char* audio_encoder;
    const char* audio_codec;
    bool index_first; // the index at the front, so players start before the whole file has arrived
};

struct OutputTarget;

struct OutputKindRecord {
    OutputKind kind;
    const char* extension;    // lower case; nullptr for standard output, named "-"
    const char* named_as;     // how the message for an unknown extension names it
    bool numbered;            // a pattern with one %d: a picture per frame, in a folder made for them
    bool single_frame;        // a still: keeps one frame, which --at chooses
    bool even_sides;          // encoded 4:2:0, whose colour planes are half the size
    const VideoFormat* video; // nullptr for pictures and raw frames
    std::unique_ptr<FrameSink> (*make_sink)(const OutputTarget& target, const SinkRequest& request);

    constexpr bool standard_output() const { return extension == nullptr; }
};

// Every kind, in the order of OutputKind.
std::span<const OutputKindRecord> output_kinds();
const OutputKindRecord& output_kind(OutputKind kind);

struct OutputTarget {
    OutputKind kind = OutputKind::mp4;
    std::string path; // "-" for standard output

    const OutputKindRecord& record() const { return output_kind(kind); }
};

// The sink that writes target; fails when it cannot be opened.
std::unique_ptr<FrameSink> make_sink(const OutputTarget& target, const SinkRequest& request);

// Throws a usage error for names whose extension says nothing we can write,
// and for patterns whose %d is not in the file name.
OutputTarget classify_output(const std::string& path);

// The file name of one frame of a pattern such as "frames/%06d.png": the one
// %d (or %Nd, %0Nd) becomes the frame number, %% a percent sign, and any
// other percent sign stays as it is.
std::string frame_file_name(const std::string& pattern, int64_t frame);

} // namespace zarn::cli
