#pragma once
// Whether an image's working set fits in the memory the process may use: the machine's physical
// memory, or the limit of the process's control group when that is lower (a container, a job of
// a cluster's scheduler). Linux overcommits: an allocation that "succeeds" can still kill the
// process when its pages are touched, and a control group past its limit kills it the same way,
// so the size is checked before anything is allocated.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// Bytes per pixel of the working set, as measured (bench/memory.sh). The program holds the image
// and the result, each once: the windows' bitmaps are those rasters' own rows. At its peak (an
// open or a treatment while the result window still shows the result of an earlier image) it holds
// one raster more; the treatment itself needs a line of sums and the counts for each thread, no
// raster of sums and no copy. That is 3; the reduced copies that the two windows make for the
// reduced zoom steps add up to about a third of a byte each, hence 4. The command-line program
// holds the image and the result.
inline constexpr unsigned kProgramBytesPerPixel = 4;
inline constexpr unsigned kBatchBytesPerPixel = 2;

// The machine's physical memory; the largest number when the system does not say, so that an
// unknown amount refuses nothing.
[[nodiscard]] std::uint64_t PhysicalMemoryBytes();

// Where the kernel tells which control group the process is in and what the groups' limits are.
// The places are fixed on Linux; a test gives folders of its own. Plain views, so that the check
// takes no memory: it runs inside readers that promise to take almost none before they refuse.
struct ControlGroupFiles {
    // Lines "ID:CONTROLLERS:PATH": "0::PATH" for the unified hierarchy (cgroup v2), one line per
    // hierarchy of cgroup v1, the memory one naming "memory" among its controllers.
    std::string_view membership = "/proc/self/cgroup";
    // The groups' folders: ROOT/PATH/memory.max for v2, ROOT/memory/PATH/memory.limit_in_bytes
    // for v1.
    std::string_view root = "/sys/fs/cgroup";
};

// The lowest memory limit set on the process's control group or on a group above it, which
// bind it as well. None when no group sets one ("max", or v1's "no limit" value, which is above
// any memory), and when the files are missing or hold no plain number: an unknown limit refuses
// nothing.
[[nodiscard]] std::optional<std::uint64_t> ControlGroupMemoryLimit(
    const ControlGroupFiles& files = {});

// The memory the process may use, and whether its control group is what sets it.
struct UsableMemory {
    std::uint64_t bytes = 0;
    bool limitedByControlGroup = false;
};

// `physicalBytes`, or the control group's limit when that is lower.
[[nodiscard]] UsableMemory MemoryTheProcessMayUse(std::uint64_t physicalBytes,
                                                  const ControlGroupFiles& files = {});
[[nodiscard]] UsableMemory MemoryTheProcessMayUse();

// Bytes of lines x columns x bytesPerPixel, the largest number when that passes 64 bits; 0 for
// negative counts.
[[nodiscard]] std::uint64_t WorkingSetBytes(std::int64_t lines, std::int64_t columns,
                                            unsigned bytesPerPixel);

// The bytes at the peak of a read whole of an image of lines x columns: while the file is read,
// the reader's own `readerBytes` and the raster are all that is held; the caller's working set,
// `workingBytesPerPixel` for each pixel, comes after. Whichever is larger; the largest number
// when that passes 64 bits.
[[nodiscard]] std::uint64_t PeakReadBytes(std::int64_t lines, std::int64_t columns,
                                          unsigned workingBytesPerPixel, std::uint64_t readerBytes);

// Empty when an image of lines x columns fits in the memory the process may use; otherwise the
// reason a user reads: "An image of 100000 lines x 100000 columns needs about 110 GB of memory;
// this machine has 23 GB." or, under a control group's limit, "...; this process may use 4 GB,
// the memory limit of its control group."
[[nodiscard]] std::string CheckImageFitsInMemory(std::int64_t lines, std::int64_t columns,
                                                 unsigned bytesPerPixel);
// The same against a given amount of memory.
[[nodiscard]] std::string CheckImageFitsInMemory(std::int64_t lines, std::int64_t columns,
                                                 unsigned bytesPerPixel, UsableMemory memory);
// The same against a given amount of physical memory.
[[nodiscard]] std::string CheckImageFitsInMemory(std::int64_t lines, std::int64_t columns,
                                                 unsigned bytesPerPixel, std::uint64_t memoryBytes);

// The same for a working set of `needed` bytes whatever the image's size (a treatment that holds
// a few bands of lines, not the image).
[[nodiscard]] std::string CheckWorkingSetFits(std::int64_t lines, std::int64_t columns,
                                              std::uint64_t needed, UsableMemory memory);

// "110 GB", "1.5 GB", "640 MB", "12 KB", "300 bytes": decimal units, two or three significant
// digits, as people speak of memory sizes.
[[nodiscard]] std::string ByteAmountText(std::uint64_t bytes);

}  // namespace vesk
