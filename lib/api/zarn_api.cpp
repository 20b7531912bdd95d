// The embedding C API: a thin face on the engine, sharing the plug-in
// module's sample conversion and frame update so both draw alike. Its functions
// are exported through ZARN_API on their declarations in zarn.h; everything
// else here stays hidden.
#include "api/zarn_api.hpp"

#include "api/frame_limits.hpp"
#include "api/samples.hpp"
#include "base/memory.hpp"
#include "effects/particles/particles.hpp"
#include "effects/zoom/zoom_settings.hpp"
#include "engine/update.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

using zarn::Param;
using zarn::ParamGroup;
using zarn::ParamKind;
using zarn::Pixel32;

// The public numbers are copies of the engine's; these keep them from drifting.
static_assert(static_cast<int32_t>(ParamKind::Int) == ZARN_PARAM_INT);
static_assert(static_cast<int32_t>(ParamKind::Float) == ZARN_PARAM_FLOAT);
static_assert(static_cast<int32_t>(ParamKind::Bool) == ZARN_PARAM_BOOL);
// Forced mode n requests zoom mode n - 1, so the last request is the last mode.
static_assert(ZARN_FORCED_MODE_LIMIT == static_cast<int32_t>(zarn::ZoomMode::Road) + 1);
static_assert(ZARN_FORCED_MODE_LIMIT == zarn::kForcedModeLimit);
static_assert(zarn::kMaxThreads == ZARN_MAX_THREADS);
static_assert(zarn::kSampleWindow == ZARN_SAMPLE_WINDOW);
static_assert(std::string_view(ZARN_EXACT_LOOK) == zarn::kLooks[0].name);
static_assert(std::string_view(ZARN_DEFAULT_LOOK) == zarn::kDefaultLook);
static_assert(sizeof(zarn_result) == sizeof(int32_t));
static_assert(sizeof(Pixel32) == 4);
// Within the published limits the engine's own bound on a frame always holds.
static_assert(ZARN_MAX_PIXELS <= (std::numeric_limits<int32_t>::max() - 128) / 4);

constexpr const char kVersionString[] = ZARN_VERSION_STRING;

bool forced_mode_ok(int32_t forced_mode) noexcept {
    return forced_mode >= ZARN_FORCED_MODE_NONE && forced_mode <= ZARN_FORCED_MODE_LIMIT;
}

// The audio converted as the module converts it, one frame drawn into out.
// The engine's update cannot fail once its arguments are checked.
void render_into(zarn_engine* handle, const float* const* channels, uint32_t channel_count,
                 uint32_t sample_count, int32_t forced_mode, Pixel32* out) noexcept {
    zarn::SampleFrame frame;
    zarn::fill_sample_frame(frame, channels, channel_count, sample_count);
    const zarn::FrameLook* lent = zarn::look_before_frame(handle->look, frame, handle->person);
    zarn::engine_set_output(handle->engine, out);
    zarn::engine_update(handle->engine, frame, forced_mode, lent);
    zarn::look_after_frame(handle->look);
}

// Rows lie pitch bytes apart in the caller's image; the bytes between them are
// the caller's and stay untouched.
void copy_rows(const Pixel32* frame, int32_t width, int32_t height, std::byte* out,
               int32_t pitch_bytes) noexcept {
    const std::size_t row_bytes = static_cast<std::size_t>(width) * sizeof(Pixel32);
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(out + static_cast<std::ptrdiff_t>(y) * pitch_bytes,
                    frame + static_cast<std::ptrdiff_t>(y) * width, row_bytes);
    }
}

const ParamGroup* group_at(const zarn_engine* handle, int32_t group) noexcept {
    if (handle == nullptr || group < 0 || group >= handle->engine->param_group_count) {
        return nullptr;
    }
    return &handle->engine->param_groups[group];
}

// The parameter and the name of its group, or null.
Param* find_param(zarn_engine* handle, const char* group_name, const char* name,
                  const char** found_group) noexcept {
    const zarn::EngineState* engine = handle->engine;
    for (int32_t g = 0; g < engine->param_group_count; ++g) {
        const ParamGroup& group = engine->param_groups[g];
        if (std::strcmp(group.name, group_name) != 0) {
            continue;
        }
        for (int32_t i = 0; i < group.count; ++i) {
            Param* param = group.entries[i];
            if (param != nullptr && std::strcmp(param->name, name) == 0) {
                *found_group = group.name;
                return param;
            }
        }
    }
    return nullptr;
}

double as_double(const Param& param, zarn::ParamValue value) noexcept {
    return param.kind == ParamKind::Float ? static_cast<double>(value.f) : static_cast<double>(value.i);
}

struct PublishedRange {
    double minimum, maximum, step;
};

