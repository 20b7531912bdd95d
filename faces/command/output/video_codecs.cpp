#include "output/video_codecs.hpp"

#include "common/command_error.hpp"

extern "C" {
#include <libavutil/opt.h>
}

#include <array>
#include <cstdlib>
#include <vector>

namespace zarn::cli {
namespace {

void set(AVCodecContext* context, const char* option, const char* value) {
    av_opt_set(context->priv_data, option, value, 0);
}

// --crf, else the quality's own; or with --bitrate, no constant quality at all.
void set_rate(AVCodecContext* context, const EncoderChoice& choice, const char* crf_option, const char* crf) {
    if (choice.bit_rate) {
        context->bit_rate = *choice.bit_rate;
        return;
    }
    context->bit_rate = 0;
    set(context, crf_option, choice.crf ? std::to_string(*choice.crf).c_str() : crf);
}

// The settings of each quality, draft to high. H.264's and VP9's were chosen
// by measuring speed, size and SSIM against the raw frames on a two-core
// machine (bench/video_quality). A Zarn picture is fine detail from edge to
// edge, where the slower x264 presets spend their time for little gain: the
// fast presets at a lower crf stay as close to the frames in a fraction of
// the time and pay in size instead. VP9's good-quality mode runs at a
// fraction of real time on two cores, so draft and normal use its real-time
// mode. HEVC and AV1 follow the same plan on their encoders' own scales:
// x265's 28 is its default where x264's is 23, and libaom's and SVT-AV1's
// scales are VP9's.
struct PresetSetting {
    const char* preset;
    const char* crf;
};
constexpr PresetSetting x264_settings[] = {{"ultrafast", "25"}, {"superfast", "21"}, {"veryfast", "15"}};
constexpr PresetSetting x265_settings[] = {{"ultrafast", "30"}, {"superfast", "26"}, {"veryfast", "20"}};
constexpr PresetSetting svt_settings[] = {{"12", "40"}, {"10", "32"}, {"8", "26"}};

struct DeadlineSetting {
    const char* deadline; // libvpx's deadline, libaom's usage
    const char* cpu_used;
    const char* crf;
};
constexpr DeadlineSetting vp9_settings[] = {
    {"realtime", "8", "36"}, {"realtime", "8", "28"}, {"good", "4", "24"}};
constexpr DeadlineSetting aom_settings[] = {
    {"realtime", "8", "40"}, {"realtime", "7", "32"}, {"good", "6", "26"}};
constexpr const char* rav1e_speeds[] = {"10", "8", "6"};

size_t level(Quality quality) {
    return static_cast<size_t>(quality);
}

void configure_x264(AVCodecContext* context, Quality quality, const EncoderChoice& choice) {
    const PresetSetting& setting = x264_settings[level(quality)];
    set(context, "preset", setting.preset);
    set_rate(context, choice, "crf", setting.crf);
}

void configure_x265(AVCodecContext* context, Quality quality, const EncoderChoice& choice) {
    const PresetSetting& setting = x265_settings[level(quality)];
    set(context, "preset", setting.preset);
    set(context, "x265-params", "log-level=none"); // x265 prints to standard error itself
    set_rate(context, choice, "crf", setting.crf);
}

// libvpx's deadline and libaom's usage are one choice under two names.
void configure_by_deadline(AVCodecContext* context, const DeadlineSetting& setting,
                           const char* deadline_option, const EncoderChoice& choice) {
    set(context, deadline_option, setting.deadline);
    set(context, "cpu-used", setting.cpu_used);
    set(context, "row-mt", "1");
    set_rate(context, choice, "crf", setting.crf);
}

void configure_vp9(AVCodecContext* context, Quality quality, const EncoderChoice& choice) {
    configure_by_deadline(context, vp9_settings[level(quality)], "deadline", choice);
}

void configure_aom(AVCodecContext* context, Quality quality, const EncoderChoice& choice) {
    configure_by_deadline(context, aom_settings[level(quality)], "usage", choice);
}

void configure_svt(AVCodecContext* context, Quality quality, const EncoderChoice& choice) {
    // SVT-AV1 prints to standard error itself unless its environment says otherwise.
    setenv("SVT_LOG", "0", 0);
    const PresetSetting& setting = svt_settings[level(quality)];
    set(context, "preset", setting.preset);
    set_rate(context, choice, "crf", setting.crf);
}

void configure_rav1e(AVCodecContext* context, Quality quality, const EncoderChoice& choice) {
    set(context, "speed", rav1e_speeds[level(quality)]);
    if (choice.bit_rate) {
        context->bit_rate = *choice.bit_rate;
    }
}

constexpr std::array<VideoEncoderRecord, 1> h264_encoders{{{"libx264", 51, configure_x264}}};
constexpr std::array<VideoEncoderRecord, 1> hevc_encoders{{{"libx265", 51, configure_x265}}};
constexpr std::array<VideoEncoderRecord, 1> vp9_encoders{{{"libvpx-vp9", 63, configure_vp9}}};
constexpr std::array<VideoEncoderRecord, 3> av1_encoders{{
    {"libaom-av1", 63, configure_aom},
    {"libsvtav1", 63, configure_svt},
    {"librav1e", -1, configure_rav1e},
}};

constexpr std::array<VideoCodecRecord, 4> codecs{{
    {"h264", "H.264", h264_encoders},
    {"hevc", "HEVC", hevc_encoders},
    {"vp9", "VP9", vp9_encoders},
    {"av1", "AV1", av1_encoders},
}};

const VideoCodecRecord* find_codec(const std::string& name) {
    for (const VideoCodecRecord& codec : codecs) {
        if (name == codec.name) {
            return &codec;
        }
    }
    return nullptr;
}

const VideoEncoderRecord* available_encoder(const VideoCodecRecord& codec) {
    for (const VideoEncoderRecord& encoder : codec.encoders) {
        if (avcodec_find_encoder_by_name(encoder.name) != nullptr) {
            return &encoder;
        }
    }
    return nullptr;
}

// "h264, vp9 and av1"
std::string list_of(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        text += i == 0 ? "" : i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

bool holds(const VideoFormat& format, const char* codec) {
    for (const char* held : format.video_codecs) {
        if (held != nullptr && std::string(held) == codec) {
            return true;
        }
    }
    return false;
}

// The first encoder option given, for the message that says it is for videos only.
const char* first_given(const EncoderChoice& choice) {
    if (!choice.codec.empty()) {
        return "--codec";
    }
    if (choice.crf) {
        return "--crf";
    }
    if (choice.bit_rate) {
        return "--bitrate";
    }
    return choice.audio_bit_rate ? "--audio-bitrate" : nullptr;
}

void check_holds(const VideoFormat& format, const VideoCodecRecord& codec, const std::string& target) {
    if (holds(format, codec.name)) {
        return;
    }
    std::vector<std::string> held;
    for (const char* name : format.video_codecs) {
        if (name != nullptr) {
            held.push_back(name);
        }
    }
    usage_fail("--codec " + std::string(codec.name) + ": " + quote_name(target) + " cannot hold " +
               codec.title + " video; it holds " + list_of(held) + ", and .mp4 and .mkv hold every codec");
}

void check_rate(const EncoderChoice& choice, const VideoCodecRecord& codec,
                const VideoEncoderRecord& encoder) {
    if (choice.crf && choice.bit_rate) {
        usage_fail("--crf and --bitrate both set the video's rate: give one of them");
    }
    if (choice.crf && encoder.crf_most < 0) {
        usage_fail(std::string("--crf: this FFmpeg's ") + codec.title + " encoder, " + encoder.name +
                   ", has no constant quality: use --bitrate");
    }
    if (choice.crf && *choice.crf > encoder.crf_most) {
        usage_fail("--crf " + std::to_string(*choice.crf) + ": " + codec.title + " takes 0 to " +
                   std::to_string(encoder.crf_most));
    }
}

} // namespace

std::span<const VideoCodecRecord> video_codecs() {
    return codecs;
}

EncoderPlan plan_encoders(const OutputTarget& target, const EncoderChoice& choice) {
    const VideoFormat* format = target.record().video;
    if (format == nullptr) {
        if (const char* option = first_given(choice)) {
            usage_fail(std::string(option) + " is for videos (.mp4, .mkv, .webm); " +
                       (target.record().standard_output() ? std::string("raw frames are")
                                                          : quote_name(target.path) + " is") +
                       " not one");
        }
        return EncoderPlan{};
    }
    const std::string name = choice.codec.empty() ? std::string(format->video_codec) : choice.codec;
    const VideoCodecRecord* codec = find_codec(name);
    if (codec == nullptr) {
        usage_fail("--codec " + quote_name(name) + ": expected h264, hevc, vp9 or av1");
    }
    check_holds(*format, *codec, target.path);
    const VideoEncoderRecord* encoder = available_encoder(*codec);
    if (encoder == nullptr) {
        std::vector<std::string> there;
        for (const VideoCodecRecord& other : codecs) {
            if (holds(*format, other.name) && available_encoder(other) != nullptr) {
                there.push_back(other.name);
            }
        }
        fail("cannot write " + quote_name(target.path) + ": this FFmpeg has no " + codec->title +
             " encoder; it can make " + (there.empty() ? std::string("none of the codecs") : list_of(there)) +
             " there");
    }
    check_rate(choice, *codec, *encoder);
    return EncoderPlan{codec, avcodec_find_encoder_by_name(encoder->name), encoder, choice};
}

void configure_video_encoder(AVCodecContext* context, const EncoderPlan& plan, Quality quality) {
    plan.settings->configure(context, quality, plan.choice);
}

int64_t audio_bit_rate(const EncoderPlan& plan, Quality quality, int channels) {
    if (plan.choice.audio_bit_rate) {
        return *plan.choice.audio_bit_rate;
    }
    static constexpr int64_t per_channel[] = {48000, 80000, 128000};
    return per_channel[level(quality)] * channels;
}

} // namespace zarn::cli
