/*
 * Sorts an output name into a kind of output and, for patterns, builds the name of each numbered
 * picture. Both jobs find the frame number's place through the same search, so a pattern is later
 * split exactly where it was checked. Nothing here touches the disk: the text alone decides, and a
 * name that fits no kind ends in a usage error.
 */
#include "output/output_target.hpp"

#include "common/command_error.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace zarn::cli {
namespace {

struct Conversion {
    size_t position = 0; // of the '%'
    size_t length = 0;   // characters up to and including the 'd'
    int width = 0;
    bool zero_pad = false;
};

// Finds the next %d-like conversion at or after from; npos position when none.
Conversion next_conversion(const std::string& text, size_t from) {
    // A doubled percent sign is stepped over as a pair, so "%%d" holds no conversion, while "%%%d"
    // has one at position 2. A percent sign that starts nothing valid is passed by and the search
    // goes on.
    for (size_t i = text.find('%', from); i != std::string::npos; i = text.find('%', i + 1)) {
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        Conversion found{i, 0, 0, j < text.size() && text[j] == '0'};
        // Takes at most three digits, a leading zero included. For "%06d" it reads 0 and 6, giving
        // width 6 and, with the 'd', length 4.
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

std::string lower_extension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

[[noreturn]] void unknown_extension(const std::string& path) {
    usage_fail(
        "unknown output extension for " + quote_name(path) +
        ": use .mp4, .mkv, .webm, .png, a pattern such as frames/%06d.png, .bgra, or - for raw frames");
}

} // namespace

bool is_video(OutputKind kind) {
    return kind == OutputKind::mp4 || kind == OutputKind::mkv || kind == OutputKind::webm;
}

OutputTarget classify_output(const std::string& path) {
    if (path == "-") {
        return OutputTarget{OutputKind::raw_stdout, path};
    }
    if (path.empty() || path.back() == '/') {
        unknown_extension(path);
    }
    const std::string extension = lower_extension(path);
    const Conversion conversion = next_conversion(path, 0);
    // Comes before the extension checks below, so that "clip%d.mp4" is refused rather than taken
    // as the name of a video.
    if (conversion.position != std::string::npos) {
        if (next_conversion(path, conversion.position + conversion.length).position != std::string::npos) {
            usage_fail("the pattern " + quote_name(path) + " has more than one %d");
        }
        if (extension != ".png") {
            usage_fail("the pattern " + quote_name(path) + " must end in .png: patterns write PNG pictures");
        }
        const size_t last_slash = path.rfind('/');
        // In "%d/a.png" the conversion is at 0 and the last slash at 2, so the name is refused.
        if (last_slash != std::string::npos && conversion.position < last_slash) {
            usage_fail("the %d of the pattern " + quote_name(path) +
                       " must be in the file name: the pictures of a pattern go into one folder");
        }
        return OutputTarget{OutputKind::png_pattern, path};
    }
    if (extension == ".mp4") {
        return OutputTarget{OutputKind::mp4, path};
    }
    if (extension == ".mkv") {
        return OutputTarget{OutputKind::mkv, path};
    }
    if (extension == ".webm") {
        return OutputTarget{OutputKind::webm, path};
    }
    if (extension == ".png") {
        return OutputTarget{OutputKind::png_still, path};
    }
    if (extension == ".bgra") {
        return OutputTarget{OutputKind::raw_file, path};
    }
    unknown_extension(path);
}

std::string frame_file_name(const std::string& pattern, int64_t frame) {
    const Conversion conversion = next_conversion(pattern, 0);
    std::string name;
    // Runs separately on the text before and after the conversion, so the inserted number is never
    // scanned for percent signs.
    auto append_literal = [&name](const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i) {
            name += text[i];
            if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
                ++i;
            }
        }
    };
    append_literal(pattern.substr(0, conversion.position));
    if (conversion.position != std::string::npos) {
        char number[48];
        // The star takes the width from the int argument before the number. It is a minimum: with
        // "%06d" frame 42 gives 000042, and frame 1234567 keeps its seven digits.
        std::snprintf(number, sizeof number, conversion.zero_pad ? "%0*lld" : "%*lld", conversion.width,
                      static_cast<long long>(frame));
        name += number;
        append_literal(pattern.substr(conversion.position + conversion.length));
    }
    return name;
}

} // namespace zarn::cli
