// Text from outside (a file's line, a property) as the library's messages show
// it, and the copy of a message into a caller's buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarn {

// text in single quotes, escaped and cut as zarn_shown_text describes.
std::string shown_text(std::string_view text);
// A file's name as messages show it: quoted and escaped as shown_text, never cut.
std::string shown_name(std::string_view name);

// Copies text into out (out_size bytes, NULL with 0 for none), cut to fit and
// ended with a NUL; returns the length of text. Never throws.
size_t copy_cut(const std::string& text, char* out, size_t out_size) noexcept;

} // namespace zarn
