// The figures the speed work is judged by, read off one run's best times: the
// widest zoom renderer against AVX2, two threads against one, and the whole
// frame against the 60 frames a second budget.
#pragma once

#include <cstdio>
#include <map>
#include <string>

namespace zarn::bench {

// best_ms: each benchmark's full name to its best wall time in milliseconds.
// Prints nothing for figures whose benchmarks did not run (a filter, a
// processor without the renderer).
void print_speedups(std::FILE* out, const std::map<std::string, double>& best_ms);

} // namespace zarn::bench
