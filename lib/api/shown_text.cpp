// Text from outside as a message shows it (zarn_shown_text): escaped and cut.
#include "api/shown_text.hpp"

#include <zarn/zarn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace zarn {
namespace {

// The most characters of a text a message shows before it cuts the text.
constexpr size_t shown_text_characters = 60;

// The length of the valid UTF-8 character at text[at], or 0 where none begins.
size_t character_length(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
    const uint8_t lead = byte(0);
    size_t length = 0;
    uint8_t second_low = 0x80;
    uint8_t second_high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        second_low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        second_high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        second_low = lead == 0xF0 ? 0x90 : 0x80;
        second_high = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else {
        // Reached by stray continuation bytes, by 0xC0 and 0xC1, which could only begin overlong
        // forms, and by 0xF5 and above.
        return 0;
    }
    // The size test comes first, so byte(1) is never read past the end of text. Only the second
    // byte has a narrowed range: E0 80 fails because 0x80 is below 0xA0.
    if (at + length > text.size() || byte(1) < second_low || byte(1) > second_high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Checks nothing itself, so it needs one whole character that character_length accepted. E2 80 AE
// gives 0x2000 | 0 | 0x2E = 0x202E, which is_control then catches.
uint32_t code_point(std::string_view character) {
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(character[i])); };
    switch (character.size()) {
    case 1:
        return byte(0);
    case 2:
        return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
        return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
        return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    }
}

// Characters a terminal acts on rather than shows, or that reorder what follows them.
bool is_control(uint32_t point) {
    return point < 0x20 || (point >= 0x7F && point < 0xA0) || (point >= 0x202A && point <= 0x202E) ||
           (point >= 0x2066 && point <= 0x2069);
}

// Each byte becomes four characters, such as \x1B. The cast through uint8_t keeps a negative char
// from being sign-extended to eight hex digits.
void append_escaped(std::string& out, std::string_view bytes) {
    for (const char c : bytes) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<uint8_t>(c)));
        out += escaped;
    }
}

// text quoted and escaped, cut after `most` characters.
std::string quoted(std::string_view text, size_t most) {
    std::string out(1, '\'');
    size_t at = 0;
    // The limit counts characters of the input, not of the output: an escaped one still counts
    // once, however long its escape.
    for (size_t shown = 0; at < text.size() && shown < most; ++shown) {
        const size_t length = character_length(text, at);
        // An invalid byte is taken alone, so reading resumes at the very next byte and the loop
        // always moves on.
        const std::string_view character = text.substr(at, length == 0 ? 1 : length);
        if (length == 0 || is_control(code_point(character))) {
            append_escaped(out, character);
        } else if (character == "\\") {
            // Doubled so that a backslash in the text can't be mistaken for the start of an
            // escape.
            out += "\\\\";
        } else {
            out += character;
        }
        at += character.size();
    }
    out += '\'';
    // Bytes are left over only when the limit stopped the loop. With a limit of 60, 61 letters
    // show as 60, then the dots inside the closing quote, then (61 bytes).
    if (at < text.size()) {
        out.insert(out.size() - 1, "...");
        out += " (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

} // namespace

std::string shown_text(std::string_view text) {
    return quoted(text, shown_text_characters);
}

std::string shown_name(std::string_view name) {
    // A character takes at least one byte, so a limit of the byte count never cuts.
    return quoted(name, name.size());
}

size_t copy_cut(const std::string& text, char* out, size_t out_size) noexcept {
    if (out != nullptr && out_size > 0) {
        // One byte is kept for the NUL: 10 bytes into an out_size of 4 copy 3 and return 10, which
        // tells the caller of the cut.
        const size_t kept = std::min(text.size(), out_size - 1);
        std::memcpy(out, text.data(), kept);
        out[kept] = '\0';
    }
    return text.size();
}

} // namespace zarn

size_t zarn_shown_text(const char* text, size_t length, char* out, size_t out_size) noexcept {
    try {
        return zarn::copy_cut(
            zarn::shown_text(std::string_view(text != nullptr ? text : "", text != nullptr ? length : 0)),
            out, out_size);
    } catch (const std::bad_alloc&) {
        // Building the quoted text may allocate, and this function is noexcept; the caller then
        // gets an empty string and 0.
        return zarn::copy_cut(std::string(), out, out_size);
    }
}
