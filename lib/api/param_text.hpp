// Parameters' values as text: read as a person writes them, and shown as
// messages show them.
#pragma once

#include <zarn/zarn.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarn {

// The value text gives a parameter of kind (a zarn_param_kind), as zarn_param_parse reads it; none for a text
// no value of it.
std::optional<double> parse_param_value(int32_t kind, std::string_view text);

// "int", "float" or "bool".
const char* param_kind_name(int32_t kind);

// A value as messages show it: true or false, an integer, or %g.
std::string param_value_text(int32_t kind, double value);

} // namespace zarn
