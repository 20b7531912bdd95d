// Decoded audio held in memory: one or two planes of float samples at full
// scale +-1.0, at the sample rate of the source.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zarn::cli {

struct AudioBuffer {
    int64_t sample_rate = 0;
    uint32_t channel_count = 0; // 1 or 2
    std::array<std::vector<float>, 2> planes;

    int64_t sample_count() const { return static_cast<int64_t>(planes[0].size()); }
    double duration_seconds() const {
        return sample_rate > 0 ? static_cast<double>(sample_count()) / static_cast<double>(sample_rate) : 0.0;
    }
};

} // namespace zarn::cli
