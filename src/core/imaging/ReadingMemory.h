#pragma once
// The memory a reader holds of its own while it reads a file whole, told from the file's header
// alone: what a caller that runs several files at once needs to know before it reads any, so that
// the files it starts together fit beside each other as each one fits alone.

#include <filesystem>

#include "core/imaging/FileFormat.h"

namespace vesk {

// The bytes for each pixel that the reader of `path`, a file of `format` (RecogniseFile), holds
// beside the image it makes, the figure its memory check counts: the samples of every pixel of an
// interlaced PNG image of several channels (the passes fill in every row), a TIFF image's strip or
// tile of every plane spread over the image's pixels. 0 where the reader holds a line or so (the
// bitmap, PGM and raw readers, a PNG image that is not interlaced or is grey), and where the
// header cannot be read: the reader then refuses the file with its own reason.
[[nodiscard]] unsigned ReaderBytesPerPixel(const std::filesystem::path& path, FileFormat format);

}  // namespace vesk
