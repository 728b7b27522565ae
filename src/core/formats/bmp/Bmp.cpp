/*
 * Reads BMP images into a raster of bytes and writes 8-bit grey ones. A whole read judges the
 * headers and palette, skips to the pixels, checks the memory, allocates the raster and then
 * decodes plain rows or run-length data. These steps share one source that is read forwards only,
 * so their order is fixed. Failures travel as a reason text, empty meaning success, and the
 * functions that take a path add the file's name to it. Writing builds the complete head first,
 * then sends the rows last line first.
 */
#include "core/formats/bmp/Bmp.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <string_view>

#include "core/common/TextBuilding.h"
#include "core/common/Texts.h"
#include "core/files/ByteSource.h"
#include "core/files/InputFile.h"
#include "core/files/MemoryBudget.h"
#include "core/files/PaddedRows.h"
#include "core/formats/bmp/BmpHeader.h"
#include "core/formats/bmp/BmpRunLength.h"

namespace vesk {

namespace {

using detail::BmpLayout;
using detail::FileSource;
using detail::StreamSource;
using detail::ToneTable;

// What VESK writes: a 40-byte information header, the grey-ramp palette of 256 entries, then the
// rows.
constexpr std::uint16_t kFileType = 19778;  // "BM"
constexpr std::size_t kHeaderBytes = 54;
constexpr std::size_t kPaletteBytes = 1024;
constexpr std::uint32_t kPixelOffset8 = kHeaderBytes + kPaletteBytes;  // 1078
// BmpFileHead8 fills its array up to byte 54 + 4 * 255 + 3 = 1077, so the head must be exactly as
// long as the pixel offset it announces.
static_assert(kPixelOffset8 == kBmpHead8Bytes);
// One pixel every 0.1 mm, or 254 to the inch.
constexpr std::uint32_t kPixelsPerMetre = 10000;
constexpr std::size_t kRowsPerRead = detail::kRowsPerRead;

// Shifts put the least significant byte first whatever the machine's own order: 19778 is 77 * 256
// + 66, stored as 66 ('B') and then 77 ('M').
void Put16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}
void Put32(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Called after a read gave fewer bytes than asked. An error the source recorded is the better
// explanation; without one, the data simply ended.
template <typename Source>
std::string ShortRead(const Source& source) {
    std::string error = source.error();
    return error.empty() ? "the file is shorter than its header says" : error;
}

// The headers and the palette, read and judged: everything the reader knows before its first
// pixel.
struct Headers {
    BmpLayout layout;
    ToneTable tones{};
    detail::ColourEntries colour;  // the palette's entries of colour
    std::string reason;            // empty when the file may be read on
};

// On success the source stands just behind the palette, which is where SkipTo starts counting. On
// failure only the reason is meaningful.
template <typename Source>
Headers ReadHeaders(Source& source, std::uint64_t size) {
    Headers headers;
    std::array<std::uint8_t, detail::kBmpLargestHeaders> head{};
    std::size_t got = source.read(head.data(), detail::kBmpHeaderProbeBytes);
    const std::size_t length = detail::BmpHeadersLength({head.data(), got}, headers.reason);
    // The rest is fetched only when the probe came back full; a short probe means the source has
    // already ended or failed.
    if (length > got && got == detail::kBmpHeaderProbeBytes) {
        got += source.read(head.data() + got, length - got);
    }
    if (headers.reason.empty()) {
        // Only the bytes really read are handed over, so headers cut short are judged as such.
        headers.reason = detail::CheckBmpHeaders({head.data(), got}, size, headers.layout);
    }
    if (!headers.reason.empty()) {
        // A failed read also leaves the headers short, and the source's error then replaces the
        // complaint about their content. The larger of the two lengths is used because either read
        // may be the one that fell short.
        if (got < std::max(length, detail::kBmpHeaderProbeBytes) && !source.error().empty()) {
            headers.reason = source.error();
        }
        return headers;
    }

    const BmpLayout& layout = headers.layout;
    std::array<std::uint8_t, detail::kBmpLargestPalette> palette{};
    // For example 256 entries of 4 bytes give 1024. The layout must keep this product within
    // kBmpLargestPalette, the size of the buffer.
    const std::size_t paletteBytes =
        static_cast<std::size_t>(layout.paletteEntries) * layout.paletteEntryBytes;
    if (source.read(palette.data(), paletteBytes) != paletteBytes) {
        std::string error = source.error();
        headers.reason = error.empty() ? "the file ends inside its palette" : error;
        return headers;
    }
    // Only one-byte pixels are looked up in a palette. For other sizes the palette bytes are read
    // merely to move past them, and the pixel bytes stay as stored.
    if (layout.bytesPerPixel == 1) {
        headers.tones =
            detail::TonesOfPalette({palette.data(), paletteBytes}, layout.paletteEntryBytes);
        headers.colour = detail::ColourEntriesOfPalette({palette.data(), paletteBytes},
                                                        layout.paletteEntryBytes);
    } else {
        headers.tones = detail::IdentityTones();
    }
    return headers;
}

// Reads and drops the bytes between the palette and the pixels.
template <typename Source>
bool SkipTo(Source& source, const BmpLayout& layout) {
    // The gap is read in pieces: 5000 bytes go as 4096 and then 904. The pixel offset must not lie
    // before the palette's end, since the unsigned difference would wrap round.
    std::array<std::uint8_t, 4096> dropped{};
    for (std::uint64_t left = layout.pixelOffset - layout.paletteEnd; left > 0;) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left, dropped.size()));
        if (source.read(dropped.data(), part) != part) return false;
        left -= part;
    }
    return true;
}

