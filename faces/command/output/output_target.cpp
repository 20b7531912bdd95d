/*
 * Turns the name given for an output into a kind, and a kind into the sink that writes it.
 * classify_output looks for a frame-number conversion and at the extension, and refuses names that
 * fit no record; make_sink then calls the factory stored in the kind's record. The kinds table
 * joins the two steps, so a new kind needs an OutputKind value, a record at the same position and
 * a factory. frame_file_name parses a pattern with the same next_conversion that classify_output
 * uses, so both agree on which percent sign is the number.
 */
#include "output/output_target.hpp"

#include "common/command_error.hpp"
#include "output/png_sink.hpp"
#include "output/raw_sink.hpp"
#include "output/video_codecs.hpp"
#include "output/video_sink.hpp"

#include <array>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace zarn::cli {
namespace {

// What next_conversion found: for "f%06d.png" position is 1, length 4, width 6 and zero_pad true.
struct Conversion {
    size_t position = 0; // of the '%'
    size_t length = 0;   // characters up to and including the 'd'
    int width = 0;
    bool zero_pad = false;
};

// Finds the next %d-like conversion at or after from; npos position when none.
Conversion next_conversion(const std::string& text, size_t from) {
    // A percent sign that starts no conversion is passed over and the search resumes right after
    // it, so in "5%_%d" the second one is found.
    for (size_t i = text.find('%', from); i != std::string::npos; i = text.find('%', i + 1)) {
        if (i + 1 < text.size() && text[i + 1] == '%') {
            // Skips the second half of %%, so that "%%d" reads as a percent sign and a d, not as a
            // conversion.
            ++i;
            continue;
        }
        size_t j = i + 1;
        Conversion found{i, 0, 0, j < text.size() && text[j] == '0'};
        // At most three digits are read (j - i runs from 1 to 3), which keeps width below 1000.
        // After a fourth digit the check for 'd' fails and the text is no conversion. A leading 0
        // is one of the three and adds nothing to width.
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && j - i <= 3) {
            found.width = found.width * 10 + (text[j] - '0');
            ++j;
        }
        if (j < text.size() && text[j] == 'd') {
            found.length = j + 1 - i;
            return found;
        }
    }
    return Conversion{std::string::npos, 0, 0, false};
}

// Lower case lets "CLIP.MP4" match ".mp4". For std::filesystem a bare ".png" is a name without an
// extension, so it gives an empty string here.
std::string lower_extension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of a UTF-8 name can be as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Both sides are widened before the multiplication, so the product is formed in size_t.
size_t pixel_count(FrameSize size) {
    return static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
}

std::unique_ptr<FrameSink> make_video(const OutputTarget& target, const SinkRequest& request) {
    const VideoSettings settings{request.size,
                                 request.fps,
                                 request.sample_rate,
                                 request.channel_count,
                                 request.quality,
                                 plan_encoders(target, request.encoder),
                                 request.on_samples_fixed,
                                 request.sound};
    // The video pointer can be dereferenced because make_video stands only in records whose video
    // is set; a new record using it must set one too.
    return std::make_unique<VideoSink>(target.path, *target.record().video, settings);
}

std::unique_ptr<FrameSink> make_png_still(const OutputTarget& target, const SinkRequest& request) {
    return std::make_unique<PngStillSink>(target.path, request.size, request.still_frame);
}

std::unique_ptr<FrameSink> make_png_pattern(const OutputTarget& target, const SinkRequest& request) {
    return std::make_unique<PngPatternSink>(target.path, request.size);
}

std::unique_ptr<FrameSink> make_raw_file(const OutputTarget& target, const SinkRequest& request) {
    return std::make_unique<RawSink>(target.path, pixel_count(request.size));
}

// RawSink without a name is the constructor that writes to standard output.
std::unique_ptr<FrameSink> make_raw_stdout(const OutputTarget& /*target*/, const SinkRequest& request) {
    return std::make_unique<RawSink>(pixel_count(request.size));
}

constexpr VideoFormat mp4_format{"mp4", "h264", {"h264", "hevc", "vp9", "av1"}, "aac", "aac", true};
constexpr VideoFormat mkv_format{"matroska", "h264", {"h264", "hevc", "vp9", "av1"}, "aac", "aac", false};
// Two of the four codec slots are used; the rest are nullptr, so a reader of video_codecs must
// expect null entries.
constexpr VideoFormat webm_format{"webm", "vp9", {"vp9", "av1", nullptr, nullptr}, "libopus", "opus", false};

// The table of output kinds. The order is OutputKind's, and the message for
// an unknown extension names them in this order.
constexpr std::array<OutputKindRecord, 7> kinds{{
    // kind, extension, named as, numbered, single frame, even sides, video, sink
    {OutputKind::mp4, ".mp4", ".mp4", false, false, true, &mp4_format, make_video},
    {OutputKind::mkv, ".mkv", ".mkv", false, false, true, &mkv_format, make_video},
    {OutputKind::webm, ".webm", ".webm", false, false, true, &webm_format, make_video},
    {OutputKind::png_still, ".png", ".png", false, true, false, nullptr, make_png_still},
    {OutputKind::png_pattern, ".png", "a pattern such as frames/%06d.png", true, false, false, nullptr,
     make_png_pattern},
    {OutputKind::raw_file, ".bgra", ".bgra", false, false, false, nullptr, make_raw_file},
    {OutputKind::raw_stdout, nullptr, "- for raw frames", false, false, false, nullptr, make_raw_stdout},
}};

