#pragma once
// Whether the tests run under a sanitizer, for the few that cannot. AddressSanitizer reserves
// terabytes of address space (no address-space limit works with it) and brings its own
// allocator; ThreadSanitizer brings its own allocator too, and adds its shadow memory to every
// process, so that no peak of the program's own memory can be measured under either.

#if defined(__SANITIZE_ADDRESS__)
#define VESK_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_TEST_UNDER_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VESK_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VESK_TEST_UNDER_TSAN 1
#endif
#endif

namespace vesk::test {

#ifdef VESK_TEST_UNDER_ASAN
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

#ifdef VESK_TEST_UNDER_TSAN
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

// The blocks are placed, and the memory counted, by the sanitizer's allocator.
inline constexpr bool kSanitizerHoldsTheMemory = kUnderAddressSanitizer || kUnderThreadSanitizer;

}  // namespace vesk::test
