/*
 * Asks the library for its writable parameters by index until one is refused, and keeps the
 * resulting list, each entry with its GObject property name, for the life of the process.
 */
#include "engine_params.hpp"

#include <zarn/zarn.h>

namespace zarn::gst {
namespace {

std::vector<EngineParam> read_writable_params() {
    std::vector<EngineParam> params;
    zarn_param_info info{};
    const char* group = nullptr;
    for (int32_t i = 0; zarn_writable_param(nullptr, i, &info, &group) == ZARN_OK; ++i) {
        params.push_back(EngineParam{group, info.name, property_name(group, info.name), info.kind, info.value,
                                     info.minimum, info.maximum});
    }
    return params;
}

} // namespace

std::string property_name(const std::string& group, const std::string& name) {
    std::string property(
        zarn_param_joined_name(group.c_str(), name.c_str(), '-', ZARN_NAME_LETTER_FIRST, nullptr, 0), '\0');
    // The call above, given no buffer, supplied the length; this one fills the string, and the
    // extra 1 covers the terminating zero that std::string keeps after its characters.
    zarn_param_joined_name(group.c_str(), name.c_str(), '-', ZARN_NAME_LETTER_FIRST, property.data(),
                           property.size() + 1);
    return property;
}

const std::vector<EngineParam>& writable_engine_params() {
    static const std::vector<EngineParam> params = read_writable_params();
    return params;
}

} // namespace zarn::gst
