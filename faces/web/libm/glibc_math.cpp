// The browser build's sin, cos, exp and log10 (and sincos, which the compiler
// may call for a sin and a cos of one angle): the WebAssembly C library's
// (musl's, compiled here under other names from emscripten's own sources),
// except for the float arguments listed in glibc_table.inc, where the native
// build's C library (glibc) gives a double that a call site of the engine
// would turn into another float or whole number. For those the native double
// is returned, so the engine draws the same frames in both builds. scan.c
// says how the list is made and which call sites it covers.
#include <bit>
#include <cstddef>
#include <cstdint>

extern "C" {
double musl_sin(double);
double musl_cos(double);
double musl_exp(double);
double musl_log10(double);
}

namespace {

struct LibmException {
    uint32_t argument; // the float's bits
    uint64_t result;   // the native library's double's bits
};

#include "glibc_table.inc"

// The table's last entry is a sentinel; the others are sorted by argument.
template <std::size_t N> double corrected(const LibmException (&table)[N], double x, double web) {
    const auto narrow = static_cast<float>(x);
    if (static_cast<double>(narrow) != x) {
        return web; // not a float's value: the engine never passes one
    }
    const uint32_t bits = std::bit_cast<uint32_t>(narrow);
    std::size_t low = 0;
    std::size_t high = N - 1;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (table[middle].argument < bits) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low < N - 1 && table[low].argument == bits ? std::bit_cast<double>(table[low].result) : web;
}

} // namespace

extern "C" {

double sin(double x) {
    return corrected(k_sin_exceptions, x, musl_sin(x));
}

double cos(double x) {
    return corrected(k_cos_exceptions, x, musl_cos(x));
}

double exp(double x) {
    return corrected(k_exp_exceptions, x, musl_exp(x));
}

double log10(double x) {
    return corrected(k_log10_exceptions, x, musl_log10(x));
}

void sincos(double x, double* s, double* c) {
    *s = sin(x);
    *c = cos(x);
}
}
