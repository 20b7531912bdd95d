// What the MLT filter's tests share: MLT set up on the build tree's module
// (for melt and for libmlt in the test program), music made with the ffmpeg
// tool, the frames the C API draws from it by the library's frame clock
// (written out here independently of the filter), and frames read back.
#pragma once

#include "../support/raw_frames.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zarn::mlt_test {

using Frame = std::vector<uint8_t>; // width x height pixels, 4 bytes each, packed

// Points MLT (melt started from here, and libmlt in this process) at a
// module folder holding the system's modules and the build tree's, and a
// data folder holding the system's data and the filter's metadata, both in
// the test's build folder (`modules` and `data`, kept for the next run and
// for a developer's melt). A system copy of the filter (the mlt-zarn package
// installed) is left out of both, so the build tree's is the one MLT loads.
// ZARN_MLT_TEST_WORK, ZARN_MLT_TEST_SYSTEM_MODULES and
// ZARN_MLT_TEST_SYSTEM_DATA, when set, stand for the build folder and the
// system's folders.
void use_build_tree_module();

// A scratch folder of the test, emptied first.
std::filesystem::path scratch_folder(const std::string& name);

// Runs a shell command; returns its exit status and, if wanted, what it printed.
int run(const std::string& command, std::string* output = nullptr);

// A WAV of 16-bit music with beats, made by the ffmpeg tool: a beeping tone
// over noise, `channels` channels at `rate`.
std::filesystem::path make_song(const std::filesystem::path& folder, int32_t rate, int32_t channels,
                                double seconds);

// The song as planar float, as FFmpeg decodes it.
std::vector<std::vector<float>> decode(const std::filesystem::path& song, int32_t channels);

// Frames drawn by the C API from the planes of audio at rate, frame i from
// the window at zarn_frame_first_sample (zeros past the end), with a fresh
// engine warmed on frames from `warm_from` on, frames `from` .. `to` - 1
// returned as RGBA. A warm start first draws frames 0 .. warm_start - 1
// unseen and then goes on from warm_from, as a render from the start does.
std::vector<Frame> reference_frames(const std::vector<std::vector<float>>& planes, int32_t rate,
                                    int32_t fps_num, int32_t fps_den, int32_t width, int32_t height,
                                    uint32_t seed, const char* look, int64_t warm_from, int64_t from,
                                    int64_t to, int64_t warm_start = 0);

using zarn::test::read_frames;
// BGRA frames (the zarn command's raw output) as RGBA with opaque alpha.
std::vector<Frame> bgra_to_rgba(std::vector<Frame> frames);
bool is_black(const Frame& frame);

} // namespace zarn::mlt_test
