// The engine's only allocation primitives. Every block the engine owns comes
// from here, zero-filled, and a failed allocation gives null instead of
// throwing, because creation must be able to report "out of memory" as null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace zarn {

// A zero-initialised object, or null when memory runs out.
template <typename T> T* allocate_object() noexcept {
    return new (std::nothrow) T();
}

template <typename T> void free_object(T*& object) noexcept {
    delete object;
    object = nullptr;
}

// count zero-initialised elements, or null when memory runs out.
template <typename T> T* allocate_array(std::size_t count) noexcept {
    return new (std::nothrow) T[count]();
}

template <typename T> void free_array(T*& array) noexcept {
    delete[] array;
    array = nullptr;
}

// The first address strictly above block that is a multiple of 128: a block
// that is already aligned still moves up a full 128 bytes, so whatever is
// placed there always starts 1 to 128 bytes into a block with 128 spare bytes.
template <typename T> T* align_above_128(void* block) noexcept {
    auto address = reinterpret_cast<std::uintptr_t>(block);
    return reinterpret_cast<T*>((address & ~std::uintptr_t{127}) + 128);
}

} // namespace zarn
