// What faces on hosts share of the engine's settings: the writable
// parameters one after another, their names in a host's style, and the
// force-mode button's count.
#include "api/shown_text.hpp"

#include <zarn/zarn.h>

#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Only ASCII letters and digits count, tested by range so that no locale changes the answer. Each
// byte of a multi-byte UTF-8 character therefore ends a word.
bool is_word_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Splits both texts into lowercase words: "Low Band" and "cut-off" give low, band, cut, off. The
// gap flag starts true for each part, so the group's last word never runs into the name's first.
std::vector<std::string> words_of(std::string_view group, std::string_view name) {
    std::vector<std::string> words;
    for (const std::string_view part : {group, name}) {
        bool gap = true;
        for (const char c : part) {
            if (!is_word_char(c)) {
                gap = true;
                continue;
            }
            // A word is opened only when a character for it has arrived, so no word is ever empty,
            // whatever the run of separators. joined_name relies on this when it reads
            // words[0][0].
            if (gap) {
                words.emplace_back();
                gap = false;
            }
            words.back() += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    return words;
}

std::string joined_name(std::string_view group, std::string_view name, char separator, int32_t flags) {
    std::vector<std::string> words = words_of(group, name);
    // For styles where a name may not begin with a digit: "2", "band", "gain" becomes band, 2,
    // gain. A single word has nothing to change places with and stays as it is.
    if ((flags & ZARN_NAME_LETTER_FIRST) != 0 && words.size() > 1 && is_digit(words[0][0])) {
        std::swap(words[0], words[1]);
    }
    std::string result;
    for (const std::string& word : words) {
        if (!result.empty()) {
            result += separator;
        }
        result += word;
    }
    return result;
}

// The engine a NULL engine stands for, made once: a small one has the
// parameters, ranges and defaults of any.
const zarn_engine* fresh_engine() {
    static const std::unique_ptr<zarn_engine, decltype(&zarn_destroy)> engine(
        zarn_create(1, 1, ZARN_DEFAULT_SEED), &zarn_destroy);
    return engine.get();
}

} // namespace
} // namespace zarn

// Numbers the writable parameters of all groups in one run from 0, so a caller can count index up
// until ZARN_NOT_FOUND. The two outputs are written only on ZARN_OK.
zarn_result zarn_writable_param(const zarn_engine* engine, int32_t index, zarn_param_info* info,
                                const char** group_name) noexcept {
    if (info == nullptr || group_name == nullptr || index < 0) {
        return ZARN_INVALID_ARGUMENT;
    }
    if (engine == nullptr) {
        engine = zarn::fresh_engine();
        if (engine == nullptr) {
            return ZARN_OUT_OF_MEMORY;
        }
    }
    int32_t seen = 0;
    for (int32_t group = 0; group < zarn_param_group_count(engine); ++group) {
        for (int32_t entry = 0; entry < zarn_param_count(engine, group); ++entry) {
            zarn_param_info found{};
            if (zarn_param_get(engine, group, entry, &found) != ZARN_OK || found.writable == 0) {
                continue;
            }
            // Skipped entries never reach this count: with writable, read-only, writable in the
            // first group, index 1 is entry 2.
            if (seen++ == index) {
                *info = found;
                *group_name = zarn_param_group_name(engine, group);
                return ZARN_OK;
            }
        }
    }
    return ZARN_NOT_FOUND;
}

size_t zarn_param_joined_name(const char* group, const char* name, char separator, int32_t flags, char* out,
                              size_t out_size) noexcept {
    if (group == nullptr || name == nullptr) {
        return zarn::copy_cut(std::string(), out, out_size);
    }
    try {
        return zarn::copy_cut(zarn::joined_name(group, name, separator, flags), out, out_size);
    } catch (const std::bad_alloc&) {
        return zarn::copy_cut(std::string(), out, out_size);
    }
}

int32_t zarn_forced_mode_press(int32_t forced_mode, int64_t presses) noexcept {
    if (forced_mode < ZARN_FORCED_MODE_NONE || forced_mode > ZARN_FORCED_MODE_LIMIT || presses < 0) {
        return -1;
    }
    constexpr int64_t modes = ZARN_FORCED_MODE_LIMIT + 1;
    // The remainder is taken before the sum, so even the largest press count cannot overflow. With
    // a limit of 3 there are 4 modes, and 6 presses from mode 3 give (3 + 2) % 4 = 1.
    return static_cast<int32_t>((forced_mode + presses % modes) % modes);
}
