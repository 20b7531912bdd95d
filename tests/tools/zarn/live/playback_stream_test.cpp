// The player's decoding thread: whatever is asked for arrives in order, a
// reposition is followed from the new place, and the length becomes known at
// the end. The samples arrive when the thread has decoded them, so the test
// asks again until they are there.
#include "live/playback_stream.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zarn::cli {
namespace {

// Sample i is i on the left and -i on the right, at 1000 Hz.
std::unique_ptr<SampleSource> counting(int64_t samples) {
    AudioBuffer audio;
    audio.sample_rate = 1000;
    audio.channel_count = 2;
    for (int64_t i = 0; i < samples; ++i) {
        audio.planes[0].push_back(static_cast<float>(i));
        audio.planes[1].push_back(static_cast<float>(-i));
    }
    return std::make_unique<MemorySource>(std::move(audio));
}

// Plays from first to the end of the sound or until `until`; checks every
// sample and returns where it stopped.
int64_t play(PlaybackStream& stream, int64_t first, int64_t until) {
    std::vector<float> out(2 * 300);
    int64_t at = first;
    for (int idle = 0; at < until && idle < 100000; ++idle) {
        const int64_t count = stream.copy_interleaved(at, out.data(), std::min<int64_t>(300, until - at));
        for (int64_t i = 0; i < count; ++i) {
            EXPECT_EQ(out[static_cast<size_t>(2 * i)], static_cast<float>(at + i));
            EXPECT_EQ(out[static_cast<size_t>(2 * i + 1)], -static_cast<float>(at + i));
        }
        at += count;
        if (count == 0) {
            if (stream.length() && at >= *stream.length()) {
                break;
            }
            std::this_thread::yield();
        }
    }
    return at;
}

TEST(PlaybackStream, PlaysInOrderFollowsRepositionsAndLearnsTheLength) {
    PlaybackStream stream(counting(20000));
    EXPECT_EQ(stream.sample_rate(), 1000);
    EXPECT_EQ(play(stream, 0, 3000), 3000);
    // Back a little (still held), far ahead (the decoder jumps), back to the start.
    for (const int64_t place : {int64_t{2500}, int64_t{15000}, int64_t{0}}) {
        stream.reposition(place);
        EXPECT_EQ(play(stream, place, place + 2000), place + 2000) << place;
    }
    stream.reposition(18000);
    EXPECT_EQ(play(stream, 18000, 30000), 20000);
    EXPECT_EQ(stream.length(), 20000);
    // The picture reads near the sound: what is held is there.
    std::vector<float> left(512), right(512);
    float* planes[2] = {left.data(), right.data()};
    EXPECT_EQ(stream.copy_planes(19000, planes, 512), 512);
    EXPECT_EQ(right[7], -19007.0f);
    EXPECT_EQ(stream.copy_planes(19900, planes, 512), 100);
    EXPECT_NO_THROW(stream.check());
}

} // namespace
} // namespace zarn::cli