// Works in place, so it may run only once over a cell: a second pass would take the tone for a
// palette value.
void MapTones(std::span<std::uint8_t> cells, const ToneTable& tones) {
    for (std::uint8_t& cell : cells) cell = tones[cell];
}

template <typename Source>
std::string ReadRows(Source& source, const BmpLayout& layout, const ToneTable& tones,
                     GreyRaster& rows) {
    const auto rowBytes = static_cast<std::size_t>(rows.columns());
    const bool map = layout.bytesPerPixel == 1 && !detail::IsIdentity(tones);
    // The padding behind each row in the file: 10 one-byte pixels in a row length of 12 leave 2
    // bytes to drop.
    const std::size_t fill = static_cast<std::size_t>(layout.rowLength) - rowBytes;
    if (layout.topDown && fill == 0) {
        // The file's order is the raster's: one read.
        if (source.read(rows.data(), rows.cellCount()) != rows.cellCount())
            return ShortRead(source);
        if (map) MapTones(rows.cells(), tones);
        return {};
    }
    // Each entry points at the raster row where the next file row belongs, so one batched read can
    // put bottom-up rows straight into place without a later flip.
    std::array<std::uint8_t*, kRowsPerRead> batch{};
    const auto lines = static_cast<std::size_t>(layout.lines);
    for (std::size_t done = 0; done < lines;) {
        const std::size_t count = std::min(kRowsPerRead, lines - done);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t inFile = done + i;
            const std::size_t line = layout.topDown ? inFile : lines - 1 - inFile;
            batch[i] = rows.data() + line * rowBytes;
        }
        if (!source.readRows(batch.data(), count, rowBytes, fill)) return ShortRead(source);
        // While the rows are still in the cache.
        if (map) {
            for (std::size_t i = 0; i < count; ++i) MapTones({batch[i], rowBytes}, tones);
        }
        done += count;
    }
    return {};
}

template <typename Source>
std::string ReadRunLength(Source& source, std::uint64_t size, const BmpLayout& layout,
                          const ToneTable& tones, GreyRaster& rows) {
    // The pixels no run reaches keep the tone of value 0; the raster starts at 0.
    if (tones[0] != 0) std::fill(rows.cells().begin(), rows.cells().end(), tones[0]);
    std::uint64_t left = size - layout.pixelOffset;  // the data runs to the end of the file
    // Caps every request at what is left of the file and returns the count really read; a short
    // count is how the decoder learns that the data ended.
    const detail::ByteReader read = [&](std::uint8_t* buffer, std::size_t wanted) {
        const auto got =
            source.read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(wanted, left)));
        left -= got;
        return got;
    };
    detail::RunLengthOutcome outcome =
        detail::DecodeRunLength8(read, tones, layout.pixelOffset, rows);
    if (outcome.ok) return {};
    // To the decoder a failed read looks like the end of the data, so the source's own error goes
    // first.
    if (outcome.dataEnded && !source.error().empty()) return source.error();
    return std::move(outcome.reason);
}

// Empty when no pixel of `rows`, still palette values, uses an entry of colour; else the reason,
// which names the first such pixel from the top.
std::string FindColourPixel(const GreyRaster& rows, const detail::ColourEntries& colour) {
    // A colour entry that no pixel uses does not refuse the image. The line and column in the
    // reason count from 0.
    for (std::int32_t line = 0; line < rows.lines(); ++line) {
        const std::span<const std::uint8_t> row = rows.row(line);
        for (std::size_t column = 0; column < row.size(); ++column) {
            if (!colour.test(row[column])) continue;
            std::string text = "it is a colour image (the pixel at line ";
            AppendNumber(text, line);
            text.append(", column ");
            AppendNumber(text, static_cast<std::int64_t>(column));
            text.append(" uses palette entry ");
            AppendNumber(text, row[column]);
            text.append(", which is not grey); VESK reads grey images");
            return text;
        }
    }
    return {};
}

