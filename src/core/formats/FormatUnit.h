#pragma once
// A file format, said in one place: its name, its extensions, how its files are recognised, read
// (whole and line by line), written (whole and line by line), what their headers say about the
// size, and what the preview needs. FormatTable.h holds the one list of these units; every part
// of the program that treats formats one by one (the recognition rule, the readers' dispatch, the
// streamed path, vesk-batch's names and planner, the program's dialogs and preview) loops over it.
//
// A plain struct of values and function pointers: a unit is a constant, the table a constant
// array of them, so that adding a format is one new unit and one line, and what a unit lacks
// (a format that is only written, one that is not streamed) is a null pointer the callers test,
// with no class hierarchy and no registration at start.
//
// A unit names every field, the null ones too (the build warns of a field left out), so that
// what a format does not do is said where it is defined. A new format also takes its value in
// FileFormat, the name the rest of the program passes around.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/files/SafeFile.h"
#include "core/formats/FileFormat.h"
#include "core/formats/HeaderSize.h"
#include "core/formats/ImageLoading.h"
#include "core/formats/LineFiles.h"
#include "core/images/Raster.h"

namespace vesk {

struct RawSize {
    std::int32_t lines = 0;
    std::int32_t columns = 0;
};

struct ImageReadRequest {
    // The working set of the caller, checked against the memory before any row is allocated.
    unsigned bytesPerPixel = 0;
    // The size of a raw file; without it, the raw file's descriptor (its name with the extension
    // replaced by ".txt") gives the size.
    std::optional<RawSize> rawSize;
    // How the warning about a raw file of another length names a given size.
    std::string_view givenSizeSource = "the size given";
    // Added to the refusal of a raw file whose descriptor is missing: how else to give the size.
    std::string_view missingDescriptorAdvice;
    // Whether a file of 9 to 16 bits a sample is read as a 16-bit image (LoadedImage::deepImage,
    // LineSourceResult::deepSource); when false such a file is refused with the reason it has
    // always had, so a caller that handles only 8 bits never sees one. Its working set is then
    // DeepBytesPerPixel(bytesPerPixel).
    bool acceptsDeep = false;
    // How a raw file's samples are stored: 8 bits, or 16 in the byte order given. Only read so
    // when `acceptsDeep`.
    unsigned rawDepth = 8;
    bool rawBigEndian = false;
};

struct FormatUnit {
    FileFormat format = FileFormat::Raw;
    // How the program names the format in its texts: "BMP", "PNG"; empty for a raw image.
    std::string_view name;
    // Its extensions, lower case with their dot. The first is the one its outputs are given (a
    // dialog's entry appends it, vesk-batch names an output in the format so); a file whose name
    // ends in any of them claims the format, and is refused rather than read as raw when its
    // bytes match no format.
    std::span<const std::string_view> extensions;
    // True when a file's first bytes (at most kFormatSignatureBytes) are of this format. Null for
    // a format known by its name alone (raw) and for one that is only written.
    bool (*recognises)(std::span<const std::uint8_t> firstBytes) = nullptr;
    // Reads a file of this format whole; every reason names the file. Null: only written.
    LoadedImage (*readWhole)(const std::filesystem::path& path,
                             const ImageReadRequest& request) = nullptr;
    // Opens a file of this format as lines read a band at a time. Null: read whole only.
    LineSourceResult (*openLines)(const std::filesystem::path& path,
                                  const ImageReadRequest& request) = nullptr;
    // Writes `columns` x `lines` pixels whole, safely; pixels the raster does not hold are 0.
    // Null for the raw image, whose descriptor goes with it (WriteRawWithDescriptor).
    WriteOutcome (*writeWhole)(const std::filesystem::path& path, const GreyRaster* raster,
                               std::int32_t columns, std::int32_t lines) = nullptr;
    // Writes a 16-bit image whole, safely, keeping its 16 bits. Null for a format that holds 8
    // bits a pixel (the bitmap, the raw image): a 16-bit image is refused there with a reason.
    WriteOutcome (*writeDeep)(const std::filesystem::path& path,
                              const DeepRaster& raster) = nullptr;
    // How its file is laid out when written a band at a time (WriteLinesSafely). Null: the
    // image is held whole to be written.
    LineFileHead (*lineHead)(std::int32_t columns, std::int32_t lines) = nullptr;
    // How its file is written band by band where it is not laid out so (lineHead null): as a
    // stream made from the lines as they come. Null: laid out, or held whole.
    const LineStreamWriter* lineWriter = nullptr;
    // The size a file's header gives (HeaderSize.h); for raw, `rawSize` or the descriptor's.
    std::optional<HeaderSize> (*headerSize)(const std::filesystem::path& path,
                                            std::optional<HeaderSize> rawSize) = nullptr;
    // The bytes the whole-file reader holds of its own beside the image (ReadingMemory.h). Null:
    // a line or so.
    std::uint64_t (*readerBytes)(const std::filesystem::path& path) = nullptr;
    // The most bytes a file of this format holding an image of lines x columns takes when VESK
    // writes it (OutputRoom.h). Null: not written.
    std::uint64_t (*outputBytes)(std::uint64_t lines, std::uint64_t columns) = nullptr;
    // The most bytes a file of an image of this size could hold, written by any program: a copy
    // of a stream input is bounded by it. Bytes a pixel at most, its lines' own bytes aside.
    std::uint64_t mostBytesPerPixel = 8;
    // Whether the header reader checks that the file holds the pixels the header promises.
    bool headerChecksLength = false;
    // The preview's decoding of a file of this format whole, under `memoryBytes` of decoding.
    // Null where the preview samples the pixels in place (the bitmap, the raw image) or has none.
    std::optional<GreyRaster> (*decodeForPreview)(const std::filesystem::path& path,
                                                  std::uint64_t memoryBytes) = nullptr;
};

}  // namespace vesk
