#pragma once
// Raw image files (LineCount x ColumnCount bytes, top line first, no header) and their
// descriptors: a text file of decimal integers, lines first, then columns. Two lines are written
// on open, five (lines, columns, 1, 0, 255) on save. Text files are written with CR LF line ends
// on every platform and read with CR LF or LF.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/SafeFile.h"
#include "core/formats/LineFiles.h"
#include "core/images/Raster.h"

namespace vesk {

enum class DescriptorStatus {
    Read,        // both counts were read
    Missing,     // there is no such file: the size is asked instead
    Malformed,   // it does not begin with two integers
    OutOfRange,  // a count lies beyond the 32-bit range
    Unreadable   // something is there but cannot be read as a file (a folder, no right to read
                 // it, a read error): a refusal, since asking the size would then write a
                 // descriptor over it or fail to
};

struct DescriptorResult {
    DescriptorStatus status = DescriptorStatus::Missing;
    std::int32_t lines = 0;
    std::int32_t columns = 0;
    std::string reason;  // for every status but Read, names the file
};

// The first two integers, "%d %d" semantics; everything after them is ignored. The reason then
// names no file.
[[nodiscard]] DescriptorResult ParseDescriptor(std::string_view text);
// A descriptor is a few bytes: only its first kDescriptorReadLimit bytes are read, so a huge file
// chosen by mistake costs nothing; the counts must lie within them.
inline constexpr std::size_t kDescriptorReadLimit = 64 * 1024;
[[nodiscard]] DescriptorResult ReadDescriptor(const std::filesystem::path& path);

// The open rule: the raw file's path with its extension replaced by ".txt".
[[nodiscard]] std::string DescriptorNameForOpen(std::string_view rawPath);

[[nodiscard]] std::string OpenDescriptorText(std::int32_t lines,
                                             std::int32_t columns);  // "L\r\nC\r\n"
[[nodiscard]] std::string SaveDescriptorText(std::int32_t lines,
                                             std::int32_t columns);  // five lines
[[nodiscard]] WriteOutcome WriteOpenDescriptor(const std::filesystem::path& path,
                                               std::int32_t lines, std::int32_t columns);

struct RawReadResult {
    std::optional<GreyRaster> image;
    std::string reason;
    explicit operator bool() const { return image.has_value(); }
};

// Reads `lines` rows of `columns` bytes: a short file leaves the missing pixels 0, bytes beyond
// the size are ignored. No image when the file cannot be opened or read, the size is negative or
// the raster cannot be had. The size is taken as given: its memory check is the caller's
// (CheckImageSize, ImageLoading.h).
[[nodiscard]] RawReadResult ReadRawFile(const std::filesystem::path& path, std::int32_t columns,
                                        std::int32_t lines);

struct DeepRawReadResult {
    std::optional<DeepRaster> image;
    std::string reason;
    explicit operator bool() const { return image.has_value(); }
};

// Reads `lines` rows of `columns` samples of two bytes, the most significant first when
// `bigEndian`, into the machine's order, as ReadRawFile reads bytes: whole samples past the
// file's end are 0, and so is a last sample the file holds only one byte of; bytes beyond the
// size are ignored.
[[nodiscard]] DeepRawReadResult ReadDeepRawFile(const std::filesystem::path& path,
                                                std::int32_t columns, std::int32_t lines,
                                                bool bigEndian);

// Writes the raw file and its five-line descriptor together (both renamed into place only when
// both were written; the raw file first, so that a new descriptor never describes an old raw
// file). Pixels the raster does not hold are written as 0. A negative size is refused and
// nothing is written.
[[nodiscard]] WriteOutcome WriteRawWithDescriptor(const std::filesystem::path& rawPath,
                                                  const std::filesystem::path& descriptorPath,
                                                  const GreyRaster* raster, std::int32_t lines,
                                                  std::int32_t columns);

// The size of a file in bytes, -1 when it cannot be opened (a folder cannot, nor can anything
// whose size is not known without reading it).
[[nodiscard]] std::int64_t FileSizeOf(const std::filesystem::path& path);

// A raw file of `lines` x `columns` bytes (both above 0) as lines read a band at a time, read as
// the whole-image reader reads it: from its first byte, bytes past the size left out, pixels past
// the file's end read as 0.
[[nodiscard]] LineSourceResult OpenRawLines(const std::filesystem::path& path, std::int32_t columns,
                                            std::int32_t lines);
// The same for samples of two bytes in the order given (LineSourceResult::deepSource), read as
// ReadDeepRawFile reads them.
[[nodiscard]] LineSourceResult OpenDeepRawLines(const std::filesystem::path& path,
                                                std::int32_t columns, std::int32_t lines,
                                                bool bigEndian);

}  // namespace vesk
