/*
 * Checks how float audio becomes the 16-bit stereo window held in a SampleFrame. A table of single
 * values pins down convert_sample first; the fixture tests then run fill_sample_frame on mono,
 * stereo, oversized and absent input, using convert_sample as the reference for each copied
 * sample. The fixture starts from a frame full of non-zero samples, so silence found afterwards
 * must have been written by the fill.
 */
#include "api/samples.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zarn {
namespace {

struct ConversionCase {
    float input;
    int16_t expected;
};

// Full scale and beyond saturate; inside, x * 32767 truncates toward zero, so
// 0.5 gives 16383 (not 16384) and the sign is kept symmetric.
TEST(ConvertSample, SaturatesTruncatesAndSilencesNaN) {
    // The range is lopsided at the ends: -1.0 times 32767 would be -32767, yet -32768 is expected,
    // because full scale saturates instead of being multiplied.
    const ConversionCase cases[] = {
        {1.0f, 32767},
        {1.5f, 32767},
        {std::numeric_limits<float>::infinity(), 32767},
        {-1.0f, -32768},
        {-7.0f, -32768},
        {-std::numeric_limits<float>::infinity(), -32768},
        {0.5f, 16383},
        {-0.5f, -16383},
        {0.99999f, 32766}, // 32766.67
        {-0.99999f, -32766},
        {1.0f / 32767.0f, 1},
        {0.9f / 32767.0f, 0}, // below one step
        {-0.9f / 32767.0f, 0},
        {0.0f, 0},
        {std::numeric_limits<float>::denorm_min(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const ConversionCase& c : cases) {
        EXPECT_EQ(convert_sample(c.input), c.expected) << "input " << c.input;
    }
}

// GoogleTest builds a new fixture object for each TEST_F, so no test sees samples left by another;
// several fills within one test do share the frame.
class FillSampleFrame : public ::testing::Test {
  protected:
    // A frame that is not silent, so a fill that forgets to clear shows.
    FillSampleFrame() {
        for (auto& channel : frame.samples) {
            for (int16_t& sample : channel) {
                sample = 1234;
            }
        }
    }

    static std::vector<float> ramp(std::size_t count, float start, float step) {
        std::vector<float> values(count);
        for (std::size_t i = 0; i < count; ++i) {
            // The ramp starts over every 997 samples, which bounds long inputs: from -0.95 in
            // steps of 0.0019 the peak is about 0.942, short of saturation.
            values[i] = start + step * static_cast<float>(i % 997);
        }
        return values;
    }

    void expect_silent_from(int channel, int32_t first) const {
        for (int32_t i = first; i < kSampleWindow; ++i) {
            // A failed ASSERT leaves only this helper, at the first non-zero sample; the calling
            // test carries on.
            ASSERT_EQ(frame.samples[channel][i], 0) << "channel " << channel << " sample " << i;
        }
    }

    SampleFrame frame{};
};

TEST_F(FillSampleFrame, MonoFeedsBothChannelsAndPadsWithSilence) {
    const std::vector<float> mono = ramp(100, -0.5f, 1.0f / 128.0f); // exact in float
    const float* channels[] = {mono.data()};
    fill_sample_frame(frame, channels, 1, 100);
    for (int32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(frame.samples[0][i], convert_sample(mono[i])) << i;
        ASSERT_EQ(frame.samples[1][i], frame.samples[0][i]) << i;
    }
    // Fixed numbers back up the loop, which would agree with any error in convert_sample: sample
    // 10 is -0.5 + 10/128 = -0.421875.
    EXPECT_EQ(frame.samples[0][10], -13823); // -0.421875 * 32767 = -13823.58
    EXPECT_EQ(frame.samples[1][99], 8959);   // 0.2734375 * 32767 = 8959.70
    expect_silent_from(0, 100);
    expect_silent_from(1, 100);
}

TEST_F(FillSampleFrame, StereoUsesTheFirst512OfTwoChannelsOnly) {
    const std::vector<float> left = ramp(2000, -0.95f, 0.0019f);
    const std::vector<float> right = ramp(2000, 0.95f, -0.0019f);
    // Had the third channel leaked into the frame, it would show as a constant 24575.
    const std::vector<float> third(2000, 0.75f);
    const float* channels[] = {left.data(), right.data(), third.data()};
    fill_sample_frame(frame, channels, 3, 2000);
    for (int32_t i = 0; i < kSampleWindow; ++i) {
        ASSERT_EQ(frame.samples[0][i], convert_sample(left[i])) << i;
        ASSERT_EQ(frame.samples[1][i], convert_sample(right[i])) << i;
    }
    EXPECT_EQ(frame.samples[0][0], -31128); // -0.95 * 32767 = -31128.65
    EXPECT_EQ(frame.samples[1][0], 31128);
}

TEST_F(FillSampleFrame, MissingAudioIsSilence) {
    const std::vector<float> loud(600, 0.8f);
    const float* channels[] = {loud.data(), loud.data()};
    struct Case {
        const char* what;
        const float* const* channels;
        uint32_t channel_count;
        uint32_t sample_count;
    };
    const Case cases[] = {
        {"no channel array", nullptr, 2, 600},
        {"no samples", channels, 2, 0},
        {"no channels", channels, 0, 600},
    };
    for (const Case& c : cases) {
        fill_sample_frame(frame, c.channels, c.channel_count, c.sample_count);
        // The helper reports just channel and sample, so the trace adds which case failed.
        SCOPED_TRACE(c.what);
        expect_silent_from(0, 0);
        expect_silent_from(1, 0);
    }
}

// A host that hands a null pointer for one channel gets silence there instead
// of a crash; the other channel is still used.
TEST_F(FillSampleFrame, NullChannelPointerIsSilentChannel) {
    const std::vector<float> loud(512, 0.5f);
    const float* right_only[] = {nullptr, loud.data()};
    fill_sample_frame(frame, right_only, 2, 512);
    expect_silent_from(0, 0);
    EXPECT_EQ(frame.samples[1][511], 16383);

    // Channel 1 still holds 16383 from the fill above, so its silence below shows that a null mono
    // pointer clears both channels.
    const float* none[] = {nullptr};
    fill_sample_frame(frame, none, 1, 512);
    expect_silent_from(0, 0);
    expect_silent_from(1, 0);
}

} // namespace
} // namespace zarn
