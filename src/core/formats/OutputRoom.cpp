#include "core/formats/OutputRoom.h"

#include <limits>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "core/files/SafeFile.h"
#include "core/formats/bmp/Bmp.h"

namespace vesk {

namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

// A header, a descriptor, a directory: what a writer adds beside the pixels, with room to spare.
constexpr std::uint64_t kHeadBytes = 4096;
// A bitmap's header and palette of 256 greys.
constexpr std::uint64_t kBitmapHead = 54 + 1024;

std::uint64_t Sum(std::uint64_t a, std::uint64_t b) { return a > kLargest - b ? kLargest : a + b; }

std::uint64_t Product(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > kLargest / b ? kLargest : a * b;
}

}  // namespace

std::uint64_t OutputFileBytes(FileFormat format, std::int64_t lines, std::int64_t columns) {
    if (lines <= 0 || columns <= 0) return 0;
    const auto l = static_cast<std::uint64_t>(lines);
    const auto c = static_cast<std::uint64_t>(columns);
    const std::uint64_t pixels = Product(l, c);
    switch (format) {
    case FileFormat::Raw:
    case FileFormat::Pgm:
        return Sum(pixels, kHeadBytes);
    case FileFormat::Bmp:
        return Sum(Product(l, BmpRowLength(columns, 1)), kBitmapHead);
    case FileFormat::Png: {
        // A filter byte before each row; deflate stores what does not compress in blocks of at
        // most 65535 bytes with 5 of their own, and libpng cuts the data into chunks of 8 KB with
        // 12 of theirs: together less than a 512th more.
        const std::uint64_t data = Product(l, Sum(c, 1));
        return Sum(Sum(data, data / 512), kHeadBytes);
    }
    case FileFormat::Tiff:
        // Uncompressed strips, each of at least one line, with their place and length of 8 bytes
        // each in a large file.
        return Sum(Sum(pixels, Product(l, 16)), kHeadBytes);
    case FileFormat::Unsupported:
    case FileFormat::Refused:
        break;
    }
    return 0;
}

std::optional<DiskRoom> RoomOnDiskOf(const std::filesystem::path& path) {
    const std::filesystem::path resolved = ResolveLinks(path);
    if (resolved.empty()) return std::nullopt;
    std::filesystem::path folder = resolved.parent_path();
    if (folder.empty()) folder = ".";
    struct stat info {};
    struct statvfs disk {};
    if (::stat(folder.c_str(), &info) != 0 || ::statvfs(folder.c_str(), &disk) != 0) {
        return std::nullopt;
    }
    const std::uint64_t unit = disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize;
    return DiskRoom{static_cast<std::uint64_t>(info.st_dev),
                    Product(static_cast<std::uint64_t>(disk.f_bavail), unit)};
}

}  // namespace vesk
