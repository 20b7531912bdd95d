#include "output/encodable_samples.hpp"

namespace zarn::cli {

size_t copy_encodable(const float* source, float* target, size_t count) {
    size_t changed = 0;
    for (size_t i = 0; i < count; ++i) {
        const float sample = source[i];
        if (sample >= -1.0f && sample <= 1.0f) {
            target[i] = sample;
            continue;
        }
        // A NaN fails every comparison, so it falls through to silence.
        target[i] = sample > 1.0f ? 1.0f : (sample < -1.0f ? -1.0f : 0.0f);
        ++changed;
    }
    return changed;
}

} // namespace zarn::cli
