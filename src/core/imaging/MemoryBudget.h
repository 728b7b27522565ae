#pragma once
// Whether an image's working set fits in the machine's physical memory. Linux overcommits: an
// allocation that "succeeds" can still kill the process when its pages are touched, so the size
// is checked before anything is allocated.

#include <cstdint>
#include <string>

namespace vesk {

// Bytes per pixel of the working set. The program holds the original and its bitmap, the
// treatment's copy, the result and its bitmap, and while a treatment of a new size runs, the new
// result and the new copy (the treatment itself needs a line of sums and the counts for each
// thread, no raster of sums). The command-line program holds the image and the result.
inline constexpr unsigned kProgramBytesPerPixel = 7;
inline constexpr unsigned kBatchBytesPerPixel = 2;

// The machine's physical memory; the largest number when the system does not say, so that an
// unknown amount refuses nothing.
[[nodiscard]] std::uint64_t PhysicalMemoryBytes();

// Bytes of lines x columns x bytesPerPixel, the largest number when that passes 64 bits; 0 for
// negative counts.
[[nodiscard]] std::uint64_t WorkingSetBytes(std::int64_t lines, std::int64_t columns,
                                            unsigned bytesPerPixel);

// Empty when an image of lines x columns fits; otherwise the reason a user reads: "An image of
// 100000 lines x 100000 columns needs about 110 GB of memory; this machine has 23 GB."
[[nodiscard]] std::string CheckImageFitsInMemory(std::int64_t lines, std::int64_t columns,
                                                 unsigned bytesPerPixel);
// The same against a given amount of memory.
[[nodiscard]] std::string CheckImageFitsInMemory(std::int64_t lines, std::int64_t columns,
                                                 unsigned bytesPerPixel,
                                                 std::uint64_t memoryBytes);

// "110 GB", "1.5 GB", "640 MB", "12 KB", "300 bytes": decimal units, two or three significant
// digits, as people speak of memory sizes.
[[nodiscard]] std::string ByteAmountText(std::uint64_t bytes);

}  // namespace vesk
