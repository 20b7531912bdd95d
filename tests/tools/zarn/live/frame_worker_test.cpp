#include "live/frame_worker.hpp"

#include "common/command_error.hpp"
#include "common/engine_handle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zarn::cli {
namespace {

// Beats every 20 frames, so the engine's picture changes from frame to frame.
std::vector<float> tone(int frame) {
    std::vector<float> samples(512);
    const float loud = frame % 20 < 3 ? 0.9f : 0.1f;
    for (size_t i = 0; i < samples.size(); ++i) {
        // The sample index runs on from frame to frame, so the sine has no jump where one block of
        // 512 ends and the next begins.
        samples[i] = loud * static_cast<float>(std::sin(static_cast<double>(i + 512 * frame) * 0.05));
    }
    return samples;
}

// The job keeps raw pointers into samples and out. Neither vector may be resized or destroyed
// until the frame is finished, and calling this again with the same out overwrites the last
// picture.
FrameJob job_for(const std::vector<float>& samples, FrameSize size, std::vector<uint32_t>& out,
                 int32_t forced = 0) {
    out.assign(static_cast<size_t>(size.width) * static_cast<size_t>(size.height), 0u);
    FrameJob job;
    job.audio.channels[0] = samples.data();
    job.audio.channel_count = 1;
    job.audio.sample_count = static_cast<uint32_t>(samples.size());
    job.forced_mode = forced;
    job.size = size;
    job.out = out.data();
    return job;
}

struct Step {
    FrameSize size;
    int32_t forced;
};

std::vector<Step> steps() {
    std::vector<Step> list;
    for (int frame = 0; frame < 60; ++frame) {
        // The size changes once, at frame 30, and mode 3 is forced once, at frame 10, so both
        // paths are covered in a single run.
        list.push_back(Step{frame < 30 ? FrameSize{32, 24} : FrameSize{20, 30}, frame == 10 ? 3 : 0});
    }
    return list;
}

// The engines of a process share a little state (the random generator, the
// fractal's colours), so the frames drawn straight by an engine are drawn in
// a child process that starts from this process's state.
std::vector<uint32_t> frames_drawn_directly() {
    // Opened before the fork so that parent and child share one open file; the child writes the
    // pixels and the parent reads them back.
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        const std::vector<Step> list = steps();
        EnginePtr engine(zarn_create(list[0].size.width, list[0].size.height, 7));
        std::vector<uint32_t> pixels;
        for (size_t frame = 0; frame < list.size() && engine; ++frame) {
            const FrameSize size = list[frame].size;
            pixels.assign(static_cast<size_t>(size.width) * static_cast<size_t>(size.height), 0u);
            const std::vector<float> samples = tone(static_cast<int>(frame));
            const float* channels[1] = {samples.data()};
            const bool resize = frame > 0 && (size.width != list[frame - 1].size.width ||
                                              size.height != list[frame - 1].size.height);
            // The resize has to come before the render, which writes as many pixels as the
            // engine's current size needs.
            if ((resize && zarn_resize(engine.get(), size.width, size.height) != ZARN_OK) ||
                zarn_render(engine.get(), channels, 1, 512, list[frame].forced, pixels.data()) != ZARN_OK) {
                _exit(1);
            }
            std::fwrite(pixels.data(), sizeof(uint32_t), pixels.size(), file);
        }
        // _exit does not flush stdio buffers, so without this the last pixels could be lost. It is
        // used because a plain exit would run the exit handlers inherited from the test process.
        std::fflush(file);
        _exit(engine ? 0 : 1);
    }
    int status = 0;
    // Waiting first makes sure that the file is complete before it is read.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<uint32_t> frames;
    // The file position is shared with the child, whose writes left it at the end.
    std::rewind(file);
    uint32_t pixel = 0;
    while (std::fread(&pixel, sizeof pixel, 1, file) == 1) {
        frames.push_back(pixel);
    }
    std::fclose(file);
    return frames;
}

