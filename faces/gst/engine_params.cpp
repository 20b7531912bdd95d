#include "engine_params.hpp"

#include "published.hpp"

namespace zarn::gst {
namespace {

std::vector<EngineParam> read_writable_params() {
    std::vector<EngineParam> params;
    for (const faces::PublishedParam& param : faces::read_writable_params()) {
        params.push_back(EngineParam{param.group, param.name, property_name(param.group, param.name),
                                     param.kind, param.value, param.minimum, param.maximum});
    }
    return params;
}

} // namespace

std::string property_name(const std::string& group, const std::string& name) {
    return faces::joined_name(group, name, '-');
}

const std::vector<EngineParam>& writable_engine_params() {
    static const std::vector<EngineParam> params = read_writable_params();
    return params;
}

} // namespace zarn::gst
