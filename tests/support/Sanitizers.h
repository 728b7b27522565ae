#pragma once
// Whether the tests run under AddressSanitizer, for the few that cannot: it reserves terabytes of
// address space (no address-space limit works with it) and brings its own allocator.

#if defined(__SANITIZE_ADDRESS__)
#define VESK_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_TEST_UNDER_ASAN 1
#endif
#endif

namespace vesk::test {

#ifdef VESK_TEST_UNDER_ASAN
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

}  // namespace vesk::test
