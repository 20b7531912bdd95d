/*
 * Checks how an output path is turned into a kind of output, that the table of kinds agrees with
 * itself and with the FFmpeg libraries in use, and how a numbered picture gets its file name. The
 * path tests run through tables of accepted and refused names. The table tests walk every record
 * of output_kinds, so a newly added kind is checked without a change here.
 */
#include "output/output_target.hpp"
#include "output/video_codecs.hpp"

#include "common/command_error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zarn::cli {
namespace {

TEST(ClassifyOutput, DecidesByExtensionWhateverItsCase) {
    struct Case {
        const char* path;
        OutputKind kind;
    };
    // A percent sign matters only for pictures, so "100%.mp4" is plain video. In "50%%d.png" the
    // doubled sign stands for one percent sign and the d is ordinary text, which leaves no number
    // to fill in and makes it a still.
    for (const Case c :
         {Case{"a.mp4", OutputKind::mp4}, Case{"dir.x/A.MP4", OutputKind::mp4},
          Case{"a.mkv", OutputKind::mkv}, Case{"a.webm", OutputKind::webm},
          Case{"a.png", OutputKind::png_still}, Case{"frames/%06d.png", OutputKind::png_pattern},
          Case{"f%d.PNG", OutputKind::png_pattern}, Case{"a.bgra", OutputKind::raw_file},
          Case{"-", OutputKind::raw_stdout}, Case{"100%.mp4", OutputKind::mp4},
          Case{"50%%d.png", OutputKind::png_still}}) {
        EXPECT_EQ(classify_output(c.path).kind, c.kind) << c.path;
    }
}

// The table's facts that the sinks and the checks of a render rely on.
TEST(OutputKinds, VideoNeedsEvenSidesAndOnlyAStillKeepsOneFrame) {
    for (const OutputKindRecord& kind : output_kinds()) {
        SCOPED_TRACE(kind.named_as);
        // Comparing addresses shows that the lookup returns the table's own record; a second
        // record of the same kind would fail here.
        EXPECT_EQ(&output_kind(kind.kind), &kind);
        EXPECT_EQ(kind.even_sides, kind.video != nullptr);
        EXPECT_EQ(kind.single_frame, kind.kind == OutputKind::png_still);
        EXPECT_EQ(kind.numbered, kind.kind == OutputKind::png_pattern);
        EXPECT_EQ(kind.standard_output(), kind.kind == OutputKind::raw_stdout);
        EXPECT_NE(kind.make_sink, nullptr);
    }
}

// A video kind names its container and codecs as text: each must be one this
// FFmpeg knows, of the right medium, the container must hold every video
// codec it is said to, and each of those must be one that --codec takes.
TEST(OutputKinds, VideoFormatsNameWhatFfmpegKnows) {
    for (const OutputKindRecord& kind : output_kinds()) {
        if (kind.video == nullptr) {
            continue;
        }
        SCOPED_TRACE(kind.named_as);
        const AVOutputFormat* container = av_guess_format(kind.video->container, nullptr, nullptr);
        ASSERT_NE(container, nullptr);
        const AVCodecDescriptor* audio = avcodec_descriptor_get_by_name(kind.video->audio_codec);
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->type, AVMEDIA_TYPE_AUDIO);
        // Knowing the codec's name is not enough: this FFmpeg must also have some encoder for it.
        EXPECT_NE(avcodec_find_encoder(audio->id), nullptr);
        const AVCodec* named_audio = avcodec_find_encoder_by_name(kind.video->audio_encoder);
        // An FFmpeg build may lack the encoder named in the table, which is accepted because
        // another for the codec was found above. If it is there, it must produce the same codec.
        if (named_audio != nullptr) {
            EXPECT_EQ(named_audio->id, audio->id);
        }
        EXPECT_TRUE(std::find_if(kind.video->video_codecs.begin(), kind.video->video_codecs.end(),
                                 [&kind](const char* held) {
                                     // The list may hold null entries, and building a std::string
                                     // from null is undefined, so the null test has to come first.
                                     return held != nullptr && std::string(held) == kind.video->video_codec;
                                 }) != kind.video->video_codecs.end());
        for (const char* held : kind.video->video_codecs) {
            if (held == nullptr) {
                continue;
            }
            const AVCodecDescriptor* video = avcodec_descriptor_get_by_name(held);
            ASSERT_NE(video, nullptr) << held;
            EXPECT_EQ(video->type, AVMEDIA_TYPE_VIDEO) << held;
            // The query gives 1 only for a codec the container can hold; 0 means it cannot, and a
            // negative value that FFmpeg has no answer.
            EXPECT_EQ(avformat_query_codec(container, video->id, FF_COMPLIANCE_NORMAL), 1) << held;
            // Kept in a variable so that begin and end belong to the same range.
            const auto codecs = video_codecs();
            EXPECT_TRUE(std::find_if(codecs.begin(), codecs.end(),
                                     [held](const VideoCodecRecord& codec) {
                                         // Compared as text, since two equal names need not share
                                         // an address.
                                         return std::string(codec.name) == held;
                                     }) != codecs.end())
                << held;
        }
    }
}

TEST(ClassifyOutput, NamesEveryKindForAnUnknownExtension) {
    try {
        classify_output("clip.avi");
        ADD_FAILURE() << "clip.avi was accepted";
    } catch (const CommandError& error) {
        EXPECT_STREQ(error.what(), "unknown output extension for 'clip.avi': use .mp4, .mkv, .webm, .png, a "
                                   "pattern such as frames/%06d.png, .bgra, or - for raw frames");
    }
}

TEST(ClassifyOutput, RefusesWhatItCannotWrite) {
    // Only the last extension counts, so "a.mp4.tmp" is refused. A picture pattern may hold one
    // number, not two as in "a%d%d.png", and it must be in the file's name, not in a folder's as
    // in "run%d/f.png".
    for (const char* path :
         {"a.avi", "a", "", "folder/", "a.mp4.tmp", "%d.jpg", "a%d%d.png", "run%d/f.png"}) {
        try {
            classify_output(path);
            ADD_FAILURE() << path << " was accepted";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.status(), ExitStatus::usage) << path;
        }
    }
}

// A width is a minimum: 42 in %06d becomes 000042, and %3d pads 7 with spaces. A doubled percent
// sign becomes one and a lone one stays, so "50%/%04d%%.png" with 12 gives "50%/0012%.png".
TEST(FrameFileName, NumbersTheOneConversionAndKeepsOtherPercentSigns) {
    EXPECT_EQ(frame_file_name("frames/%06d.png", 42), "frames/000042.png");
    EXPECT_EQ(frame_file_name("f%d.png", 1234567), "f1234567.png");
    EXPECT_EQ(frame_file_name("f%3d.png", 7), "f  7.png");
    EXPECT_EQ(frame_file_name("100%%/f%02d.png", 3), "100%/f03.png");
    EXPECT_EQ(frame_file_name("50%/%04d%%.png", 12), "50%/0012%.png");
}

} // namespace
} // namespace zarn::cli
