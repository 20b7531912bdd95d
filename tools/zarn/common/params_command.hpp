// The engine's published parameters: listing them (`zarn params`) and
// changing them from the command line (--set GROUP/NAME=VALUE).
#pragma once

#include <zarn/zarn.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zarn::cli {

// Prints every group and its parameters with value, range, step and whether writable.
void print_params(const zarn_engine* engine, std::FILE* out);

// Applies settings "GROUP/NAME=VALUE" in order to an engine as zarn_create
// made it. Unknown names, read-only parameters, values that are not of the
// parameter's kind and values that are neither in the published range nor the
// parameter's default (its value in the fresh engine) are usage errors; all
// settings are checked first, so nothing is changed then.
void apply_settings(zarn_engine* fresh_engine, const std::vector<std::string>& settings);

} // namespace zarn::cli
