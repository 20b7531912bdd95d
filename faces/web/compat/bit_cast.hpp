// Debian's emscripten 3.1.6 ships a libc++ without std::bit_cast, which the
// engine uses for exact float bit patterns. Its clang has the builtin the
// standard one is made of, so the browser build gets the same function here;
// forced into every C++ file of that build only (faces/web/CMakeLists.txt).
#pragma once

#include <version>

#if !defined(__cpp_lib_bit_cast)
#include <type_traits>

namespace std {
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
} // namespace std
#endif