template <typename Source>
BmpReadResult ReadFrom(Source& source, std::uint64_t size, UsableMemory memory) {
    Headers headers = ReadHeaders(source, size);
    if (!headers.reason.empty()) return {std::nullopt, std::move(headers.reason)};
    const BmpLayout& layout = headers.layout;
    if (!SkipTo(source, layout)) return {std::nullopt, ShortRead(source)};
    // Run-length data can promise any number of pixels in a few bytes (one end-of-bitmap mark
    // ends any image), so the file's size bounds nothing: the memory does.
    if (std::string reason = CheckImageFitsInMemory(
            layout.lines, layout.width, static_cast<unsigned>(layout.bytesPerPixel), memory);
        !reason.empty()) {
        return {std::nullopt, std::move(reason)};
    }

    const auto rowBytes =
        static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.bytesPerPixel);
    // The raster counts bytes, not pixels: 100 pixels of 3 bytes make 300 columns. The product
    // must fit the 32-bit column count.
    auto rows = GreyRaster::allocate(static_cast<std::int32_t>(rowBytes), layout.lines);
    if (!rows) {
        return {std::nullopt, "there is not enough memory for its " + NumberText(layout.width) +
                                  " x " + NumberText(layout.lines) + " pixels"};
    }
    // With entries of colour in the palette, the values are kept until every pixel is known to
    // use a grey one, and then turned into tones.
    const bool colourEntries = headers.colour.any();
    // Identity tones leave the palette values readable for FindColourPixel. In run-length data,
    // pixels no run reaches then stay at 0 and count as using entry 0.
    const ToneTable& tones = colourEntries ? detail::IdentityTones() : headers.tones;
    std::string reason = layout.runLength ? ReadRunLength(source, size, layout, tones, *rows)
                                          : ReadRows(source, layout, tones, *rows);
    if (reason.empty() && colourEntries) {
        reason = FindColourPixel(*rows, headers.colour);
        // Must follow the search, because the tones overwrite the values it looks at.
        if (reason.empty()) MapTones(rows->cells(), headers.tones);
    }
    if (!reason.empty()) return {std::nullopt, std::move(reason)};
    BmpRows image;
    image.rows = std::move(*rows);
    image.width = layout.width;
    image.height = layout.lines;
    image.bytesPerPixel = layout.bytesPerPixel;
    return {std::move(image), {}};
}

std::string CannotRead(const std::filesystem::path& path, std::string_view why) {
    return FileProblem("cannot read", path, why);
}

BmpReadResult ReadFileWithin(const std::filesystem::path& path, UsableMemory memory) {
    detail::InputFile file;
    if (!file.open(path)) return {std::nullopt, CannotRead(path, file.problem())};
    // The size is needed up front: the header check uses it, and it bounds the run-length data.
    if (!file.isRegular()) return {std::nullopt, CannotRead(path, "it is not a regular file")};
    FileSource source(file);
    BmpReadResult result = ReadFrom(source, file.size(), memory);
    if (!result) result.reason = CannotRead(path, result.reason);
    return result;
}

}  // namespace

// Rounds a row up to a multiple of 4 bytes: 10 pixels of 1 byte give 12, 5 pixels of 3 bytes give
// 16. Zero or negative arguments give 0.
std::uint64_t BmpRowLength(std::int64_t width, int bytesPerPixel) {
    if (width <= 0 || bytesPerPixel <= 0) return 0;
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bytesPerPixel);
    return (bytes + 3) / 4 * 4;
}

// The stream is not measured: the caller's `size` stands for the file's length, counted from the
// stream's current position, where the headers must begin.
BmpReadResult ReadBmpStream(std::istream& in, std::uint64_t size, std::uint64_t memoryBytes) {
    StreamSource source(in);
    return ReadFrom(source, size, UsableMemory{memoryBytes, false});
}

BmpReadResult ReadBmpStream(std::istream& in, std::uint64_t size) {
    StreamSource source(in);
    return ReadFrom(source, size, MemoryTheProcessMayUse());
}

BmpReadResult ReadBmpFile(const std::filesystem::path& path, std::uint64_t memoryBytes) {
    return ReadFileWithin(path, UsableMemory{memoryBytes, false});
}

BmpReadResult ReadBmpFile(const std::filesystem::path& path) {
    return ReadFileWithin(path, MemoryTheProcessMayUse());
}