// The range the library publishes for a parameter and holds a writable one
// to: the engine's own figures (the plug-in module's hosts see them as they
// are), except where the engine's records do not hold the values it gives
// the parameter itself. A Bool's record has the range 0 .. 0 and step 0; it
// takes 0 and 1. "FX Mode" starts at 0 below its record's 1 .. 3, and the
// particle system moves it among 0 .. kFxModeDraws - 1 on beats.
PublishedRange published_range(const char* group, const Param& param) noexcept {
    if (param.kind == ParamKind::Bool) {
        return {0.0, 1.0, 1.0};
    }
    if (std::strcmp(group, "Particule System") == 0 && std::strcmp(param.name, "FX Mode") == 0) {
        return {0.0, static_cast<double>(zarn::kFxModeDraws - 1), 1.0};
    }
    return {as_double(param, param.minimum), as_double(param, param.maximum), as_double(param, param.step)};
}

// value lies in the parameter's published range, so within an int32_t too.
void store_value(Param& param, double value) noexcept {
    switch (param.kind) {
    case ParamKind::Float:
        param.value.f = static_cast<float>(value);
        break;
    case ParamKind::Bool:
        param.value.i = value != 0.0 ? 1 : 0;
        break;
    case ParamKind::Int:
    default:
        param.value.i = static_cast<int32_t>(value); // toward zero
        break;
    }
}

} // namespace

