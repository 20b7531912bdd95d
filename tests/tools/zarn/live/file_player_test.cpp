#include "live/file_player.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace zarn::cli {
namespace {

constexpr Nanoseconds ms = 1'000'000;

// 1000 Hz keeps the arithmetic visible: a millisecond is a sample. Sample i
// is i on the left and -i on the right. Every sample is ready at once, and
// the length is known from the start unless hidden_length.
class CountingSound final : public PlayedSound {
  public:
    explicit CountingSound(int64_t samples, bool hidden_length = false)
        : samples_(samples), hidden_length_(hidden_length) {}
    int64_t sample_rate() const override { return 1000; }
    uint32_t channel_count() const override { return 2; }
    int64_t copy_interleaved(int64_t first, float* out, int64_t frames) override {
        const int64_t count = std::clamp<int64_t>(std::min(samples_, ready) - first, 0, frames);
        for (int64_t i = 0; i < count; ++i) {
            out[2 * i] = static_cast<float>(first + i);
            out[2 * i + 1] = static_cast<float>(-(first + i));
        }
        return count;
    }
    void reposition(int64_t first) override { repositioned.push_back(first); }
    std::optional<int64_t> length() const override {
        return hidden_length_ ? std::nullopt : std::optional<int64_t>(samples_);
    }

    std::vector<int64_t> repositioned;
    int64_t ready = std::numeric_limits<int64_t>::max(); // samples decoded so far

