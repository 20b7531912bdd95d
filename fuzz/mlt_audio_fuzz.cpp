// The MLT filter's audio reader on WAV files of any rate (1 Hz and up,
// below a chunk's 1024 samples a second included), 1 to 8 channels and
// three sample formats, asked for windows forward, back, across chunks, far
// ahead, before the start and past the end. It must never read or write
// outside its buffers, and a window the reader gives without seeking (every
// one below ten minutes of the source, see read_chunk) must hold exactly the
// samples of the file, zeros before its start and past its end. (MLT makes
// 8-bit samples half as loud as FFmpeg decodes them: those files are read
// but not compared.)
//
// The last bytes of an input choose the file and the windows; the rest are
// its samples, repeated as needed.
#include "audio_reader.hpp"
#include "fuzz_input.hpp"

#include <framework/mlt.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using zarn::mlt::AudioReader;

constexpr int32_t kCommonRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000};
constexpr uint32_t kMostSamples = 1u << 18; // frames x channels of one file

enum class Format { s16, u8, f32 };

int32_t consume_rate(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int32_t>(0, 3)) {
    case 0:
        return in.ConsumeIntegralInRange<int32_t>(1, 64);
    case 1:
        return in.ConsumeIntegralInRange<int32_t>(65, AudioReader::chunk - 1);
    case 2:
        return kCommonRates[in.ConsumeIntegralInRange<size_t>(0, std::size(kCommonRates) - 1)];
    default:
        return in.ConsumeIntegralInRange<int32_t>(1, 400000);
    }
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}
void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// A WAV of the given samples (interleaved, as the format's bytes); the
// planes hold what a decoder makes of them.
struct Song {
    std::vector<uint8_t> file;
    std::vector<std::vector<float>> planes;
};

Song make_song(int32_t rate, uint32_t channels, Format format, uint32_t frames,
               const std::vector<uint8_t>& bytes) {
    const uint32_t width = format == Format::u8 ? 1 : format == Format::s16 ? 2 : 4;
    Song song;
    song.planes.assign(channels, std::vector<float>(frames));
    std::vector<uint8_t> body(size_t{frames} * channels * width);
    for (size_t i = 0; i < body.size(); ++i) {
        body[i] = bytes.empty() ? static_cast<uint8_t>(i * 37 + i / 509) : bytes[i % bytes.size()];
    }
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < channels; ++c) {
            const uint8_t* at = body.data() + (size_t{f} * channels + c) * width;
            float value = 0.0f;
            if (format == Format::u8) {
                value = static_cast<float>(at[0] - 128) / 128.0f;
            } else if (format == Format::s16) {
                value = static_cast<float>(static_cast<int16_t>(at[0] | at[1] << 8)) / 32768.0f;
            } else {
                std::memcpy(&value, at, sizeof value);
            }
            song.planes[c][f] = value;
        }
    }
    std::vector<uint8_t>& out = song.file;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, static_cast<uint32_t>(36 + body.size()));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, format == Format::f32 ? 3 : 1);
    put16(out, channels);
    put32(out, static_cast<uint32_t>(rate));
    put32(out, static_cast<uint32_t>(rate) * channels * width);
    put16(out, channels * width);
    put16(out, width * 8);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return song;
}

