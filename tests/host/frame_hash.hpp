// A hash of frames, for tests that compare runs without keeping every frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarn::test {

// 64-bit FNV-1a over a block of bytes, continued from hash.
inline uint64_t fnv1a(const void* data, std::size_t size, uint64_t hash = 14695981039346656037ull) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}

} // namespace zarn::test
