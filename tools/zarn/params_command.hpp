// The engine's published parameters: listing them (`zarn params`) and
// changing them from the command line (--set GROUP/NAME=VALUE).
#pragma once

#include <zarn/zarn.h>

#include <cstdio>
#include <string>

namespace zarn::cli {

// Prints every group and its parameters with value, range, step and whether writable.
void print_params(const zarn_engine* engine, std::FILE* out);

// Applies one "GROUP/NAME=VALUE". Unknown names, read-only parameters, values
// that are not of the parameter's kind and values outside the published range
// are usage errors; nothing is changed then.
void apply_setting(zarn_engine* engine, const std::string& setting);

} // namespace zarn::cli
