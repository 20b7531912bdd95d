// The reader against FFmpeg's own decoding of the same file: any stretch,
// forward, back and past the end, at the file's rate, in mono and stereo,
// at common rates and at rates below a chunk's 1024 samples a second; more
// channels mixed down to two by FFmpeg's matrix, after a jump back too.
#include "audio_reader.hpp"
#include "mlt_test_support.hpp"

#include <framework/mlt.h>
#include <zarn/zarn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace zarn::mlt_test;
using zarn::mlt::AudioReader;
namespace fs = std::filesystem;

class AudioReaderTest : public testing::Test {
  protected:
    // Runs once per suite, and Reads inherits it, so the factory is opened and closed again for
    // each of the two suites. The module is chosen first because a null directory leaves MLT to
    // look up its own module folder during init.
    static void SetUpTestSuite() {
        use_build_tree_module();
        ASSERT_NE(mlt_factory_init(nullptr), nullptr);
    }
    static void TearDownTestSuite() { mlt_factory_close(); }
};

struct ReaderCase {
    const char* name;
    int32_t rate, channels;
    double seconds;
};

// The fixture is a plain Test, so the parameter has to come from WithParamInterface.
class Reads : public AudioReaderTest, public testing::WithParamInterface<ReaderCase> {};

TEST_P(Reads, TheSamplesFFmpegDecodes) {
    const ReaderCase& c = GetParam();
    const fs::path song =
        make_song(scratch_folder(std::string("reader_") + c.name), c.rate, c.channels, c.seconds);
    const int32_t heard = std::min(c.channels, 2);
    const auto planes = decode(song, heard);
    mlt_profile profile = mlt_profile_init(nullptr);
    mlt_producer source = mlt_factory_producer(profile, "avformat", song.c_str());
    ASSERT_NE(source, nullptr);
    AudioReader reader;
    ASSERT_EQ(reader.open(source), "");
    EXPECT_EQ(reader.rate(), c.rate);
    EXPECT_EQ(reader.channel_count(), static_cast<uint32_t>(heard));
    const auto length = static_cast<int64_t>(planes[0].size());
    // In order with overlaps, a jump back, one across a chunk, a skip ahead
    // that reads chunks through, past the end.
    for (const int64_t first : {int64_t{0}, int64_t{300}, int64_t{1000}, int64_t{1023}, int64_t{5000},
                                int64_t{200}, int64_t{20000}, length - 100, length + 3000, int64_t{7}}) {
        const float* const* window = reader.window(first, AudioReader::most_window);
        for (int32_t ch = 0; ch < heard; ++ch) {
            for (int64_t k = 0; k < AudioReader::most_window; ++k) {
                const int64_t at = first + k;
                const float expected =
                    at < length ? planes[static_cast<size_t>(ch)][static_cast<size_t>(at)] : 0.0f;
                ASSERT_EQ(window[ch][k], expected) << "channel " << ch << " sample " << at;
            }
        }
    }
    // The same source again keeps the reader; another one opens it afresh.
    EXPECT_EQ(reader.open(source), "");
    mlt_producer_close(source);
    mlt_profile_close(profile);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reads,
    testing::Values(ReaderCase{"stereo_44k", 44100, 2, 1.0}, ReaderCase{"mono_22k", 22050, 1, 1.0},
                    ReaderCase{"mono_100", 100, 1, 300.0}, ReaderCase{"stereo_500", 500, 2, 60.0},
                    ReaderCase{"six_channels_48k", 48000, 6, 1.0}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

TEST_F(AudioReaderTest, SaysWhyItCannotReadASource) {
    mlt_profile profile = mlt_profile_init(nullptr);
    mlt_producer source = mlt_factory_producer(profile, "colour", "red");
    ASSERT_NE(source, nullptr);
    // The colour producer itself is valid; clearing its resource leaves the reader no file to
    // open, so the failure has to come from open and leave the reader closed.
    mlt_properties_set(MLT_PRODUCER_PROPERTIES(source), "resource", nullptr);
    AudioReader reader;
    EXPECT_NE(reader.open(source), "");
    EXPECT_FALSE(reader.is_open());
    mlt_producer_close(source);
    mlt_profile_close(profile);
}

} // namespace
