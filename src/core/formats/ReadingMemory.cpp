#include "core/formats/ReadingMemory.h"

#include <optional>

#include "core/formats/PngFile.h"
#include "core/formats/TiffFile.h"

namespace vesk {

std::uint64_t ReaderBytes(const std::filesystem::path& path, FileFormat format) {
    std::optional<std::uint64_t> bytes;
    if (format == FileFormat::Png) bytes = PngReaderBytes(path);
    if (format == FileFormat::Tiff) bytes = TiffReaderBytes(path);
    return bytes.value_or(0);
}

}  // namespace vesk
