// Frames of raw pixels as the faces' tests read them back from a file that a
// host or the zarn command wrote: whole frames only, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace zarn::test {

inline std::vector<std::vector<uint8_t>> read_frames(const std::filesystem::path& path, size_t frame_bytes) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> frame(frame_bytes);
    while (in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame_bytes))) {
        frames.push_back(frame);
    }
    return frames;
}

} // namespace zarn::test