// The file as a path MLT can open, without touching the disk.
class MemoryFile {
  public:
    explicit MemoryFile(const std::vector<uint8_t>& data) : fd_(memfd_create("fuzz-mlt-audio", 0)) {
        ZARN_FUZZ_CHECK(fd_ >= 0);
        ZARN_FUZZ_CHECK(write(fd_, data.data(), data.size()) == static_cast<ssize_t>(data.size()));
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    int fd_;
    std::string path_;
};

int64_t consume_first(FuzzedDataProvider& in, int64_t previous, uint32_t frames) {
    // Steps from anywhere, without overflowing.
    previous = std::clamp<int64_t>(previous, -(int64_t{1} << 62), int64_t{1} << 62);
    switch (in.ConsumeIntegralInRange<int32_t>(0, 5)) {
    case 0: // on, as frames do
        return previous + in.ConsumeIntegralInRange<int64_t>(0, 5000);
    case 1: // back
        return previous - in.ConsumeIntegralInRange<int64_t>(0, 5000);
    case 2: // far ahead
        return in.ConsumeIntegralInRange<int64_t>(0, int64_t{frames} * 4 + 1000000);
    case 3: // about a chunk's edge
        return AudioReader::chunk * in.ConsumeIntegralInRange<int64_t>(0, 300) +
               in.ConsumeIntegralInRange<int64_t>(-2, 2);
    case 4:
        return in.ConsumeIntegral<int64_t>();
    default: // about the end
        return frames + in.ConsumeIntegralInRange<int64_t>(-5000, 5000);
    }
}

bool same(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

void check_window(const float* const* window, const Song& song, uint32_t channels, int64_t first,
                  uint32_t count, int32_t rate, bool comparable) {
    const int64_t frames = static_cast<int64_t>(song.planes[0].size());
    // Chunks up to here are read in order from the source's start, never sought.
    const int64_t exact_end = (int64_t{rate} * 600 / AudioReader::chunk + 1) * AudioReader::chunk;
    const bool exact = comparable && channels <= 2 && (first < 0 || first <= exact_end - count);
    float sum = 0.0f;
    for (uint32_t c = 0; c < std::min(channels, 2u); ++c) {
        for (uint32_t k = 0; k < count; ++k) {
            const float value = window[c][k]; // read whatever is checked, for the sanitizers
            sum += value;
            if (!exact) {
                continue;
            }
            const int64_t at = first < 0 ? -1 : first + k;
            const float expected = at >= 0 && at < frames ? song.planes[c][static_cast<size_t>(at)] : 0.0f;
            ZARN_FUZZ_CHECK(same(value, expected));
        }
    }
    (void)sum;
}

} // namespace

// What MLT's modules and the FFmpeg under them keep for the process
// (decoders, the repository's lists), whoever opened them; the reader's own
// blocks are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:/mlt-7/libmlt\nleak:libmlt-7.so\nleak:libmlt.so\nleak:libavcodec.so\nleak:libavformat.so\n"
           "leak:libavutil.so\nleak:libswresample.so\nleak:libswscale.so\nleak:mlt_repository_init\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mlt_log_set_level(MLT_LOG_QUIET);
    // Kept loaded when MLT lets them go at the end, so that what they keep
    // is reported by name and suppressed above.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ZARN_MLT_SYSTEM_MODULES, error)) {
        if (entry.path().extension() == ".so") {
            dlopen(entry.path().c_str(), RTLD_LAZY | RTLD_NODELETE);
        }
    }
    ZARN_FUZZ_CHECK(mlt_factory_init(nullptr) != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const mlt_profile profile = mlt_profile_init(nullptr);
    FuzzedDataProvider in(data, size);
    const int32_t rate = consume_rate(in);
    const auto channels = in.ConsumeIntegralInRange<uint32_t>(1, 8);
    const auto format = static_cast<Format>(in.ConsumeIntegralInRange<int32_t>(0, 2));
    const uint32_t frames = std::min(in.ConsumeIntegralInRange<uint32_t>(0, 65536), kMostSamples / channels);
    const auto requests = in.ConsumeIntegralInRange<int32_t>(1, 24);
    std::vector<std::pair<int64_t, uint32_t>> windows;
    int64_t previous = 0;
    for (int32_t i = 0; i < requests; ++i) {
        previous = consume_first(in, previous, frames);
        windows.emplace_back(previous,
                             in.ConsumeIntegralInRange<uint32_t>(0, AudioReader::most_window + 100));
    }
    const Song song = make_song(rate, channels, format, frames, in.ConsumeRemainingBytes<uint8_t>());
    const MemoryFile file(song.file);

    // The clip as the reader sees it: a service and a resource, which it
    // opens copies of (a clip that decodes nothing itself keeps each input cheap).
    mlt_producer source = mlt_producer_new(profile);
    ZARN_FUZZ_CHECK(source != nullptr);
    mlt_properties_set(MLT_PRODUCER_PROPERTIES(source), "mlt_service", "avformat");
    mlt_properties_set(MLT_PRODUCER_PROPERTIES(source), "resource", file.path().c_str());
    {
        AudioReader reader;
        if (reader.open(source).empty()) {
            ZARN_FUZZ_CHECK(reader.is_open() && reader.rate() >= 1);
            ZARN_FUZZ_CHECK(reader.channel_count() == std::min(channels, 2u));
            const bool rate_kept = reader.rate() == rate;
            for (const auto& [first, count] : windows) {
                const float* const* window = reader.window(first, count);
                check_window(window, song, channels, first, std::min(count, AudioReader::most_window), rate,
                             rate_kept && format != Format::u8);
            }
            ZARN_FUZZ_CHECK(reader.open(source).empty());
        }
    }
    mlt_producer_close(source);
    return 0;
}
