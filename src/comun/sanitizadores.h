#pragma once
// Whether this build runs under AddressSanitizer or ThreadSanitizer: their
// shadow memory and slower starts change what limits a process can keep.
// GCC says so by macro, clang by __has_feature.

namespace talmira {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SANITIZADO = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool SANITIZADO = true;
#else
inline constexpr bool SANITIZADO = false;
#endif
#else
inline constexpr bool SANITIZADO = false;
#endif

}  // namespace talmira
