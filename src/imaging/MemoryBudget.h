#pragma once
// Whether an image's working set fits in the machine's physical memory. Linux overcommits: an
// allocation that "succeeds" can still kill the process when its pages are touched, so the size
// is checked before anything is allocated.

#include <cstdint>
#include <string>

namespace vesk {

// Bytes per pixel of the working set: the program holds the original, the result, the
// treatment's copy, the sums (4 bytes), the display raster and the bitmap; the command-line
// program holds the image, the sums, the result and an output buffer.
inline constexpr unsigned kProgramBytesPerPixel = 11;
inline constexpr unsigned kBatchBytesPerPixel = 7;

[[nodiscard]] std::uint64_t PhysicalMemoryBytes();

// Empty when an image of lines x columns fits; otherwise the reason a user reads.
[[nodiscard]] std::string CheckImageFitsInMemory(std::int64_t lines, std::int64_t columns,
                                                 unsigned bytesPerPixel);

}  // namespace vesk
