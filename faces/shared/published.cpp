/*
 * Turns the C API's parameter and look tables into owned strings and numbers that outlive the
 * engine they are read from. A temporary engine is walked group by group for its writable
 * parameters, and joined_name makes a host's setting name from such a pair of names. The look
 * functions need no engine and keep no state: each call walks the library's list again.
 */
#include "published.hpp"

#include <zarn/zarn.h>

#include <cstring>
#include <memory>
#include <utility>

namespace zarn::faces {
namespace {

struct EngineDeleter {
    void operator()(zarn_engine* engine) const { zarn_destroy(engine); }
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}

} // namespace

std::vector<PublishedParam> read_writable_params() {
    std::vector<PublishedParam> params;
    // One pixel by one is enough, as only the parameter table is read; the deleter also frees the
    // engine when push_back throws.
    const std::unique_ptr<zarn_engine, EngineDeleter> engine(zarn_create(1, 1, 1));
    const int32_t group_count = zarn_param_group_count(engine.get());
    for (int32_t group = 0; group < group_count; ++group) {
        const std::string group_name = zarn_param_group_name(engine.get(), group);
        for (int32_t index = 0; index < zarn_param_count(engine.get(), group); ++index) {
            zarn_param_info info{};
            if (zarn_param_get(engine.get(), group, index, &info) == ZARN_OK && info.writable != 0) {
                params.push_back(PublishedParam{group_name, info.name, info.kind, info.value, info.minimum,
                                                info.maximum, info.step});
            }
        }
    }
    return params;
}

std::string joined_name(const std::string& group, const std::string& name, char separator) {
    std::vector<std::string> words;
    for (const std::string& part : {group, name}) {
        // Starting each part in a gap keeps the group's last word apart from the name's first.
        bool gap = true;
        for (const char c : part) {
            if (!is_digit(c) && !(c >= 'a' && c <= 'z') && !is_upper(c)) {
                gap = true;
                continue;
            }
            if (gap) {
                words.emplace_back();
                gap = false;
            }
            words.back() += static_cast<char>(is_upper(c) ? c - 'A' + 'a' : c);
        }
    }
    // A lone word such as "3d" has nothing to swap with and stays first.
    if (words.size() > 1 && is_digit(words[0][0])) {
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

bool is_look(const char* name) {
    // A null name matches no look; strcmp makes the match case-sensitive.
    for (int32_t i = 0; name != nullptr && i < zarn_look_count(); ++i) {
        if (std::strcmp(name, zarn_look_name(i)) == 0) {
            return true;
        }
    }
    return false;
}

std::string look_names() {
    std::string names;
    for (int32_t i = 0; i < zarn_look_count(); ++i) {
        names += (i > 0 ? ", " : "") + std::string(zarn_look_name(i));
    }
    return names;
}

} // namespace zarn::faces
