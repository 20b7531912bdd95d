// Feeds the zarn command's look files (--look FILE) with arbitrary bytes: a
// file may be refused with one line that names it and its line, never crash
// or hang; the line shows what the file holds escaped, so nothing in it
// reaches a terminal as a control sequence. What is taken must be a look the
// engine has, and a file that an engine then loads.
#include "common/command_error.hpp"
#include "common/engine_handle.hpp"
#include "common/look_choice.hpp"
#include "fuzz_input.hpp"
#include "memory_file.hpp"

#include <zarn/zarn.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Bytes a terminal acts on: C0 controls, DEL, the C1 controls as UTF-8, and
// the bidirectional overrides, which reorder what follows them; or no
// valid UTF-8 at all. Written apart from the command's own escaping, to check it.
bool shows_only_printable_text(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<uint8_t>(text[at]);
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F) {
                return false;
            }
            ++at;
            continue;
        }
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || at + length > text.size()) {
            return false;
        }
        uint32_t point = lead & (0x7F >> length);
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<uint8_t>(text[at + i]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            point = point << 6 | (next & 0x3F);
        }
        if (point < 0xA0 || (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069)) {
            return false;
        }
        at += length;
    }
    return true;
}

// "PATH:N" with N a line the file has.
bool names_a_line(const std::string& location, const std::string& path, size_t lines) {
    if (!location.starts_with(path + ":")) {
        return false;
    }
    const std::string number = location.substr(path.size() + 1);
    if (number.empty() || number.size() > 19 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const unsigned long long line = std::stoull(number);
    return line >= 1 && line <= lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const zarn::fuzz::MemoryFile file(data, size);
    const std::string path = file.path();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    try {
        const zarn::cli::LookChoice choice = zarn::cli::choose_look(path);
        ZARN_FUZZ_CHECK(size <= ZARN_LOOK_FILE_LIMIT);
        const zarn::cli::EnginePtr engine(zarn_create(16, 16, 1));
        ZARN_FUZZ_CHECK(engine != nullptr);
        ZARN_FUZZ_CHECK(zarn_set_look(engine.get(), choice.look.c_str()) == ZARN_OK);
        // Checked when the file was read, so taken now without a complaint, with the look it said.
        ZARN_FUZZ_CHECK(zarn_load_look(engine.get(), choice.file_text.data(), choice.file_text.size(),
                                       path.c_str(), nullptr, 0) == ZARN_OK);
        ZARN_FUZZ_CHECK(choice.look == zarn_get_look(engine.get()));
    } catch (const zarn::cli::CommandError& error) {
        ZARN_FUZZ_CHECK(error.status() == zarn::cli::ExitStatus::usage);
        const std::string message = error.what();
        ZARN_FUZZ_CHECK(!message.empty() && message.size() < 2048);
        ZARN_FUZZ_CHECK(shows_only_printable_text(message));
        ZARN_FUZZ_CHECK(error.location().empty()
                            ? size > ZARN_LOOK_FILE_LIMIT || message.find(path) != std::string::npos
                            : names_a_line(error.location(), path, lines));
    }
    return 0;
}
