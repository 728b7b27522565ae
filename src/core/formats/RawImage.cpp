/*
 * Reads and writes the small text descriptors that give a raw image its size, and the headerless
 * pixels themselves. Descriptor text passes through Scan, which takes two counts in order and
 * gives a reason without a file name, so that its callers can add their own context. Both pixel
 * readers share one template that fills a zeroed raster in a single read; the two-byte reader then
 * settles a split last sample and the byte order. Writing is done by callbacks handed to the
 * file-writing helpers, and no state is kept between calls.
 */
#include "core/formats/RawImage.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "core/common/LeadingNumber.h"
#include "core/common/PathNames.h"
#include "core/common/TextBuilding.h"
#include "core/common/Texts.h"
#include "core/files/InputFile.h"
#include "core/files/PaddedRows.h"
#include "core/formats/SampleOrder.h"

namespace vesk {

namespace {

using texts::SizeText;

constexpr std::string_view kLineEnd = "\r\n";

// One count of a descriptor, from `from` on; on failure `result` says why (naming no file).
bool TakeCount(std::string_view text, std::size_t from, std::string_view name,
               ScannedInteger& count, DescriptorResult& result) {
    // `count` is filled even on failure, but its value and end are of use only when this returns
    // true.
    count = ScanInteger(text, from);
    if (!count.found) {
        result.status = DescriptorStatus::Malformed;
        result.reason = "it does not begin with two integers (lines, then columns)";
        return false;
    }
    // Tested after `found`, so that a number too large, such as 3000000000 against a limit of
    // 2147483647, is reported as out of range and not as malformed text.
    if (!count.inRange) {
        result.status = DescriptorStatus::OutOfRange;
        result.reason = "its number of " + std::string(name) + " lies beyond the 32-bit range";
        return false;
    }
    return true;
}

// The two counts and, on failure, why (naming no file).
DescriptorResult Scan(std::string_view text) {
    // The status starts as Missing, which would tell a caller that there is no file, so every way
    // out of here has to set another one.
    DescriptorResult result;
    ScannedInteger lines;
    ScannedInteger columns;
    // The second scan starts where the first number ended, so the order matters: `lines.end` means
    // something only once the first call has succeeded, which the short circuit ensures.
    if (!TakeCount(text, 0, "lines", lines, result) ||
        !TakeCount(text, lines.end, "columns", columns, result)) {
        return result;
    }
    // The counts are copied only when both are good; after a failure both stay 0, even if the
    // first was read.
    result.status = DescriptorStatus::Read;
    result.lines = lines.value;
    result.columns = columns.value;
    return result;
}

FileContentWriter TextWriter(std::string text) {
    // The callback owns its text, because the string it was built from is a temporary in the
    // callers.
    return [text = std::move(text)](std::FILE* file) {
        return WriteAll(file, text.data(), text.size());
    };
}

}  // namespace

DescriptorResult ParseDescriptor(std::string_view text) {
    DescriptorResult result = Scan(text);
    if (result.status != DescriptorStatus::Read)
        result.reason = "cannot read the descriptor: " + result.reason;
    return result;
}

DescriptorResult ReadDescriptor(const std::filesystem::path& path) {
    DescriptorResult result;
    detail::InputFile file;
    if (!file.open(path)) {
        // Only a file that is not there is missing: anything else that stands in the way would
        // be written over, or fail to be, if the size were asked instead.
        const int error = file.error();
        // ENOTDIR means that a part of the path taken for a folder is not one, so no descriptor
        // can lie there either.
        result.status = error == ENOENT || error == ENOTDIR ? DescriptorStatus::Missing
                                                            : DescriptorStatus::Unreadable;
        result.reason = FileProblem("cannot read the descriptor", path, file.problem());
        return result;
    }
    // A regular file of 12 bytes gets a 12-byte buffer and one of a mebibyte gets 65536 bytes;
    // anything else has no size to go by, so the limit is used.
    const std::size_t wanted =
        file.isRegular()
            ? static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), kDescriptorReadLimit))
            : kDescriptorReadLimit;
    std::string text(wanted, '\0');
    const std::int64_t got = file.read(text.data(), text.size());
    if (got < 0) {
        result.status = DescriptorStatus::Unreadable;
        result.reason = FileProblem("cannot read the descriptor", path, file.problem());
        return result;
    }
    // Cuts off the zero bytes the buffer was filled with beyond what the read gave, so that Scan
    // sees the file's text alone.
    text.resize(static_cast<std::size_t>(got));
    result = Scan(text);
    if (result.status != DescriptorStatus::Read) {
        result.reason = FileProblem("cannot read the descriptor", path, result.reason);
    }
    return result;
}

std::string DescriptorNameForOpen(std::string_view rawPath) {
    return ReplaceExtension(rawPath, ".txt");
}

std::string OpenDescriptorText(std::int32_t lines, std::int32_t columns) {
    std::string text;
    for (const std::int32_t value : {lines, columns}) {
        AppendNumber(text, value);
        text.append(kLineEnd);
    }
    return text;
}

