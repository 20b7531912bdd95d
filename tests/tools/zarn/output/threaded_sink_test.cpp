/*
 * Checks that ThreadedSink passes frames on to the sink it owns, in order and as copies, while the
 * caller goes on using its buffers. A RecordingSink takes the place of a real output and writes
 * into a Record that lives outside both sinks, so it can still be read once they are destroyed.
 * The tests cover the three ways a run can end: finished, failed in the inner sink, or destroyed
 * without finish.
 */
#include "output/threaded_sink.hpp"

#include "common/command_error.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zarn::cli {
namespace {

// Nothing here is locked, so a test reads it only after finish has returned, an error has come
// back or the sink is destroyed.
struct Record {
    std::vector<std::vector<uint32_t>> frames;
    std::vector<int64_t> numbers;
    std::vector<std::vector<float>> right_sound; // the second channel heard with each frame
    bool finished = false;
    bool destroyed = false;
};

// Remembers what reaches it; fails on one frame if asked to.
class RecordingSink final : public FrameSink {
  public:
    RecordingSink(Record& record, size_t pixels, int64_t failing_frame = -1)
        : record_(record), pixels_(pixels), failing_frame_(failing_frame) {}
    ~RecordingSink() override { record_.destroyed = true; }
    // Frame 5 is an arbitrary exception that shows the question reaches the inner sink. It does
    // not filter writing: a frame 5 that is handed over is still recorded.
    bool wants(int64_t frame) const override { return frame != 5; }
    void write_frame(const uint32_t* pixels, int64_t frame, const SampleSpan& heard) override {
        // Fails before anything is recorded, so the failing frame does not appear in numbers.
        if (frame == failing_frame_) {
            fail("disk full at frame " + std::to_string(frame));
        }
        record_.frames.emplace_back(pixels, pixels + pixels_);
        record_.numbers.push_back(frame);
        if (heard.channel_count == 2) {
            record_.right_sound.emplace_back(heard.planes[1], heard.planes[1] + heard.count);
        }
    }
    void finish() override { record_.finished = true; }

  private:
    Record& record_;
    size_t pixels_;
    int64_t failing_frame_;
};

TEST(ThreadedSink, HandsOverCopiesOfEveryFrameInOrderThenFinishes) {
    Record record;
    constexpr size_t pixels = 64;
    {
        ThreadedSink sink(std::make_unique<RecordingSink>(record, pixels), pixels, 2);
        EXPECT_FALSE(sink.wants(5));
        EXPECT_TRUE(sink.wants(4));
        std::vector<uint32_t> frame(pixels);
        std::vector<float> left(40), right(40);
        for (int64_t i = 0; i < 50; ++i) {
            std::fill(frame.begin(), frame.end(), static_cast<uint32_t>(i * 1000));
            // One pixel differs, at a place that moves with the frame number, so a shifted or
            // mixed-up copy would show.
            frame[static_cast<size_t>(i) % pixels] = 7;
            std::fill(right.begin(), right.end(), static_cast<float>(i));
            // Frames hear different amounts of sound, more and then fewer samples.
            const SampleSpan heard{{left.data(), right.data()}, 2, (i * 7) % 40};
            // The counts run 0, 7, 14, 21, 28, 35 and then 2, so samples left over from a longer
            // frame would be noticed in a shorter one.
            sink.write_frame(frame.data(), i, heard);
            // The renderer reuses its buffers at once; the copies must not change.
            std::fill(frame.begin(), frame.end(), 0xDEADu);
            std::fill(right.begin(), right.end(), -1.0f);
        }
        sink.finish();
        // Read while the sink still exists, so finish must not return before the inner sink has
        // finished.
        EXPECT_TRUE(record.finished);
    }
    // Stops the test if frames are missing, since the loop below indexes the recorded lists.
    ASSERT_EQ(record.numbers.size(), 50u);
    for (size_t i = 0; i < 50; ++i) {
        EXPECT_EQ(record.numbers[i], static_cast<int64_t>(i));
        std::vector<uint32_t> expected(pixels, static_cast<uint32_t>(i * 1000));
        expected[i % pixels] = 7;
        EXPECT_EQ(record.frames[i], expected) << "frame " << i;
        EXPECT_EQ(record.right_sound[i], std::vector<float>((i * 7) % 40, static_cast<float>(i)))
            << "frame " << i;
    }
    EXPECT_TRUE(record.destroyed);
}

TEST(ThreadedSink, PassesTheWorkersErrorToTheRendererAndNeverFinishes) {
    Record record;
    constexpr size_t pixels = 16;
    std::vector<uint32_t> frame(pixels, 1);
    ThreadedSink sink(std::make_unique<RecordingSink>(record, pixels, 3), pixels, 2);
    try {
        // The error may come back from a later write_frame or from finish, depending on how far
        // the worker has got; either is accepted.
        for (int64_t i = 0; i < 1000; ++i) {
            sink.write_frame(frame.data(), i, SampleSpan{});
        }
        sink.finish();
        ADD_FAILURE() << "the error of frame 3 was lost";
    } catch (const CommandError& error) {
        EXPECT_STREQ(error.what(), "disk full at frame 3");
        EXPECT_EQ(error.status(), ExitStatus::failure);
    }
    EXPECT_FALSE(record.finished);
    // Frames handed over after the failing one must not be written either.
    EXPECT_EQ(record.numbers, (std::vector<int64_t>{0, 1, 2}));
}

TEST(ThreadedSink, DestroyedUnfinishedDropsQueuedFramesWithoutFinishing) {
    Record record;
    constexpr size_t pixels = 16;
    std::vector<uint32_t> frame(pixels, 1);
    {
        ThreadedSink sink(std::make_unique<RecordingSink>(record, pixels), pixels, 3);
        for (int64_t i = 0; i < 3; ++i) {
            sink.write_frame(frame.data(), i, SampleSpan{});
        }
    }
    EXPECT_FALSE(record.finished);
    EXPECT_TRUE(record.destroyed);
    // How many of the three frames were written before the destructor ran depends on timing, so
    // only the upper limit is certain.
    EXPECT_LE(record.numbers.size(), 3u);
}

} // namespace
} // namespace zarn::cli
