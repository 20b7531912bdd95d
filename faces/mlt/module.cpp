// The MLT module: registers the filter `zarn` and its metadata, which MLT
// reads from filter_zarn.yml in its data folder (written at build time from
// the library, see write_metadata.cpp). The only symbol it exports is
// mlt_register, the entry point MLT looks for in every module of its folder.
#include "zarn_filter.hpp"

#include <framework/mlt.h>

#include <string>

namespace {

void* create_service(mlt_profile profile, mlt_service_type, const char*, const void*) noexcept {
    try {
        return zarn::mlt::create_filter(profile);
    } catch (...) {
        return nullptr;
    }
}

mlt_properties load_metadata(mlt_service_type, const char*, void* file_name) noexcept {
    try {
        const char* data = mlt_environment("MLT_DATA");
        if (data == nullptr) {
            return nullptr;
        }
        const std::string path = std::string(data) + "/zarn/" + static_cast<const char*>(file_name);
        return mlt_properties_parse_yaml(path.c_str());
    } catch (...) {
        return nullptr;
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) MLT_REPOSITORY {
    MLT_REGISTER(mlt_service_filter_type, "zarn", create_service);
    MLT_REGISTER_METADATA(mlt_service_filter_type, "zarn", load_metadata,
                          const_cast<char*>("filter_zarn.yml"));
}
