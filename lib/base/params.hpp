// Parameter records and their named groups.
#pragma once

#include <cstdint>

namespace zarn {

struct Param;

enum class ParamKind : int32_t { Int = 0, Float = 1, Bool = 2 };

// 32 bits read as int32 for Int and Bool parameters and as float for Float ones.
union ParamValue {
    int32_t i;
    float f;
};

using ParamListener = void (*)(Param*);

// No host sees this record (the module's interface, include/zarn/kplvis.h,
// hands out none): it holds only what the engine and the C API read.
struct Param {
    const char* name;
    uint8_t writable;
    ParamKind kind;
    ParamValue value;
    ParamValue minimum;
    ParamValue maximum;
    ParamValue step;
    ParamListener on_change;
};

struct ParamGroup {
    const char* name;
    const char* description;
    int32_t count;
    Param** entries; // count entries; an entry may be null
};

// The listener that does nothing: every parameter's until its owner installs another.
void empty_operation(Param* param);

Param* param_int(Param* param, const char* name);
Param* param_float(Param* param, const char* name);
Param* param_feedback(Param* param, const char* name);
Param* param_bool(Param* param, const char* name, bool initial);

// Sets an Int parameter's value, range and step after construction.
void param_set_int_range(Param* param, int32_t value, int32_t minimum, int32_t maximum, int32_t step);
void param_set_float_range(Param* param, float value, float minimum, float maximum, float step);

// Stores a value and tells the parameter's listener, as every owner must.
void param_publish_float(Param* param, float value);
void param_publish_int(Param* param, int32_t value);

// Names the group and allocates room for count entries (all null).
// Returns false when memory runs out; the group then has no entries.
bool param_group_init(ParamGroup* group, const char* name, int32_t count);
void param_group_free(ParamGroup* group);

} // namespace zarn
