// The embedding C API: a thin face on the engine, sharing the plug-in
// module's sample conversion and frame update so both draw alike.
#include "host/zarn_api.hpp"

#include "base/memory.hpp"
#include "engine/effect_slots.hpp"
#include "engine/update.hpp"
#include "host/samples.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using zarn::Param;
using zarn::ParamGroup;
using zarn::ParamKind;


// Turns a group index from outside into a pointer into the engine's own table. The null test comes
// first, so a null handle is never followed, and an index equal to the count is already out of
// range. The three group readers below share this check.
const ParamGroup* group_at(const zarn_engine* handle, int32_t group) noexcept {
    if (handle == nullptr || group < 0 || group >= handle->engine->param_group_count) {
        return nullptr;
    }
    return &handle->engine->param_groups[group];
}

// Searches by exact, case-sensitive name and returns the first match. A group whose name matches
// but lacks the parameter does not end the search, so a later group of the same name is still
// tried. The handle and both names must not be null; zarn_param_set checks that.
Param* find_param(zarn_engine* handle, const char* group_name, const char* name) noexcept {
    const zarn::EngineState* engine = handle->engine;
    for (int32_t g = 0; g < engine->param_group_count; ++g) {
        const ParamGroup& group = engine->param_groups[g];
        if (std::strcmp(group.name, group_name) != 0) {
            continue;
        }
        for (int32_t i = 0; i < group.count; ++i) {
            Param* param = group.entries[i];
            // A group may hold empty slots, which are passed over.
            if (param != nullptr && std::strcmp(param->name, name) == 0) {
                return param;
            }
        }
    }
    return nullptr;
}

// Only Float reads the f member; every other kind is held in i, the same split store_value writes
// by.
double as_double(const Param& param, zarn::ParamValue value) noexcept {
    return param.kind == ParamKind::Float ? static_cast<double>(value.f) : static_cast<double>(value.i);
}

// A double that is NaN or beyond the int32 range has no defined conversion, so
// it is brought into range first: NaN gives 0, the rest the nearest bound.
int32_t to_int32(double value) noexcept {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    // Here the value lies strictly between the bounds, so the cast is defined and drops the
    // fraction: 2.9 gives 2, -2.9 gives -2.
    return static_cast<int32_t>(value);
}

void store_value(Param& param, double value) noexcept {
    switch (param.kind) {
    case ParamKind::Float:
        param.value.f = static_cast<float>(value);
        break;
    case ParamKind::Bool:
        // NaN compares unequal to 0.0, so it needs its own test to count as off. Testing against
        // zero rather than truncating makes 0.3 switch on.
        param.value.i = (value != 0.0 && !std::isnan(value)) ? 1 : 0;
        break;
    case ParamKind::Int:
    default:
        param.value.i = to_int32(value);
        break;
    }
}

} // namespace

#pragma GCC visibility push(default)

extern "C" {

zarn_engine* zarn_create(int32_t width, int32_t height, uint32_t seed) noexcept {
    auto* handle = zarn::allocate_object<zarn_engine>();
    if (handle == nullptr) {
        return nullptr;
    }
    handle->engine = zarn::engine_create(width, height, seed);
    if (handle->engine == nullptr) {
        // The caller gets a handle with an engine or none at all, which is why the other calls
        // test only the handle.
        zarn::free_object(handle);
        return nullptr;
    }
    return handle;
}

void zarn_destroy(zarn_engine* handle) noexcept {
    if (handle == nullptr) {
        return;
    }
    // The engine goes before the pool, since its effects may have been given that pool by
    // zarn_set_threads.
    zarn::engine_destroy(handle->engine);
    zarn::worker_pool_destroy(handle->workers);
    zarn::free_object(handle);
}

int zarn_set_threads(zarn_engine* handle, int32_t n) noexcept {
    if (handle == nullptr || n < 1 || n > zarn::kMaxThreads) {
        return 1;
    }
    if (n == zarn::worker_pool_threads(handle->workers)) {
        return 0;
    }
    zarn::WorkerPool* fresh = nullptr;
    // One thread needs no pool, so fresh stays null. A failed creation returns before anything has
    // changed, leaving the old pool in use.
    if (n > 1) {
        fresh = zarn::worker_pool_create(n);
        if (fresh == nullptr) {
            return 1;
        }
    }
    // The effects are moved to the new pool before the old one is destroyed, so they never hold a
    // destroyed pool.
    zarn::effects_use_workers(handle->engine, fresh);
    zarn::worker_pool_destroy(handle->workers);
    handle->workers = fresh;
    return 0;
}

int zarn_resize(zarn_engine* handle, int32_t width, int32_t height) noexcept {
    if (handle == nullptr) {
        return 1;
    }
    return zarn::engine_resize(handle->engine, width, height) ? 0 : 1;
}

int zarn_render(zarn_engine* handle, const float* const* channels, uint32_t channel_count,
                uint32_t sample_count, int32_t forced_mode, uint32_t* out) noexcept {
    // Mode 0 passes as no request, and 3 asks for zoom mode 2.
    if (handle == nullptr || out == nullptr || forced_mode < 0 || forced_mode > zarn::kForcedModeLimit) {
        return 1;
    }
    zarn::SampleFrame frame;
    zarn::fill_sample_frame(frame, channels, channel_count, sample_count);
    // The target must be set before the update, which writes the picture into it. It is set on
    // each call, so the caller may pass a different buffer every frame.
    zarn::engine_set_output(handle->engine, out);
    return zarn::engine_update(handle->engine, frame, forced_mode) != nullptr ? 0 : 1;
}

int32_t zarn_param_group_count(const zarn_engine* handle) noexcept {
    return handle != nullptr ? handle->engine->param_group_count : 0;
}

const char* zarn_param_group_name(const zarn_engine* handle, int32_t group) noexcept {
    const ParamGroup* found = group_at(handle, group);
    return found != nullptr ? found->name : nullptr;
}

// Counts slots, empty ones included, so zarn_param_get can return 1 for an index below this count.
int32_t zarn_param_count(const zarn_engine* handle, int32_t group) noexcept {
    const ParamGroup* found = group_at(handle, group);
    return found != nullptr ? found->count : 0;
}

int zarn_param_get(const zarn_engine* handle, int32_t group, int32_t index, zarn_param_info* info) noexcept {
    const ParamGroup* found = group_at(handle, group);
    if (found == nullptr || info == nullptr || index < 0 || index >= found->count ||
        found->entries[index] == nullptr) {
        return 1;
    }
    const Param& param = *found->entries[index];
    // The name is the parameter's own pointer, not a copy.
    info->name = param.name;
    info->kind = static_cast<int32_t>(param.kind);
    info->writable = param.writable != 0 ? 1 : 0;
    info->value = as_double(param, param.value);
    info->minimum = as_double(param, param.minimum);
    info->maximum = as_double(param, param.maximum);
    info->step = as_double(param, param.step);
    return 0;
}

int zarn_param_set(zarn_engine* handle, const char* group, const char* name, double value) noexcept {
    if (handle == nullptr || group == nullptr || name == nullptr) {
        return 1;
    }
    Param* param = find_param(handle, group, name);
    if (param == nullptr || param->writable == 0) {
        return 1;
    }
    store_value(*param, value);
    // The callback runs after the store, so it finds the new value in place.
    param->on_change(param);
    return 0;
}

} // extern "C"

#pragma GCC visibility pop
