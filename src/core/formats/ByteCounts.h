#pragma once
// Byte counts that stop at the largest value instead of wrapping, for the sizes files may take:
// a header that promises an absurd image gives the largest count, never a small one.
#include <cstdint>
#include <limits>

namespace vesk::detail {

inline constexpr std::uint64_t kMostBytes = std::numeric_limits<std::uint64_t>::max();

// A header, a descriptor, a directory: what a writer adds beside the pixels, with room to spare.
inline constexpr std::uint64_t kWriterHeadBytes = 4096;

[[nodiscard]] constexpr std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) {
    return a > kMostBytes - b ? kMostBytes : a + b;
}

[[nodiscard]] constexpr std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > kMostBytes / b ? kMostBytes : a * b;
}

// A file of one byte a pixel behind a head (a PGM file, a raw image and its descriptor).
[[nodiscard]] constexpr std::uint64_t OneBytePixelsAndHead(std::uint64_t lines,
                                                           std::uint64_t columns) {
    return SaturatingSum(SaturatingProduct(lines, columns), kWriterHeadBytes);
}

}  // namespace vesk::detail