std::string SaveDescriptorText(std::int32_t lines, std::int32_t columns) {
    std::string text;
    // For 480 lines of 640 columns the numbers written are 480, 640, 1, 0 and 255, each with its
    // own line end.
    for (const std::int32_t value : {lines, columns, 1, 0, 255}) {
        AppendNumber(text, value);
        text.append(kLineEnd);
    }
    return text;
}

WriteOutcome WriteOpenDescriptor(const std::filesystem::path& path, std::int32_t lines,
                                 std::int32_t columns) {
    return WriteFileSafely(path, TextWriter(OpenDescriptorText(lines, columns)));
}

namespace {

// Reads a raw file's first lines x columns cells into a raster: the file's order is the raster's,
// so the bytes go straight in, in one call, and a short file leaves the rest of the raster at the
// zeros it was made with. `read` is the number of bytes the file gave.
template <class Result>
Result ReadRawCells(const std::filesystem::path& path, std::int32_t columns, std::int32_t lines,
                    std::int64_t& read) {
    using Cells = typename decltype(Result::image)::value_type;
    // Comes before the allocation and the unsigned arithmetic that follows, where a negative count
    // could pass for a huge one.
    if (columns < 0 || lines < 0) {
        return {std::nullopt,
                FileProblem("cannot read", path,
                            "the image size " + SizeText(lines, columns) + " is negative")};
    }
    detail::InputFile file;
    if (!file.open(path)) {
        return {std::nullopt, FileProblem("cannot read", path, file.problem())};
    }
    auto image = Cells::allocate(columns, lines);
    if (!image) {
        return {std::nullopt, FileProblem("cannot read", path,
                                          "there is not enough memory for an image of " +
                                              SizeText(lines, columns))};
    }
    const auto cells = image->cells();
    // The request is the raster's size in bytes, not in cells, so that two-byte samples are read
    // in full and extra file bytes are never asked for.
    read = file.read(reinterpret_cast<std::uint8_t*>(cells.data()), cells.size_bytes());
    if (read < 0) return {std::nullopt, FileProblem("cannot read", path, file.problem())};
    return {std::move(image), {}};
}

}  // namespace

RawReadResult ReadRawFile(const std::filesystem::path& path, std::int32_t columns,
                          std::int32_t lines) {
    std::int64_t read = 0;
    // The byte count is dropped: a one-byte sample cannot be cut in half, and the pixels not
    // reached are 0 already.
    return ReadRawCells<RawReadResult>(path, columns, lines, read);
}

DeepRawReadResult ReadDeepRawFile(const std::filesystem::path& path, std::int32_t columns,
                                  std::int32_t lines, bool bigEndian) {
    std::int64_t read = 0;
    DeepRawReadResult result = ReadRawCells<DeepRawReadResult>(path, columns, lines, read);
    if (!result) return result;
    const std::span<std::uint16_t> cells = result.image->cells();
    // A file that ends inside a sample: that sample is missing, as every one after it.
    if (read % 2 != 0) reinterpret_cast<std::uint8_t*>(cells.data())[read - 1] = 0;
    // Has to follow the clearing above, which finds the lone byte by its place in the file. With 5
    // bytes read, samples 0 and 1 are whole and byte 4 is cleared; after a swap that byte would
    // lie at index 5.
    ToMachineOrder(cells, bigEndian);
    return result;
}

WriteOutcome WriteRawWithDescriptor(const std::filesystem::path& rawPath,
                                    const std::filesystem::path& descriptorPath,
                                    const GreyRaster* raster, std::int32_t lines,
                                    std::int32_t columns) {
    if (lines < 0 || columns < 0) {
        return {false, "cannot write " + rawPath.string() + ": the image size " +
                           SizeText(lines, columns) + " is negative"};
    }
    // Only the pointer is captured, so the raster must stay alive and unchanged until the files
    // are written.
    auto writeRaw = [raster, lines, columns](std::FILE* file) {
        const auto width = static_cast<std::uint64_t>(columns);
        // One write serves only when the rows lie end to end at the width asked: a raster of 640 x
        // 100 asked for 80 lines gives its first 51200 bytes. Another width, too few lines or no
        // raster at all goes row by row below.
        if (raster != nullptr && raster->columns() == columns && raster->lines() >= lines) {
            return WriteAll(file, raster->data(),
                            static_cast<std::size_t>(width * static_cast<std::uint64_t>(lines)));
        }
        for (std::int32_t line = 0; line < lines; ++line) {
            if (!WritePaddedRow(file, raster, line, columns, width)) return false;
        }
        return true;
    };
    const std::array<PendingFile, 2> files{
        PendingFile{rawPath, writeRaw},
        PendingFile{descriptorPath, TextWriter(SaveDescriptorText(lines, columns))},
    };
    return WriteFilesTogether(files);
}

std::int64_t FileSizeOf(const std::filesystem::path& path) {
    detail::InputFile file;
    // Callers take -1 as a length that cannot be known, and then give no warning of a size
    // mismatch.
    if (!file.open(path) || !file.isRegular()) return -1;
    return static_cast<std::int64_t>(file.size());
}

}  // namespace vesk
