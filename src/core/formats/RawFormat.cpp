// The raw image as a format unit: no header, so known by its name alone (".raw", whatever its
// bytes), its size given or read from its descriptor; read whole or line by line, written with
// its descriptor, whole or line by line; its preview sampled in place by the dialog.
#include <array>
#include <string_view>
#include <utility>

#include "core/common/PathNames.h"
#include "core/common/TextBuilding.h"
#include "core/common/Texts.h"
#include "core/formats/ByteCounts.h"
#include "core/formats/FormatUnit.h"
#include "core/formats/RawImage.h"

namespace vesk {

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

constexpr std::array kExtensions{".raw"sv};

// "1 byte", "12 bytes".
std::string Counted(std::uint64_t count, std::string_view unit) {
    std::string text = NumberText(count);
    text.append(" ").append(unit);
    if (count != 1) text.push_back('s');
    return text;
}

// Whether a request reads its raw file as samples of two bytes.
bool DeepRaw(const ImageReadRequest& request) {
    return request.acceptsDeep && request.rawDepth == 16;
}

// A raw file holds no size of its own, so one whose length is not lines x columns samples of
// `sampleBytes` is read as the program reads it, from its first byte, to the size given: a file
// of another depth, a descriptor of another image or a truncated file still gives an image. The
// warning says so, with both numbers; empty when the length matches or cannot be known. A file
// of two-byte samples that ends inside one says so too: that byte is left out, the sample read
// as 0 when it is one of the image's.
std::string SizeMismatchWarning(const std::string& input, std::int64_t fileBytes, RawSize size,
                                std::string_view sizeSource, unsigned sampleBytes) {
    const std::int64_t pixels = std::int64_t{size.lines} * size.columns;
    const std::int64_t wanted = pixels * sampleBytes;
    if (fileBytes < 0 || fileBytes == wanted) return {};
    std::string text = input + " holds " + Counted(static_cast<std::uint64_t>(fileBytes), "byte") +
                       ", but " + texts::SizeText(size.lines, size.columns) +
                       (sampleBytes == 2 ? " of 16 bits" : "") + " (" + std::string(sizeSource) +
                       ") make " + Counted(static_cast<std::uint64_t>(wanted), "byte");
    const bool halfSample = fileBytes % sampleBytes != 0;
    if (fileBytes > wanted) {
        const auto extra = static_cast<std::uint64_t>(fileBytes - wanted);
        text += extra == 1 ? std::string("; the byte beyond them is left out")
                           : "; the " + NumberText(extra) + " bytes beyond them are left out";
        if (halfSample) text += extra == 1 ? ", half a sample" : ", the last of them half a sample";
    } else {
        const auto missing = static_cast<std::uint64_t>(pixels - fileBytes / sampleBytes);
        text += missing == 1 ? std::string("; the missing pixel is read as 0")
                             : "; the " + NumberText(missing) + " missing pixels are read as 0";
        if (halfSample) text += ", and the file's last byte, half a sample, is left out";
    }
    return text;
}

LoadedImage LoadRawOfSize(const fs::path& path, RawSize size, std::string_view sizeSource,
                          const ImageReadRequest& request) {
    const bool deep = DeepRaw(request);
    LoadedImage loaded = deep ? LoadDeepRawImage(path, size.lines, size.columns,
                                                 request.bytesPerPixel, request.rawBigEndian)
                              : LoadRawImage(path, size.lines, size.columns, request.bytesPerPixel);
    if (loaded) {
        loaded.note =
            SizeMismatchWarning(path.string(), FileSizeOf(path), size, sizeSource, deep ? 2 : 1);
    }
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
    if (!found.refusal.empty()) {
        LoadedImage refused;
        refused.reason = std::move(found.refusal);
        return refused;
    }
    return LoadRawOfSize(path, found.size, found.source, request);
}

LineSourceResult OpenLines(const fs::path& path, const ImageReadRequest& request) {
    // The memory is the caller's to check: a few lines, not the image.
    const RawSizeFound found = FindRawSize(path, request);
    if (!found.refusal.empty()) {
        LineSourceResult refused;
        refused.reason = found.refusal;
        refused.streamable = false;
        return refused;
    }
    const bool deep = DeepRaw(request);
    LineSourceResult opened =
        deep ? OpenDeepRawLines(path, found.size.columns, found.size.lines, request.rawBigEndian)
             : OpenRawLines(path, found.size.columns, found.size.lines);
    if (opened) {
        opened.note = SizeMismatchWarning(path.string(), FileSizeOf(path), found.size, found.source,
                                          deep ? 2 : 1);
    }
    return opened;
}

std::optional<HeaderSize> Size(const std::filesystem::path& path,
                               std::optional<HeaderSize> rawSize) {
    if (rawSize) return rawSize;
    const DescriptorResult read = ReadDescriptor(DescriptorNameForOpen(path.string()));
    if (read.status != DescriptorStatus::Read || read.lines <= 0 || read.columns <= 0) {
        return std::nullopt;
    }
    return HeaderSize{read.lines, read.columns};
}

}  // namespace

LineSourceResult OpenRawLines(const fs::path& path, std::int32_t columns, std::int32_t lines) {
    if (columns <= 0 || lines <= 0) {
        LineSourceResult none;
        none.reason = "no lines to read";
        none.streamable = false;
        return none;
    }
    return OpenLaidOutLines(path, [&] {
        LaidOutLines laid;
        laid.columns = columns;
        laid.lines = lines;
        laid.layout = {0, static_cast<std::uint64_t>(columns), false};
        laid.zerosPastEnd = true;
        return laid;
    });
}

LineSourceResult OpenDeepRawLines(const fs::path& path, std::int32_t columns, std::int32_t lines,
                                  bool bigEndian) {
    if (columns <= 0 || lines <= 0) {
        LineSourceResult none;
        none.reason = "no lines to read";
        none.streamable = false;
        return none;
    }
    LineSourceResult opened = OpenLaidOutDeepLines(
        path,
        [&] {
            LaidOutLines laid;
            laid.columns = columns;
            laid.lines = lines;
            laid.layout = {0, 2 * static_cast<std::uint64_t>(columns), false};
            laid.zerosPastEnd = true;
            return laid;
        },
        bigEndian);
    if (opened) opened.deepSamples = {16, 65535, false};
    return opened;
}

const FormatUnit& RawFormat() {
    static constexpr FormatUnit kUnit{
        .format = FileFormat::Raw,
        .name = "",
        .extensions = kExtensions,
        .recognises = nullptr,
        .readWhole = LoadRaw,
        .openLines = OpenLines,
        .writeWhole = nullptr,
        .writeDeep = nullptr,
        .lineHead =
            [](std::int32_t columns, std::int32_t lines) {
                LineFileHead file;
                file.layout = {0, static_cast<std::uint64_t>(columns), false};
                file.descriptor = SaveDescriptorText(lines, columns);
                return file;
            },
        .lineWriter = nullptr,
        .headerSize = Size,
        .readerBytes = nullptr,
        // The pixels, and the descriptor beside them.
        .outputBytes = detail::OneBytePixelsAndHead,
        .mostBytesPerPixel = 8,
        .headerChecksLength = false,
        .decodeForPreview = nullptr,
    };
    return kUnit;
}

}  // namespace vesk
