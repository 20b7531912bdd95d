// Feeds the zarn command's decoder with arbitrary files (malformed, truncated
// or lying headers of any format the decoding library recognises) and seeks
// anywhere in them, as `--start` and the player's arrow keys do. A file may
// be refused with a message, never crash, hang or leak; what is accepted must
// be audio the renderer can use, and a seek must land where it was asked to.
//
// The last bytes of an input choose the seeks; the rest is the file, so a
// plain media file from the corpus is still mostly that file.
#include "common/command_error.hpp"
#include "fuzz_input.hpp"
#include "memory_file.hpp"
#include "sound/audio_decoder.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <array>
#include <string>
#include <vector>

namespace {

// Enough to reach the end of any seed, not so much that a lying header makes one input run for minutes.
constexpr int64_t kMostSamples = int64_t{1} << 22;

// Reads up to `most` samples; checks the decoder's account of where it is.
int64_t read_through(zarn::cli::AudioDecoder& decoder, int64_t most) {
    std::array<std::vector<float>, 2> planes{std::vector<float>(4096), std::vector<float>(4096)};
    float* targets[2] = {planes[0].data(), planes[1].data()};
    int64_t total = 0;
    while (total < most) {
        const int64_t before = decoder.position();
        const int64_t count = decoder.read(targets, 4096);
        ZARN_FUZZ_CHECK(count >= 0 && count <= 4096);
        ZARN_FUZZ_CHECK(decoder.position() == before + count);
        if (count == 0) {
            ZARN_FUZZ_CHECK(decoder.length() == decoder.position());
            break;
        }
        total += count;
    }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<int64_t> seeks(in.ConsumeIntegralInRange<size_t>(0, 3));
    for (int64_t& seek : seeks) {
        seek = in.ConsumeIntegralInRange<int64_t>(0, kMostSamples);
    }
    const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
    const zarn::fuzz::MemoryFile file(bytes.data(), bytes.size());
    int warnings = 0;
    try {
        zarn::cli::AudioDecoder decoder(
            file.path(), [&warnings](const std::string&) { ++warnings; },
            seeks.size() % 2 == 0 ? zarn::cli::SeekAccuracy::exact : zarn::cli::SeekAccuracy::nearby);
        ZARN_FUZZ_CHECK(decoder.sample_rate() > 0);
        ZARN_FUZZ_CHECK(decoder.channel_count() == 1 || decoder.channel_count() == 2);
        const int64_t whole = read_through(decoder, kMostSamples);
        ZARN_FUZZ_CHECK(whole > 0);
        // At most one note of how the sound ended, and one that its channels
        // were mixed down.
        ZARN_FUZZ_CHECK(warnings <= 2);
        for (const int64_t seek : seeks) {
            decoder.seek(seek);
            if (decoder.length()) {
                ZARN_FUZZ_CHECK(decoder.position() == std::min(seek, *decoder.length()));
            } else {
                ZARN_FUZZ_CHECK(decoder.position() == seek);
            }
            read_through(decoder, 20000);
        }
    } catch (const zarn::cli::CommandError& error) {
        ZARN_FUZZ_CHECK(error.status() == zarn::cli::ExitStatus::failure);
    } catch (const std::bad_alloc&) {
        // A header may announce more than memory holds; the command reports it.
    }
    return 0;
}
