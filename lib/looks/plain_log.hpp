// A base-2 logarithm in plain arithmetic, for the looks' decisions: no
// library logarithm, so every machine and the browser build agree to the bit.
#pragma once

#include <cmath>

namespace zarn {

// log2(x) for x > 0: the exponent, exactly, and a cubic for the mantissa
// (within 0.01).
inline float log2_plain(float x) {
    int exponent = 0;
    const float mantissa = std::frexp(x, &exponent); // 0.5 <= mantissa < 1
    const float t = 2.0f * mantissa - 1.0f;          // log2(1 + t), 0 <= t < 1
    const float cubic = t * (1.4425449f + t * (-0.7181452f + t * 0.2750707f));
    return static_cast<float>(exponent - 1) + cubic;
}

} // namespace zarn