// output_kind uses the enum value as an index into the table without searching, so a record out of
// place would hand back another kind's sink. Checking this at compile time turns such a slip into
// a build error.
constexpr bool in_kind_order() {
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (static_cast<size_t>(kinds[i].kind) != i) {
            return false;
        }
    }
    return true;
}
static_assert(in_kind_order(), "the table of output kinds follows the order of OutputKind");

// The names are joined as a sentence: ".mp4, .mkv, .webm, .png, a pattern such as frames/%06d.png,
// .bgra, or - for raw frames".
[[noreturn]] void unknown_extension(const std::string& path) {
    std::string names;
    for (size_t i = 0; i < kinds.size(); ++i) {
        names += i == 0 ? "" : i + 1 == kinds.size() ? ", or " : ", ";
        names += kinds[i].named_as;
    }
    usage_fail("unknown output extension for " + quote_name(path) + ": use " + names);
}

// The kind a plain name (no %d, not "-") asks for by its extension.
const OutputKindRecord* kind_of_extension(const std::string& extension) {
    for (const OutputKindRecord& record : kinds) {
        // Stills and patterns share ".png", so numbered records are skipped to leave the still for
        // a plain name. The null check comes first because standard output has no extension to
        // compare.
        if (record.extension != nullptr && !record.numbered && extension == record.extension) {
            return &record;
        }
    }
    return nullptr;
}

} // namespace

std::span<const OutputKindRecord> output_kinds() {
    return kinds;
}

const OutputKindRecord& output_kind(OutputKind kind) {
    return kinds[static_cast<size_t>(kind)];
}

std::unique_ptr<FrameSink> make_sink(const OutputTarget& target, const SinkRequest& request) {
    return target.record().make_sink(target, request);
}

OutputTarget classify_output(const std::string& path) {
    if (path == "-") {
        return OutputTarget{OutputKind::raw_stdout, path};
    }
    // An empty name or one ending in a slash names no file, so it is refused before its extension
    // is looked at.
    if (path.empty() || path.back() == '/') {
        unknown_extension(path);
    }
    const std::string extension = lower_extension(path);
    const Conversion conversion = next_conversion(path, 0);
    if (conversion.position != std::string::npos) {
        // The second search starts just past the first conversion: in "a%02d_%d.png" the first is
        // at 1 with length 4, so it resumes at 5 and finds another at 6.
        if (next_conversion(path, conversion.position + conversion.length).position != std::string::npos) {
            usage_fail("the pattern " + quote_name(path) + " has more than one %d");
        }
        // Patterns never reach kind_of_extension, so their extension is checked here.
        if (extension != output_kind(OutputKind::png_pattern).extension) {
            usage_fail("the pattern " + quote_name(path) + " must end in .png: patterns write PNG pictures");
        }
        const size_t last_slash = path.rfind('/');
        // "%d/a.png" has its conversion at 0 and its last slash at 2, so it is refused.
        // PngPatternSink relies on this when it checks a single folder for the whole sequence.
        if (last_slash != std::string::npos && conversion.position < last_slash) {
            usage_fail("the %d of the pattern " + quote_name(path) +
                       " must be in the file name: the pictures of a pattern go into one folder");
        }
        return OutputTarget{OutputKind::png_pattern, path};
    }
    const OutputKindRecord* record = kind_of_extension(extension);
    if (record == nullptr) {
        unknown_extension(path);
    }
    return OutputTarget{record->kind, path};
}

// For frame 7, "100%%_%04d.png" becomes "100%_0007.png". The text around the number is copied by
// hand and never serves as a printf format, so stray percent signs in it do no harm.
std::string frame_file_name(const std::string& pattern, int64_t frame) {
    const Conversion conversion = next_conversion(pattern, 0);
    std::string name;
    auto append_literal = [&name](const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i) {
            name += text[i];
            if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
                ++i;
            }
        }
    };
    append_literal(pattern.substr(0, conversion.position));
    // Without a conversion the substr above has already taken the whole pattern, and the position
    // must not be used in arithmetic.
    if (conversion.position != std::string::npos) {
        char number[48];
        // The width is a minimum: frame 1234 under %03d gives "1234", not a cut number. Without
        // the leading zero, padding is done with spaces, and a width of 0 pads nothing.
        std::snprintf(number, sizeof number, conversion.zero_pad ? "%0*lld" : "%*lld", conversion.width,
                      static_cast<long long>(frame));
        name += number;
        append_literal(pattern.substr(conversion.position + conversion.length));
    }
    return name;
}

} // namespace zarn::cli