// Stops behind the palette and reads no pixel. `colourEntries` therefore says only that the
// palette holds colour; ReadBmpFile may still accept the image if no pixel uses it.
BmpInfoResult ReadBmpInfo(const std::filesystem::path& path) {
    detail::InputFile file;
    if (!file.open(path)) return {std::nullopt, CannotRead(path, file.problem())};
    if (!file.isRegular()) return {std::nullopt, CannotRead(path, "it is not a regular file")};
    FileSource source(file);
    Headers headers = ReadHeaders(source, file.size());
    if (!headers.reason.empty()) return {std::nullopt, CannotRead(path, headers.reason)};
    const BmpLayout& layout = headers.layout;
    BmpInfo info;
    info.width = layout.width;
    info.height = layout.lines;
    info.bytesPerPixel = layout.bytesPerPixel;
    info.topDown = layout.topDown;
    info.runLength = layout.runLength;
    info.pixelOffset = layout.pixelOffset;
    info.tones = headers.tones;
    info.colourEntries = headers.colour.any();
    return {info, {}};
}

std::optional<BmpHead8> BmpFileHead8(std::int32_t columns, std::int32_t lines) {
    if (columns < 0 || lines < 0) return std::nullopt;
    const std::uint64_t rowLength = BmpRowLength(columns, 1);
    const std::uint64_t imageBytes = rowLength * static_cast<std::uint64_t>(lines);
    // The whole file's length must fit a 32-bit field, which leaves 4294966217 bytes for the rows:
    // 65536 x 65535 pixels pass, 65536 x 65536 do not. The 64-bit product cannot overflow for
    // 32-bit sizes.
    if (imageBytes > std::numeric_limits<std::uint32_t>::max() - kPixelOffset8) return std::nullopt;

    BmpHead8 head{};
    Put16(head.data() + 0, kFileType);
    Put32(head.data() + 2, static_cast<std::uint32_t>(kPixelOffset8 + imageBytes));
    Put32(head.data() + 10, kPixelOffset8);
    Put32(head.data() + 14, 40);
    Put32(head.data() + 18, static_cast<std::uint32_t>(columns));
    // A positive height declares the rows bottom-up, the order in which WriteBmp sends them.
    Put32(head.data() + 22, static_cast<std::uint32_t>(lines));
    Put16(head.data() + 26, 1);
    Put16(head.data() + 28, 8);
    Put32(head.data() + 30, 0);
    Put32(head.data() + 34, static_cast<std::uint32_t>(imageBytes));
    Put32(head.data() + 38, kPixelsPerMetre);
    Put32(head.data() + 42, kPixelsPerMetre);
    for (std::size_t i = 0; i < 256; ++i) {
        std::uint8_t* entry = head.data() + kHeaderBytes + 4 * i;
        // Entry i is the grey i, so the pixel bytes are the tones themselves; entry 128, for
        // instance, starts at 54 + 512 = 566.
        entry[0] = entry[1] = entry[2] = static_cast<std::uint8_t>(i);
        entry[3] = 0;
    }
    return head;
}

WriteOutcome WriteBmp(const std::filesystem::path& path, const GreyRaster* raster,
                      std::int32_t columns, std::int32_t lines) {
    // Tested before the head is made, since BmpFileHead8 returns nothing for negative sizes too
    // and the message below would wrongly blame the 4 GB limit.
    if (columns < 0 || lines < 0) {
        return {false, "cannot write " + path.string() + ": the image size " +
                           texts::SizeText(lines, columns) + " is negative"};
    }
    const std::uint64_t rowLength = BmpRowLength(columns, 1);
    const std::optional<BmpHead8> made = BmpFileHead8(columns, lines);
    if (!made) {
        return {false, "cannot write " + path.string() + ": an image of " +
                           texts::SizeText(lines, columns) +
                           " is too large for a bitmap file (the format ends at 4 GB)"};
    }
    const BmpHead8& head = *made;

    // Returning false reports a failed write to WriteFileSafely, and no further row is attempted.
    auto write = [&](std::FILE* file) {
        if (!WriteAll(file, head.data(), head.size())) return false;
        // Bottom-up: the last line first. The pixels the raster lacks, then the fill bytes, go
        // out as zeros.
        for (std::int32_t line = lines - 1; line >= 0; --line) {
            if (!WritePaddedRow(file, raster, line, columns, rowLength)) return false;
        }
        return true;
    };
    return WriteFileSafely(path, write);
}

// Reduces the outcome to 0 for written and -1 for not written; the reason is dropped, so callers
// who need it use WriteBmp.
int WriteBmpFile(const std::filesystem::path& path, const GreyRaster* raster, std::int32_t columns,
                 std::int32_t lines) {
    return WriteBmp(path, raster, columns, lines) ? 0 : -1;
}

}  // namespace vesk
