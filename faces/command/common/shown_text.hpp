// Text that came from a file or an option, as a message shows it: a line of
// a look file may hold anything, and a terminal obeys the escape sequences it
// is sent (retitling or clearing it), so what reaches it is escaped and cut,
// as the library's own messages show it (zarn_shown_text).
#pragma once

#include <zarn/zarn.h>

#include <string>
#include <string_view>

namespace zarn::cli {

// text in single quotes, escaped and cut as zarn_shown_text describes.
inline std::string quote_text(std::string_view text) {
    std::string shown(zarn_shown_text(text.data(), text.size(), nullptr, 0), '\0');
    zarn_shown_text(text.data(), text.size(), shown.data(), shown.size() + 1);
    return shown;
}

} // namespace zarn::cli