  private:
    int64_t samples_;
    bool hidden_length_;
};

std::vector<float> fill(FilePlayer& player, int64_t frames, Nanoseconds now) {
    std::vector<float> out(static_cast<size_t>(frames) * 2, 99.0f);
    player.fill(out.data(), frames, now);
    return out;
}

TEST(FilePlayer, HandsOverInterleavedSamplesThenSilence) {
    CountingSound audio(150);
    FilePlayer player(audio, 100);
    const std::vector<float> first = fill(player, 100, 0);
    EXPECT_EQ(first[0], 0.0f);
    EXPECT_EQ(first[2 * 37], 37.0f);
    EXPECT_EQ(first[2 * 37 + 1], -37.0f);
    const std::vector<float> second = fill(player, 100, 100 * ms);
    EXPECT_EQ(second[2 * 49], 149.0f);
    for (size_t i = 2 * 50; i < second.size(); ++i) {
        ASSERT_EQ(second[i], 0.0f) << i;
    }
}

TEST(FilePlayer, TheSoundHeardIsOneDeviceBufferBehindWhatWasHandedOver) {
    CountingSound audio(10000);
    FilePlayer player(audio, 100);
    EXPECT_EQ(player.heard_at(0).file_sample, 0);
    fill(player, 100, 0);
    // The first buffer starts sounding only when the device asks for the next.
    EXPECT_EQ(player.heard_at(50 * ms).file_sample, 0);
    EXPECT_EQ(player.heard_at(500 * ms).file_sample, 0);
    fill(player, 100, 100 * ms);
    struct Case {
        Nanoseconds at;
        int64_t heard;
    };
    // Between requests the position moves at the sample rate, and stops at
    // the end of the buffer before the last: a late device holds the picture.
    for (const Case c : {Case{100 * ms, 0}, Case{130 * ms, 30}, Case{199 * ms, 99}, Case{200 * ms, 100},
                         Case{900 * ms, 100}, Case{90 * ms, 0}}) {
        EXPECT_EQ(player.heard_at(c.at).file_sample, c.heard) << c.at / ms << " ms";
        EXPECT_EQ(player.heard_at(c.at).played, c.heard) << c.at / ms << " ms";
    }
    fill(player, 100, 250 * ms); // late: the position goes on from where it stood
    EXPECT_EQ(player.heard_at(250 * ms).file_sample, 100);
    EXPECT_EQ(player.heard_at(260 * ms).file_sample, 110);
}

TEST(FilePlayer, PausingFeedsSilenceAndHoldsThePosition) {
    CountingSound audio(10000);
    FilePlayer player(audio, 100);
    fill(player, 100, 0);
    fill(player, 100, 100 * ms);
    player.set_paused(true);
    const std::vector<float> silence = fill(player, 100, 200 * ms);
    for (const float sample : silence) {
        ASSERT_EQ(sample, 0.0f);
    }
    // What was handed before the pause still plays out, then the position stands.
    EXPECT_EQ(player.heard_at(250 * ms).file_sample, 150);
    fill(player, 100, 300 * ms);
    EXPECT_EQ(player.heard_at(350 * ms).file_sample, 200);
    EXPECT_EQ(player.heard_at(350 * ms).played, 200);
    player.set_paused(false);
    const std::vector<float> resumed = fill(player, 100, 400 * ms);
    EXPECT_EQ(resumed[0], 200.0f);
    fill(player, 100, 500 * ms);
    EXPECT_EQ(player.heard_at(550 * ms).file_sample, 250);
    EXPECT_EQ(player.heard_at(550 * ms).played, 250); // the paused 200 ms are not counted
}

TEST(FilePlayer, SeekingMovesFromTheSoundHeardAndStaysInsideTheFile) {
    CountingSound audio(10000);
    FilePlayer player(audio, 100);
    fill(player, 100, 0);
    fill(player, 100, 100 * ms);
    player.seek_by(5000, 150 * ms); // heard: 50
    EXPECT_EQ(fill(player, 100, 200 * ms)[0], 5050.0f);
    EXPECT_EQ(player.heard_at(250 * ms).file_sample, 150); // the buffer before the seek plays out
    fill(player, 100, 300 * ms);
    EXPECT_EQ(player.heard_at(350 * ms).file_sample, 5100);
    EXPECT_EQ(player.heard_at(350 * ms).played, 250); // a seek moves in the file, not in time
    player.seek_by(-1'000'000, 350 * ms);
    EXPECT_EQ(fill(player, 100, 400 * ms)[2], 1.0f); // sample 1 follows sample 0
    player.seek_by(1'000'000, 450 * ms);
    const std::vector<float> past_end = fill(player, 100, 500 * ms);
    EXPECT_EQ(past_end[0], 0.0f);
    EXPECT_EQ(past_end[2], 0.0f); // silence, not sample 1
    EXPECT_EQ(audio.repositioned, (std::vector<int64_t>{5050, 0, 10000}));
}

TEST(FilePlayer, SamplesNotDecodedYetAreSilenceAndPlayingWaitsForThem) {
    CountingSound audio(10000, true);
    audio.ready = 50;
    FilePlayer player(audio, 100);
    const std::vector<float> first = fill(player, 100, 0);
    EXPECT_EQ(first[2 * 49], 49.0f);
    EXPECT_EQ(first[2 * 50], 0.0f);
    audio.ready = 10000;
    EXPECT_EQ(fill(player, 100, 100 * ms)[0], 50.0f);
    EXPECT_EQ(player.heard_at(180 * ms).file_sample, 50); // the gap is heard as a pause
    EXPECT_FALSE(player.finished_at(180 * ms));
}

TEST(FilePlayer, FinishesWhenTheLastSampleHasBeenHeard) {
    CountingSound audio(150);
    FilePlayer player(audio, 100);
    fill(player, 100, 0);
    fill(player, 100, 100 * ms); // hands over the last 50 samples
    EXPECT_FALSE(player.finished_at(150 * ms));
    fill(player, 100, 200 * ms);
    EXPECT_FALSE(player.finished_at(240 * ms)); // sample 140 is heard
    EXPECT_TRUE(player.finished_at(250 * ms));
    EXPECT_EQ(player.heard_at(280 * ms).file_sample, 150);
    EXPECT_EQ(player.heard_at(280 * ms).played, 180); // the silence after the end is sound time too
}

TEST(FilePlayer, RemembersWhenTheDeviceLastAsked) {
    CountingSound audio(1000);
    FilePlayer player(audio, 100);
    EXPECT_EQ(player.last_fill_time(), -1);
    fill(player, 100, 42 * ms);
    EXPECT_EQ(player.last_fill_time(), 42 * ms);
}

} // namespace
} // namespace zarn::cli
