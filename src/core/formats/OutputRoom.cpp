/*
 * Finds how many bytes an image file takes by the size rule its format registers, and asks the
 * file system how much room the folder of a path has left.
 */
#include "core/formats/OutputRoom.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "core/files/SafeFile.h"
#include "core/formats/ByteCounts.h"
#include "core/formats/FormatTable.h"

namespace vesk {

std::uint64_t OutputFileBytes(FileFormat format, std::int64_t lines, std::int64_t columns) {
    // Negative counts must stop here: cast to unsigned they would turn into huge sizes.
    if (lines <= 0 || columns <= 0) return 0;
    const FormatUnit* unit = UnitOf(format);
    if (unit == nullptr || unit->outputBytes == nullptr) return 0;
    return unit->outputBytes(static_cast<std::uint64_t>(lines),
                             static_cast<std::uint64_t>(columns));
}

std::optional<DiskRoom> RoomOnDiskOf(const std::filesystem::path& path) {
    const std::filesystem::path resolved = ResolveLinks(path);
    if (resolved.empty()) return std::nullopt;
    std::filesystem::path folder = resolved.parent_path();
    // A bare file name has no parent part, so the current folder stands in.
    if (folder.empty()) folder = ".";
    struct stat info {};
    struct statvfs disk {};
    if (::stat(folder.c_str(), &info) != 0 || ::statvfs(folder.c_str(), &disk) != 0) {
        return std::nullopt;
    }
    // f_bavail counts in units of f_frsize; f_bsize serves where that is left at 0.
    const std::uint64_t unit = disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize;
    return DiskRoom{static_cast<std::uint64_t>(info.st_dev),
                    detail::SaturatingProduct(static_cast<std::uint64_t>(disk.f_bavail), unit)};
}

}  // namespace vesk
