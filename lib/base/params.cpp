/*
 * Builds parameter records in storage the caller provides, and the groups that list them. The
 * constructors share one fill step, then set value, range and step. Names are kept as pointers, so
 * their text must outlive the record.
 */
#include "base/params.hpp"

#include "base/memory.hpp"

namespace zarn {

void empty_operation(Param*) {}

// Installs a callable listener from the start, so the publish functions can call on_change without
// a null test. Value, range and step stay unset until the caller sets them.
static Param* param_fill(Param* param, const char* name, ParamKind kind, uint8_t writable) {
    param->name = name;
    param->writable = writable;
    param->kind = kind;
    param->on_change = empty_operation;
    return param;
}

Param* param_int(Param* param, const char* name) {
    param_fill(param, name, ParamKind::Int, 1);
    param_set_int_range(param, 50, 0, 100, 1);
    return param;
}

Param* param_float(Param* param, const char* name) {
    param_fill(param, name, ParamKind::Float, 1);
    param_set_float_range(param, 0.5f, 0.0f, 1.0f, 0.01f);
    return param;
}

Param* param_feedback(Param* param, const char* name) {
    param_float(param, name);
    param->writable = 0;
    return param;
}

Param* param_bool(Param* param, const char* name, bool initial) {
    param_fill(param, name, ParamKind::Bool, 1);
    param_set_int_range(param, initial ? 1 : 0, 0, 0, 0);
    return param;
}

void param_set_int_range(Param* param, int32_t value, int32_t minimum, int32_t maximum, int32_t step) {
    param->value.i = value;
    param->minimum.i = minimum;
    param->maximum.i = maximum;
    param->step.i = step;
}

void param_set_float_range(Param* param, float value, float minimum, float maximum, float step) {
    param->value.f = value;
    param->minimum.f = minimum;
    param->maximum.f = maximum;
    param->step.f = step;
}

void param_publish_float(Param* param, float value) {
    // Stored first, so the listener reads the new value; the range is not applied here.
    param->value.f = value;
    param->on_change(param);
}

void param_publish_int(Param* param, int32_t value) {
    param->value.i = value;
    param->on_change(param);
}

bool param_group_init(ParamGroup* group, const char* name, int32_t count) {
    group->name = name;
    group->description = "";
    group->entries = allocate_array<Param*>(static_cast<std::size_t>(count));
    // A failed allocation leaves count at 0, so a loop over count never touches the null entries.
    group->count = group->entries != nullptr ? count : 0;
    return group->entries != nullptr;
}

void param_group_free(ParamGroup* group) {
    free_array(group->entries);
    group->count = 0;
}

} // namespace zarn
