#include "core/formats/ImageFiles.h"

#include <array>
#include <utility>

#include "core/common/PathNames.h"
#include "core/common/TextBuilding.h"
#include "core/common/Texts.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/Pgm.h"
#include "core/formats/PngFile.h"
#include "core/formats/RawImage.h"
#include "core/formats/TiffFile.h"
#include "core/formats/bmp/Bmp.h"

namespace vesk {

namespace {

namespace fs = std::filesystem;

LoadedImage Refused(std::string reason) {
    LoadedImage result;
    result.reason = std::move(reason);
    return result;
}

LoadedImage Read(GreyImageResult read) {
    LoadedImage result;
    result.image = std::move(read.image);
    result.reason = std::move(read.reason);
    result.note = std::move(read.note);
    return result;
}

LoadedImage LoadPgm(const fs::path& path, unsigned bytesPerPixel) {
    // The header first, so that an image too large for the memory is refused before its raster
    // is allocated, by the same working set as every other format.
    const PgmInfoResult info = ReadPgmInfo(path);
    if (!info) return Refused(info.reason);
    if (std::string reason =
            CheckImageFitsInMemory(info.info->height, info.info->width, bytesPerPixel);
        !reason.empty()) {
        return Refused(FileProblem({}, path, reason));
    }
    PgmReadResult read = ReadPgmFile(path);
    LoadedImage result;
    result.image = std::move(read.image);
    result.reason = std::move(read.reason);
    return result;
}

// "1 byte", "12 bytes".
std::string Counted(std::uint64_t count, std::string_view unit) {
    std::string text = NumberText(count);
    text.append(" ").append(unit);
    if (count != 1) text.push_back('s');
    return text;
}

// A raw file holds no size of its own, so one whose length is not lines x columns bytes is
// read as the program reads it, from its first byte, to the size given: a 16-bit file, a
// descriptor of another image or a truncated file still gives an image. The warning says so,
// with both numbers; empty when the length matches or cannot be known.
std::string SizeMismatchWarning(const std::string& input, std::int64_t fileBytes, RawSize size,
                                std::string_view sizeSource) {
    const std::int64_t wanted = std::int64_t{size.lines} * size.columns;
    if (fileBytes < 0 || fileBytes == wanted) return {};
    std::string text = input + " holds " + Counted(static_cast<std::uint64_t>(fileBytes), "byte") +
                       ", but " + texts::SizeText(size.lines, size.columns) + " (" +
                       std::string(sizeSource) + ") make " +
                       Counted(static_cast<std::uint64_t>(wanted), "byte");
    if (fileBytes > wanted) {
        const auto extra = static_cast<std::uint64_t>(fileBytes - wanted);
        text += extra == 1 ? std::string("; the byte beyond them is left out")
                           : "; the " + NumberText(extra) + " bytes beyond them are left out";
    } else {
        const auto missing = static_cast<std::uint64_t>(wanted - fileBytes);
        text += missing == 1 ? std::string("; the missing pixel is read as 0")
                             : "; the " + NumberText(missing) + " missing pixels are read as 0";
    }
    return text;
}

LoadedImage LoadRawOfSize(const fs::path& path, RawSize size, std::string_view sizeSource,
                          unsigned bytesPerPixel) {
    LoadedImage loaded = LoadRawImage(path, size.lines, size.columns, bytesPerPixel);
    if (loaded)
        loaded.note = SizeMismatchWarning(path.string(), FileSizeOf(path), size, sizeSource);
    return loaded;
}

// The size of a raw file: the one given, or its descriptor's; or why there is none. The
// descriptor's counts are checked for their range alone: whether the image fits in the memory is
// the reader's to say, as for a size given.
struct RawSizeFound {
    RawSize size;
    std::string source;  // how the warning names it
    std::string refusal;
};

RawSizeFound FindRawSize(const fs::path& path, const ImageReadRequest& request) {
    RawSizeFound found;
    if (request.rawSize) {
        found.size = *request.rawSize;
        found.source = request.givenSizeSource;
        return found;
    }
    const std::string input = path.string();
    const std::string descriptor = DescriptorNameForOpen(input);
    DescriptorResult read = ReadDescriptor(descriptor);
    if (read.status == DescriptorStatus::Missing) {
        found.refusal = std::move(read.reason);
        found.refusal.append(" (the descriptor of ").append(input);
        if (!request.missingDescriptorAdvice.empty()) {
            found.refusal.append("; ").append(request.missingDescriptorAdvice);
        }
        found.refusal.push_back(')');
        return found;
    }
    if (read.status != DescriptorStatus::Read) {
        found.refusal = std::move(read.reason);
        return found;
    }
    if (std::string problem = CheckImageSize(read.lines, read.columns, 0); !problem.empty()) {
        found.refusal = "the descriptor " + descriptor + " of " + input +
                        " gives a size that cannot be used: " + problem;
        return found;
    }
    found.size = {read.lines, read.columns};
    found.source = "the size in " + descriptor;
    return found;
}

LoadedImage LoadRaw(const fs::path& path, const ImageReadRequest& request) {
    RawSizeFound found = FindRawSize(path, request);
    if (!found.refusal.empty()) return Refused(std::move(found.refusal));
    return LoadRawOfSize(path, found.size, found.source, request.bytesPerPixel);
}

struct OutputExtension {
    std::string_view extension;
    FileFormat format;
};
constexpr std::array kOutputs{
    OutputExtension{".bmp", FileFormat::Bmp},   OutputExtension{".pgm", FileFormat::Pgm},
    OutputExtension{".png", FileFormat::Png},   OutputExtension{".tif", FileFormat::Tiff},
    OutputExtension{".tiff", FileFormat::Tiff}, OutputExtension{".raw", FileFormat::Raw},
};

}  // namespace

LineSourceResult OpenImageLines(const fs::path& path, const RecognisedFormat& format,
                                const ImageReadRequest& request) {
    switch (format.format) {
    case FileFormat::Raw: {
        // The memory is the caller's to check: a few lines, not the image.
        const RawSizeFound found = FindRawSize(path, request);
        if (!found.refusal.empty()) {
            LineSourceResult refused;
            refused.reason = found.refusal;
            refused.streamable = false;
            return refused;
        }
        LineSourceResult opened = OpenRawLines(path, found.size.columns, found.size.lines);
        if (opened) {
            opened.note =
                SizeMismatchWarning(path.string(), FileSizeOf(path), found.size, found.source);
        }
        return opened;
    }
    case FileFormat::Bmp:
        return OpenBmpLines(path);
    case FileFormat::Pgm:
        return OpenPgmLines(path);
    default: {
        LineSourceResult whole;
        whole.streamable = false;
        return whole;
    }
    }
}

LoadedImage LoadRecognisedImage(const fs::path& path, const RecognisedFormat& format,
                                const ImageReadRequest& request) {
    const GreyReadLimits limits{request.bytesPerPixel, 0};
    switch (format.format) {
    case FileFormat::Raw:
        return LoadRaw(path, request);
    case FileFormat::Bmp:
        return LoadBitmapImage(path, request.bytesPerPixel);
    case FileFormat::Pgm:
        return LoadPgm(path, request.bytesPerPixel);
    case FileFormat::Png:
        return Read(ReadPngFile(path, limits));
    case FileFormat::Tiff:
        return Read(ReadTiffFile(path, limits));
    case FileFormat::Unsupported:
    case FileFormat::Refused:
        break;
    }
    return Refused(format.reason);
}

LoadedImage LoadImageFile(const fs::path& path, const ImageReadRequest& request) {
    return LoadRecognisedImage(path, RecogniseFile(path), request);
}

std::optional<FileFormat> OutputFormatOf(std::string_view name) {
    const std::string extension = LowerCaseExtension(name);
    for (const OutputExtension& output : kOutputs) {
        if (output.extension == extension) return output.format;
    }
    return std::nullopt;
}

std::string OutputNameProblem(std::string_view name) {
    if (OutputFormatOf(name)) return {};
    const std::string extension = LowerCaseExtension(name);
    std::string problem = "the output ";
    problem.append(name);
    if (extension.empty()) {
        problem.append(" has no extension to say its format");
    } else if (extension == ".txt") {
        // A raw image's descriptor is its name ending in ".txt".
        problem.append(" ends in .txt, the name of a raw image's own descriptor");
    } else {
        problem.append(" ends in ").append(extension).append(", a format VESK does not write");
    }
    problem.append("; name it ").append(kOutputExtensions);
    problem.append(" (a raw image, with its descriptor beside it)");
    return problem;
}

WriteOutcome WriteImageAs(FileFormat format, const fs::path& path, const GreyRaster* raster,
                          std::int32_t columns, std::int32_t lines) {
    switch (format) {
    case FileFormat::Bmp:
        return WriteBmp(path, raster, columns, lines);
    case FileFormat::Pgm:
        return WritePgm(path, raster, columns, lines);
    case FileFormat::Png:
        return WritePng(path, raster, columns, lines);
    case FileFormat::Tiff:
        return WriteTiff(path, raster, columns, lines);
    case FileFormat::Raw:
    case FileFormat::Unsupported:
    case FileFormat::Refused:
        break;
    }
    return {false, FileProblem("cannot write", path, "no format to write it in was given")};
}

WriteOutcome WriteImageFile(std::string_view output, const GreyRaster& image) {
    const std::optional<FileFormat> format = OutputFormatOf(output);
    if (!format) return {false, OutputNameProblem(output)};
    const fs::path path{std::string(output)};
    if (*format == FileFormat::Raw) {
        return WriteRawWithDescriptor(path, fs::path(ReplaceExtension(output, ".txt")), &image,
                                      image.lines(), image.columns());
    }
    return WriteImageAs(*format, path, &image, image.columns(), image.lines());
}

}  // namespace vesk