// The frames drawn on the worker are the frames the engine draws when called
// directly, resizes and forced modes included.
TEST(FrameWorker, DrawsTheSameFramesAsTheEngineCalledDirectly) {
    const std::vector<uint32_t> expected = frames_drawn_directly();
    const std::vector<Step> list = steps();
    // The frames drawn directly come from an engine as zarn_create makes it, whose look is exact.
    EnginePtr engine = create_engine(list[0].size, 7, LookChoice{ZARN_EXACT_LOOK, {}, {}});
    FrameWorker worker(engine.get(), list[0].size);
    std::vector<uint32_t> drawn;
    std::vector<uint32_t> out;
    for (size_t frame = 0; frame < list.size(); ++frame) {
        const std::vector<float> samples = tone(static_cast<int>(frame));
        worker.submit(job_for(samples, list[frame].size, out, list[frame].forced));
        ASSERT_TRUE(worker.has_job());
        const FrameResult result = worker.wait();
        EXPECT_FALSE(worker.has_job());
        ASSERT_TRUE(result.drawn);
        EXPECT_GE(result.engine_ms, 0.0);
        drawn.insert(drawn.end(), out.begin(), out.end());
    }
    ASSERT_EQ(drawn.size(), expected.size());
    EXPECT_TRUE(drawn == expected);
}

TEST(FrameWorker, ASizeTheEngineRefusesDrawsNothingAndKeepsTheEngine) {
    const FrameSize size{16, 16};
    EnginePtr engine = create_engine(size, 1, LookChoice());
    FrameWorker worker(engine.get(), size);
    const std::vector<float> samples = tone(0);
    std::vector<uint32_t> out;
    // A width of 0 also leaves the pixel buffer empty. The refusal comes back as drawn being
    // false, not as an exception, and the next job at the old size must still work.
    FrameJob refused = job_for(samples, FrameSize{0, 16}, out);
    worker.submit(refused);
    EXPECT_FALSE(worker.wait().drawn);
    worker.submit(job_for(samples, size, out));
    EXPECT_TRUE(worker.wait().drawn);
}

TEST(FrameWorker, AFrameTheEngineCannotDrawIsAFailure) {
    const FrameSize size{16, 16};
    EnginePtr engine = create_engine(size, 1, LookChoice());
    FrameWorker worker(engine.get(), size);
    const std::vector<float> samples = tone(0);
    std::vector<uint32_t> out;
    // Unlike a refused size, a failed render is an error, and it is thrown by wait. The submit
    // stays outside the try block because it is expected to succeed.
    worker.submit(job_for(samples, size, out, 11)); // no such forced mode
    try {
        worker.wait();
        ADD_FAILURE() << "no failure";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.status(), ExitStatus::failure);
        EXPECT_NE(std::string(error.what()).find("could not draw a frame at 16x16"), std::string::npos);
    }
}

// The destructor may come before the worker has started the job, or while it
// draws: it ends the thread without starting a job still waiting, and lets
// one it has begun finish before the pixels and the engine go. Either way the
// frame is whole or untouched, nothing writes it once the destructor returns
// (ThreadSanitizer's run sees a late write), and the engine is free for its
// next owner.
TEST(FrameWorker, EndsWithAJobInHand) {
    const FrameSize size{640, 480};
    EnginePtr engine = create_engine(size, 1, LookChoice());
    const std::vector<float> samples = tone(0);
    std::vector<uint32_t> out;
    // A pixel value this frame does not hold, so that a half-drawn frame shows.
    constexpr uint32_t unwritten = 0x00badbadu;
    {
        FrameWorker worker(engine.get(), size);
        FrameJob job = job_for(samples, size, out);
        std::fill(out.begin(), out.end(), unwritten);
        worker.submit(job);
    }
    const auto untouched = static_cast<size_t>(std::count(out.begin(), out.end(), unwritten));
    EXPECT_TRUE(untouched == 0 || untouched == out.size())
        << untouched << " pixels of " << out.size() << " drawn";
    const float* channels[1] = {samples.data()};
    ASSERT_EQ(zarn_render(engine.get(), channels, 1, 512, 0, out.data()), ZARN_OK);
    EXPECT_EQ(std::count(out.begin(), out.end(), unwritten), 0) << "the frame has pixels of that value";
}

} // namespace
} // namespace zarn::cli
