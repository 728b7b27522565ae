#pragma once
// The memory a reader holds of its own while it reads a file whole, told from the file's header
// alone: what a caller that runs several files at once needs to know before it reads any, so that
// the files it starts together fit beside each other as each one fits alone.

#include <cstdint>
#include <filesystem>

#include "core/formats/FileFormat.h"

namespace vesk {

// The bytes that the reader of `path`, a file of `format` (RecogniseFile), holds beside the
// image it makes: the figure its own memory check counts, worked out by the reader's own code
// from the header as the reader reads it (a PNG image's colour rows and libpng's rows and
// inflate state, a TIFF image's strip or tile of every plane and libtiff's compressed block).
// 0 where the reader holds a line or so (the bitmap, PGM and raw readers), and where the header
// cannot be read: the reader then refuses the file with its own reason.
[[nodiscard]] std::uint64_t ReaderBytes(const std::filesystem::path& path, FileFormat format);

}  // namespace vesk