extern "C" {

uint32_t zarn_version(void) noexcept {
    return ZARN_VERSION_NUMBER;
}

const char* zarn_version_string(void) noexcept {
    return kVersionString;
}

const char* zarn_result_text(int result) noexcept {
    switch (result) {
    case ZARN_OK:
        return "success";
    case ZARN_INVALID_ARGUMENT:
        return "invalid argument: a null pointer or a number outside its range";
    case ZARN_BAD_SIZE:
        return "bad frame size: below 1 pixel or too large";
    case ZARN_OUT_OF_MEMORY:
        return "out of memory";
    case ZARN_NO_THREADS:
        return "worker threads could not be started";
    case ZARN_NOT_FOUND:
        return "no such parameter";
    case ZARN_READ_ONLY:
        return "the parameter is read-only";
    case ZARN_UNKNOWN_LOOK:
        return "no look by that name";
    case ZARN_UNREADABLE:
        return "the file could not be read";
    default:
        return "unknown result code";
    }
}

zarn_engine* zarn_create(int32_t width, int32_t height, uint32_t seed) noexcept {
    if (!zarn::frame_size_within_limits(width, height)) {
        return nullptr;
    }
    auto* handle = zarn::allocate_object<zarn_engine>();
    if (handle == nullptr) {
        return nullptr;
    }
    handle->engine = zarn::engine_create(width, height, seed);
    if (handle->engine == nullptr) {
        zarn::free_object(handle);
        return nullptr;
    }
    return handle;
}

void zarn_destroy(zarn_engine* handle) noexcept {
    if (handle == nullptr) {
        return;
    }
    zarn::engine_destroy(handle->engine);
    zarn::worker_pool_destroy(handle->workers);
    zarn::free_object(handle);
}

zarn_result zarn_set_threads(zarn_engine* handle, int32_t n) noexcept {
    if (handle == nullptr || n < 1 || n > zarn::kMaxThreads) {
        return ZARN_INVALID_ARGUMENT;
    }
    if (n == zarn::worker_pool_threads(handle->workers)) {
        return ZARN_OK;
    }
    zarn::WorkerPool* fresh = nullptr;
    if (n > 1) {
        fresh = zarn::worker_pool_create(n);
        if (fresh == nullptr) {
            return ZARN_NO_THREADS;
        }
    }
    zarn::effects_use_workers(handle->engine, fresh);
    zarn::worker_pool_destroy(handle->workers);
    handle->workers = fresh;
    return ZARN_OK;
}

zarn_result zarn_resize(zarn_engine* handle, int32_t width, int32_t height) noexcept {
    if (handle == nullptr) {
        return ZARN_INVALID_ARGUMENT;
    }
    if (!zarn::frame_size_within_limits(width, height)) {
        return ZARN_BAD_SIZE;
    }
    return zarn::engine_resize(handle->engine, width, height) ? ZARN_OK : ZARN_OUT_OF_MEMORY;
}

zarn_result zarn_render(zarn_engine* handle, const float* const* channels, uint32_t channel_count,
                        uint32_t sample_count, int32_t forced_mode, uint32_t* out) noexcept {
    if (handle == nullptr || out == nullptr || !forced_mode_ok(forced_mode)) {
        return ZARN_INVALID_ARGUMENT;
    }
    render_into(handle, channels, channel_count, sample_count, forced_mode, out);
    return ZARN_OK;
}

zarn_result zarn_render_strided(zarn_engine* handle, const float* const* channels, uint32_t channel_count,
                                uint32_t sample_count, int32_t forced_mode, void* out,
                                int32_t pitch_bytes) noexcept {
    if (handle == nullptr || out == nullptr || !forced_mode_ok(forced_mode)) {
        return ZARN_INVALID_ARGUMENT;
    }
    const zarn::EngineState* engine = handle->engine;
    // The size limits keep width * 4 within int32_t.
    const int32_t row_bytes = engine->width * static_cast<int32_t>(sizeof(Pixel32));
    if (pitch_bytes < row_bytes || pitch_bytes % static_cast<int32_t>(sizeof(Pixel32)) != 0 ||
        reinterpret_cast<std::uintptr_t>(out) % alignof(Pixel32) != 0) {
        return ZARN_INVALID_ARGUMENT;
    }
    if (pitch_bytes == row_bytes) {
        render_into(handle, channels, channel_count, sample_count, forced_mode, static_cast<Pixel32*>(out));
        return ZARN_OK;
    }
    // The engine writes whole packed frames only; its own output frame takes
    // this one, and the rows go out from there.
    render_into(handle, channels, channel_count, sample_count, forced_mode, engine->default_output);
    copy_rows(engine->default_output, engine->width, engine->height, static_cast<std::byte*>(out),
              pitch_bytes);
    return ZARN_OK;
}

int32_t zarn_param_group_count(const zarn_engine* handle) noexcept {
    return handle != nullptr ? handle->engine->param_group_count : 0;
}

const char* zarn_param_group_name(const zarn_engine* handle, int32_t group) noexcept {
    const ParamGroup* found = group_at(handle, group);
    return found != nullptr ? found->name : nullptr;
}

int32_t zarn_param_count(const zarn_engine* handle, int32_t group) noexcept {
    const ParamGroup* found = group_at(handle, group);
    return found != nullptr ? found->count : 0;
}

zarn_result zarn_param_get(const zarn_engine* handle, int32_t group, int32_t index,
                           zarn_param_info* info) noexcept {
    const ParamGroup* found = group_at(handle, group);
    if (found == nullptr || info == nullptr || index < 0 || index >= found->count) {
        return ZARN_INVALID_ARGUMENT;
    }
    if (found->entries[index] == nullptr) {
        return ZARN_NOT_FOUND;
    }
    const Param& param = *found->entries[index];
    info->name = param.name;
    info->kind = static_cast<int32_t>(param.kind);
    info->writable = param.writable != 0 ? 1 : 0;
    const PublishedRange range = published_range(found->name, param);
    info->value = as_double(param, param.value);
    info->minimum = range.minimum;
    info->maximum = range.maximum;
    info->step = range.step;
    return ZARN_OK;
}

zarn_result zarn_param_set(zarn_engine* handle, const char* group, const char* name, double value) noexcept {
    if (handle == nullptr || group == nullptr || name == nullptr) {
        return ZARN_INVALID_ARGUMENT;
    }
    const char* found_group = nullptr;
    Param* param = find_param(handle, group, name, &found_group);
    if (param == nullptr) {
        return ZARN_NOT_FOUND;
    }
    if (param->writable == 0) {
        return ZARN_READ_ONLY;
    }
    // Written so that NaN, which compares false, is refused too.
    const PublishedRange range = published_range(found_group, *param);
    if (!(value >= range.minimum && value <= range.maximum)) {
        return ZARN_INVALID_ARGUMENT;
    }
    store_value(*param, value);
    param->on_change(param);
    zarn::person_settings_mark(handle->person, handle->engine, param);
    return ZARN_OK;
}

int32_t zarn_look_count(void) noexcept {
    return zarn::kLookCount;
}

const char* zarn_look_name(int32_t index) noexcept {
    return index >= 0 && index < zarn::kLookCount ? zarn::kLooks[index].name : nullptr;
}

const char* zarn_look_summary(int32_t index) noexcept {
    return index >= 0 && index < zarn::kLookCount ? zarn::kLooks[index].summary : nullptr;
}

zarn_result zarn_set_look(zarn_engine* handle, const char* name) noexcept {
    if (handle == nullptr || name == nullptr) {
        return ZARN_INVALID_ARGUMENT;
    }
    switch (zarn::look_set(handle->look, handle->engine, name)) {
    case zarn::LookSet::done:
        return ZARN_OK;
    case zarn::LookSet::unknown:
        return ZARN_UNKNOWN_LOOK;
    case zarn::LookSet::out_of_memory:
        break;
    }
    return ZARN_OUT_OF_MEMORY;
}

const char* zarn_get_look(const zarn_engine* handle) noexcept {
    return handle != nullptr ? handle->look.settings->name : nullptr;
}

} // extern "C"
