// What kind of output a name asks for, decided by its extension.
#pragma once

#include <cstdint>
#include <string>

namespace zarn::cli {

enum class OutputKind { mp4, mkv, webm, png_still, png_pattern, raw_file, raw_stdout };

struct OutputTarget {
    OutputKind kind = OutputKind::mp4;
    std::string path; // "-" for standard output
};

// Throws a usage error for names whose extension says nothing we can write,
// and for patterns whose %d is not in the file name.
OutputTarget classify_output(const std::string& path);

bool is_video(OutputKind kind);
// Video is encoded 4:2:0, whose colour planes are half the size: both sides must be even.
inline bool needs_even_size(OutputKind kind) {
    return is_video(kind);
}

// The file name of one frame of a pattern such as "frames/%06d.png": the one
// %d (or %Nd, %0Nd) becomes the frame number, %% a percent sign, and any
// other percent sign stays as it is.
std::string frame_file_name(const std::string& pattern, int64_t frame);

} // namespace zarn::cli
