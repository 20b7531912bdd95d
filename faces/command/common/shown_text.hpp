// Text that came from a file or an option, as a message shows it: a line of
// a look file may hold anything, and a terminal obeys the escape sequences it
// is sent (retitling or clearing it), so what reaches it is escaped and cut.
#pragma once

#include <string>
#include <string_view>

namespace zarn::cli {

// The most characters of a text a message shows before it cuts the text.
constexpr size_t shown_text_characters = 60;

// text in single quotes, with every byte that is not printable UTF-8 (a
// control character, DEL, a C1 control, a bidirectional override, or a byte of
// no valid character) as \xNN and a backslash as \\; a text of more than
// shown_text_characters characters is cut there and ends in "..." and its length in bytes.
std::string quote_text(std::string_view text);

} // namespace zarn::cli
