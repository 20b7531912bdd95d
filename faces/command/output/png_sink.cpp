/*
 * Writes engine frames as PNG files through libpng's simplified API. Both sinks save with
 * save_png, so a picture appears under its final name only once it is complete. The still sink
 * saves either the chosen frame as it arrives or, when none was chosen, the last one at finish;
 * the pattern sink saves each frame at once and remembers the names so that it can take them back.
 */
#include "output/png_sink.hpp"

#include "common/command_error.hpp"
#include "output/output_target.hpp"
#include "output/temp_file.hpp"

#include <png.h>

#include <cstdio>

namespace zarn::cli {

void write_png(const std::string& path, const uint32_t* pixels, FrameSize size) {
    // The engine leaves the top byte of a pixel unspecified, so the picture
    // is stored without alpha.
    const size_t count = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    std::vector<uint8_t> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) {
        // The cast keeps the low eight bits, so each shift picks one channel and the top byte is
        // dropped.
        rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size.width);
    image.height = static_cast<png_uint_32>(size.height);
    image.format = PNG_FORMAT_RGB;
    // Speed over size: a frame of the engine's fine detail compresses little
    // further for the slower settings, which took four times as long.
    image.flags = PNG_IMAGE_FLAG_FAST;
    // A row stride of 0 means tightly packed rows, which is how rgb was filled. The call returns 0
    // on failure and leaves the reason in image.message.
    if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
        const std::string reason = image.message;
        png_image_free(&image);
        fail("cannot write the picture " + quote_name(path) + ": " + reason);
    }
}

void save_png(const std::string& target, const uint32_t* pixels, FrameSize size) {
    TempFile file(target);
    // If this fails, commit is not reached and the destructor of file deletes the temporary file,
    // leaving an older picture at target untouched.
    write_png(file.path(), pixels, size);
    file.commit();
}

PngStillSink::PngStillSink(const std::string& target, FrameSize size, std::optional<int64_t> frame)
    : target_(target), size_(size), frame_(frame) {
    // Tries the folder at construction, so an unwritable one is reported before any frame is
    // rendered.
    check_writable_folder(target);
}

void PngStillSink::write_frame(const uint32_t* pixels, int64_t frame, const SampleSpan& /*heard*/) {
    if (!frame_) {
        last_.assign(pixels, pixels + static_cast<size_t>(size_.width) * static_cast<size_t>(size_.height));
        return;
    }
    if (frame != *frame_) {
        return;
    }
    save_png(target_, pixels, size_);
    written_ = true;
}

void PngStillSink::finish() {
    // An empty last_ means that no frame arrived; written_ then stays false and the check below
    // reports it, as it does for a chosen frame beyond the end.
    if (!frame_ && !last_.empty()) {
        save_png(target_, last_.data(), size_);
        written_ = true;
    }
    if (!written_) {
        fail("the frame for " + quote_name(target_) + " was never rendered");
    }
}

PngPatternSink::PngPatternSink(const std::string& pattern, FrameSize size)
    : pattern_(pattern), size_(size), lock_(pattern) {
    // Frame 0 stands for all of them, since the number changes only the file name and not the
    // folder.
    check_writable_folder(frame_file_name(pattern, 0));
}

// The members are destroyed after this body, so lock_ is still held while the pictures are removed
// and no other render can be writing the same pattern.
PngPatternSink::~PngPatternSink() {
    if (!finished_) {
        for (const std::string& name : written_) {
            std::remove(name.c_str());
        }
    }
}

void PngPatternSink::write_frame(const uint32_t* pixels, int64_t frame, const SampleSpan& /*heard*/) {
    const std::string name = frame_file_name(pattern_, frame);
    save_png(name, pixels, size_);
    // Recorded only after the save succeeded, so the destructor does not delete an older picture
    // that this render failed to replace.
    written_.push_back(name);
}

} // namespace zarn::cli
