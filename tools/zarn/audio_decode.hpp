// Reads the audio of any file FFmpeg understands into memory: float samples at
// the file's own rate (never resampled), its first two channels (mono stays
// mono), so frames are drawn from exactly the samples the file holds.
#pragma once

#include "audio_buffer.hpp"

#include <functional>
#include <string>

namespace zarn::cli {

// Fails for a missing or unreadable file, a file without an audio stream or
// one from which nothing decodes. A damaged or truncated file gives what
// decodes, and a one-line warning through warn.
AudioBuffer decode_audio_file(const std::string& path, const std::function<void(const std::string&)>& warn);

} // namespace zarn::cli
