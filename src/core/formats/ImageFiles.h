#pragma once
// One way in and one way out for every image file VESK knows, shared by the program and
// vesk-batch so that both take and refuse the same files.
//
// In: a file named ".raw" is a raw image, whatever its bytes, with its size given or read from
// its descriptor; any other file is read as what its first bytes say (BMP, PGM, PNG, TIFF),
// whatever its name says; a format VESK does not read, or a name that claims an image format on
// bytes that are none, is refused with a reason that names the format (FileFormat.h).
// Out: the output's extension says the format (".bmp", ".pgm", ".png", ".tif", ".tiff", and ".raw"
// for a raw image with its descriptor beside it); any other name is refused before anything is
// written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/SafeFile.h"
#include "core/formats/FileFormat.h"
#include "core/formats/FormatUnit.h"
#include "core/formats/ImageLoading.h"
#include "core/formats/LineFiles.h"
#include "core/images/Raster.h"

namespace vesk {

// Reads a file whose format RecogniseFile found (`format`, whose reason then names the file). A
// bitmap goes through LoadBitmapImage (a 24-bit file sets rgbRefusal); every reason names the
// file. The note of an image read: a multi-page TIFF's ("the file holds 3 images; only the first
// is read"), or, for a raw file longer or shorter than its size, a warning that names the file
// and says what was left out or read as 0.
[[nodiscard]] LoadedImage LoadRecognisedImage(const std::filesystem::path& path,
                                              const RecognisedFormat& format,
                                              const ImageReadRequest& request);

// The program answers a 24-bit bitmap (rgbRefusal) with its own fixed message; vesk-batch and the
// Python module refuse it like any other file, with what the file is and how to make it one VESK
// reads.
inline constexpr std::string_view kColourBitmapReason =
    "it is a 24-bit colour bitmap, and VESK reads grey images; make it grey first, for example "
    "with ImageMagick: convert in.bmp -colorspace Gray -depth 8 out.png";

// The same file as lines read a band at a time (LineFiles.h), where its format allows: a raw
// file of the size given or described (its note, the warning about a file of another length,
// as LoadRecognisedImage gives it), an uncompressed 8-bit bitmap, a binary PGM of maximum 255.
// The memory is not checked: the caller holds a few lines, not the image. For every other file,
// and every file refused, no source and `streamable` false: LoadRecognisedImage then reads it
// whole, or gives the reason.
[[nodiscard]] LineSourceResult OpenImageLines(const std::filesystem::path& path,
                                              const RecognisedFormat& format,
                                              const ImageReadRequest& request);

// RecogniseFile, then LoadRecognisedImage.
[[nodiscard]] LoadedImage LoadImageFile(const std::filesystem::path& path,
                                        const ImageReadRequest& request);

// The format an output named `name` is written in, by its extension in any case (the format
// table's: a format VESK writes, or the raw image); nothing for any other name.
[[nodiscard]] std::optional<FileFormat> OutputFormatOf(std::string_view name);

// Empty when `name` is an output name VESK can write; otherwise why not, naming it.
[[nodiscard]] std::string OutputNameProblem(std::string_view name);

// Writes `columns` x `lines` pixels in `format` (Bmp, Pgm, Png or Tiff), safely (SafeFile.h).
// Pixels the raster does not hold are written as 0. Raw and the other values are refused: a raw
// image needs its descriptor (WriteRawWithDescriptor).
[[nodiscard]] WriteOutcome WriteImageAs(FileFormat format, const std::filesystem::path& path,
                                        const GreyRaster* raster, std::int32_t columns,
                                        std::int32_t lines);

// Writes `image` in the format `output`'s extension says; a raw image with its five-line
// descriptor at `output`'s name with the extension replaced by ".txt". An output name that
// OutputNameProblem refuses is refused with that reason and nothing is written.
[[nodiscard]] WriteOutcome WriteImageFile(std::string_view output, const GreyRaster& image);

// Writes a 16-bit image, keeping its 16 bits, in the format `output`'s extension says (PGM, PNG,
// TIFF). A format that holds 8 bits a pixel (the bitmap, the raw image) is refused before
// anything is written, with a reason that says so and where the image can go.
[[nodiscard]] WriteOutcome WriteDeepImageFile(std::string_view output, const DeepRaster& image);

// The same in `format`, whatever `path` is named (a stream, an output of --format); refused so
// for the bitmap and the raw image.
[[nodiscard]] WriteOutcome WriteDeepImageAs(FileFormat format, const std::filesystem::path& path,
                                            const DeepRaster& image);

}  // namespace vesk
