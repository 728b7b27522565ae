/*
 * Reads 8-bit and 24-bit bitmaps into a raster of bytes, top line first, and writes 8-bit grey
 * ones. The stream and file readers each wrap their input in a source and share ReadFrom, which
 * takes the header, the palette and the rows strictly in file order, since a source cannot seek.
 * CheckHeader runs before any pixel memory is asked for, and the Layout it fills decides the
 * raster's size and the order of the rows. ReadBmpInfo stops after that check. Failures come back
 * as a reason in the result.
 */
#include "core/imaging/Bmp.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <string_view>

#include "core/common/TextBuilding.h"
#include "core/common/Texts.h"
#include "core/imaging/InputFile.h"
#include "core/imaging/PaddedRows.h"

namespace vesk {

namespace {

// The low byte comes first in the file: 66 + 77 x 256 = 19778, the letters B and M.
constexpr std::uint16_t kFileType = 19778;  // "BM"
constexpr std::size_t kHeaderBytes = 54;
constexpr std::size_t kPaletteBytes = 1024;
constexpr std::uint32_t kPixelOffset8 = kHeaderBytes + kPaletteBytes;  // 1078
constexpr std::uint32_t kPixelOffset24 = kHeaderBytes;
constexpr std::uint32_t kPixelsPerMetre = 10000;
// Rows handed to one read call: the most that one readv takes is 1024 buffers, a row and its
// fill bytes being two.
constexpr std::size_t kRowsPerRead = 512;

// Putting the value together from single bytes works at any alignment and on a host of either byte
// order.
std::uint16_t Get16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}
std::uint32_t Get32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}
std::int32_t GetSigned32(const std::uint8_t* bytes) {
    return static_cast<std::int32_t>(Get32(bytes));  // two's complement, as C++20 defines it
}
void Put16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}
void Put32(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The shape of the pixel data, from a header that passed every check.
struct Layout {
    std::int32_t width = 0;
    // Always positive once the header has passed: the sign of the file's height is kept in
    // topDown.
    std::int32_t lines = 0;
    bool topDown = false;
    int bytesPerPixel = 1;
    // Bytes of a row as stored, fill included; a row of the raster has only width x bytesPerPixel.
    std::uint64_t rowLength = 0;
};

// Checks the headers (`got` bytes of them were read), and that a file of `size` bytes holds every
// row they promise. Empty when the file can be read, else the reason.
std::string CheckHeader(const std::uint8_t* header, std::size_t got, std::uint64_t size,
                        Layout& layout) {
    // The length is tested before the fields are used, so a file of 20 bytes that begins with the
    // right mark is called too short, and one of a single byte is not a bitmap at all.
    if (got < 2 || Get16(header) != kFileType) return "not a bitmap file";
    if (got < kHeaderBytes) return "the file is too short to hold a bitmap header";

    const std::uint32_t offset = Get32(header + 10);
    const std::int32_t width = GetSigned32(header + 18);
    const std::int32_t height = GetSigned32(header + 22);
    const std::uint16_t bits = Get16(header + 28);
    const std::uint32_t compression = Get32(header + 30);

    if (bits != 8 && bits != 24) {
        return "only 8-bit and 24-bit bitmaps are read; this one has " + NumberText(bits) +
               " bits per pixel";
    }
    const std::uint32_t expectedOffset = bits == 8 ? kPixelOffset8 : kPixelOffset24;
    // ReadFrom goes straight from the header, or the palette, to the pixels. A file whose pixels
    // start elsewhere would be read from the wrong byte, so the offset must be exactly 1078 or 54.
    if (offset != expectedOffset) {
        return std::string(bits == 8 ? "the pixels of an 8-bit" : "the pixels of a 24-bit") +
               " bitmap must start at byte " +
               NumberText(expectedOffset) + "; this file's start at byte " + NumberText(offset);
    }
    if (compression == 1) return "compressed bitmaps are not read";
    if (width <= 0) return "the bitmap's width is " + NumberText(width) + "; it must be at least 1";
    if (height == 0) return "the bitmap has no lines (its height is 0)";
    // The magnitude of the smallest 32-bit number is no 32-bit number.
    if (height == std::numeric_limits<std::int32_t>::min()) {
        return "the bitmap's height " + NumberText(height) + " is out of range";
    }

    // The layout is filled before the last checks, so it counts only when the reason returned is
    // empty.
    layout.width = width;
    // The negation cannot overflow, as the smallest 32-bit height has been refused above.
    layout.lines = height < 0 ? -height : height;
    layout.topDown = height < 0;
    layout.bytesPerPixel = bits / 8;
    layout.rowLength = BmpRowLength(width, layout.bytesPerPixel);

    if (size < expectedOffset) {
        return bits == 8 ? "the file ends inside its palette" : "the file ends inside its header";
    }
    // Fits in 64 bits: at most 1078 + (2^31 - 1) x (3 x (2^31 - 1) + 3), about 1.4 x 10^19.
    const std::uint64_t promised =
        expectedOffset + static_cast<std::uint64_t>(layout.lines) * layout.rowLength;
    // An 8-bit image 5 pixels wide with 3 lines promises 1078 + 3 x 8 = 1102 bytes; a longer file
    // passes. The check also keeps the raster allocated later from being larger than the size
    // given, whatever the header claims.
    if (size < promised) {
        // Built in one block: this is the refusal of a hostile header, which should cost next to
        // nothing.
        std::string reason;
        reason.reserve(120);
        reason.append("the file is shorter than its header says: it holds ")
            .append(NumberText(static_cast<std::int64_t>(size)))
            .append(" bytes, its header promises ")
            .append(NumberText(static_cast<std::int64_t>(promised)));
        return reason;
    }
    // The raster counts its columns in bytes as a signed 32-bit number. At 3 bytes a pixel the
    // widest row that fits is 715827882 pixels, or 2147483646 bytes.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(layout.bytesPerPixel) >
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return "the bitmap is too wide to be read (" + NumberText(width) + " pixels of " +
               NumberText(layout.bytesPerPixel) + " bytes)";
    }
    return {};
}

// The two sources the reader takes bytes from. read() gives the count read (short only at the
// end or on an error); readRows() fills whole rows and skips their fill bytes; error() says why a
// read came up short when it was not the end.
class StreamSource {
public:
    explicit StreamSource(std::istream& in) : in_(in) {}
    std::size_t read(void* buffer, std::size_t size) {
        in_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(in_.gcount());
    }
    bool readRows(std::uint8_t* const* rows, std::size_t count, std::size_t rowBytes,
                  std::size_t fill) {
        std::array<std::uint8_t, 4> skipped{};
        for (std::size_t i = 0; i < count; ++i) {
            // A short row or short fill bytes end the batch at once; rows already filled stay
            // written, and the caller drops the whole raster.
            if (read(rows[i], rowBytes) != rowBytes) return false;
            if (fill > 0 && read(skipped.data(), fill) != fill) return false;
        }
        return true;
    }
    // Only a broken stream counts as an error; one that merely ended gives an empty text, and
    // ShortRead then words the reason. A stream carries no error number of its own, so the general
    // input/output one is used.
    [[nodiscard]] std::string error() const { return in_.bad() ? detail::ErrorText(EIO) : ""; }

private:
    std::istream& in_;
};

// Reads from an InputFile that it borrows, which must outlive it, and remembers a failed read so
// that error() can tell it from the end of the file.
class FileSource {
public:
    explicit FileSource(detail::InputFile& file) : file_(file) {}
    std::size_t read(void* buffer, std::size_t size) {
        const std::int64_t got = file_.read(buffer, size);
        if (got < 0) failed_ = true;
        // A failure is given as 0 bytes, which the callers see as a short read before they ask
        // error() for the cause.
        return got < 0 ? 0 : static_cast<std::size_t>(got);
    }
    // One system call for many rows, straight into the raster.
    bool readRows(std::uint8_t* const* rows, std::size_t count, std::size_t rowBytes,
                  std::size_t fill) {
        // Room for two parts a row, the pixels and the fill bytes, so count must not exceed
        // kRowsPerRead.
        std::array<iovec, 2 * kRowsPerRead> parts{};
        std::array<std::uint8_t, 4 * kRowsPerRead> skipped{};
        std::size_t used = 0;
        for (std::size_t i = 0; i < count; ++i) {
            parts[used++] = {rows[i], rowBytes};
            // With rows of 5 bytes and a fill of 3, each row adds a part of 5 bytes into the
            // raster and one of 3 into the scratch bytes. Without a fill the second part is left
            // out.
            if (fill > 0) parts[used++] = {skipped.data() + 4 * i, fill};
        }
        const std::size_t wanted = count * (rowBytes + fill);
        const std::int64_t got = file_.readInto(std::span<iovec>(parts.data(), used));
        if (got < 0) failed_ = true;
        return got >= 0 && static_cast<std::size_t>(got) == wanted;
    }
    [[nodiscard]] std::string error() const { return failed_ ? file_.problem() : ""; }

private:
    detail::InputFile& file_;
    bool failed_ = false;
};

// CheckHeader has already found the stated size large enough, so a short read without an error
// means that fewer bytes arrived than that size said.
template <typename Source>
std::string ShortRead(const Source& source) {
    std::string error = source.error();
    return error.empty() ? "the file is shorter than its header says" : error;
}

template <typename Source>
BmpReadResult ReadFrom(Source& source, std::uint64_t size) {
    std::array<std::uint8_t, kHeaderBytes> header{};
    const std::size_t got = source.read(header.data(), header.size());
    Layout layout;
    if (std::string reason = CheckHeader(header.data(), got, size, layout); !reason.empty()) {
        // A read error inside the header looks like a file that is too short, so the source's own
        // error replaces that reason.
        if (got < kHeaderBytes && !source.error().empty()) reason = source.error();
        return {std::nullopt, std::move(reason)};
    }
    if (layout.bytesPerPixel == 1) {
        // Present in full, not used: the pixels are the grey tones themselves.
        std::array<std::uint8_t, kPaletteBytes> palette{};
        // Reading the palette also moves the source on to byte 1078, where the pixels begin.
        if (source.read(palette.data(), palette.size()) != palette.size()) {
            std::string error = source.error();
            return {std::nullopt, error.empty() ? "the file ends inside its palette" : error};
        }
    }

    const auto rowBytes = static_cast<std::size_t>(layout.width) *
                          static_cast<std::size_t>(layout.bytesPerPixel);
    // A column is a byte here, not a pixel: 5 pixels of 3 bytes make 15 columns. CheckHeader has
    // made sure that the count fits the cast.
    auto rows = GreyRaster::allocate(static_cast<std::int32_t>(rowBytes), layout.lines);
    if (!rows) {
        return {std::nullopt, "there is not enough memory for its " + NumberText(layout.width) +
                                  " x " + NumberText(layout.lines) + " pixels"};
    }
    // From 0 to 3 bytes: a row of 15 is stored as 16 and leaves 1.
    const std::size_t fill = static_cast<std::size_t>(layout.rowLength) - rowBytes;
    if (layout.topDown && fill == 0) {
        // The file's order is the raster's: one read.
        if (source.read(rows->data(), rows->cellCount()) != rows->cellCount()) {
            return {std::nullopt, ShortRead(source)};
        }
    } else {
        std::array<std::uint8_t*, kRowsPerRead> batch{};
        const auto lines = static_cast<std::size_t>(layout.lines);
        for (std::size_t done = 0; done < lines;) {
            const std::size_t count = std::min(kRowsPerRead, lines - done);
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t inFile = done + i;
                const std::size_t line = layout.topDown ? inFile : lines - 1 - inFile;
                batch[i] = rows->data() + line * rowBytes;
            }
            if (!source.readRows(batch.data(), count, rowBytes, fill)) {
                return {std::nullopt, ShortRead(source)};
            }
            done += count;
        }
    }
    BmpRows image;
    image.rows = std::move(*rows);
    // Kept beside the raster because its columns count bytes and would give three times the width
    // for a 24-bit image.
    image.width = layout.width;
    image.height = layout.lines;
    image.bytesPerPixel = layout.bytesPerPixel;
    return {std::move(image), {}};
}

std::string CannotRead(const std::filesystem::path& path, std::string_view why) {
    return FileProblem("cannot read", path, why);
}

}  // namespace

// Rounds a row up to a multiple of 4 bytes: 15 gives 18 / 4 = 4, times 4 = 16, and 16 stays 16. A
// width or pixel size of 0 or below gives 0.
std::uint64_t BmpRowLength(std::int64_t width, int bytesPerPixel) {
    if (width <= 0 || bytesPerPixel <= 0) return 0;
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bytesPerPixel);
    return (bytes + 3) / 4 * 4;
}

// The stream must stand at the first byte of the bitmap. Its length is not measured: the check
// against the header's promise relies on the size passed in.
BmpReadResult ReadBmpStream(std::istream& in, std::uint64_t size) {
    StreamSource source(in);
    return ReadFrom(source, size);
}

BmpReadResult ReadBmpFile(const std::filesystem::path& path) {
    detail::InputFile file;
    if (!file.open(path)) return {std::nullopt, CannotRead(path, file.problem())};
    // The header check needs the file's length beforehand, which a pipe or a device does not give.
    if (!file.isRegular()) return {std::nullopt, CannotRead(path, "it is not a regular file")};
    FileSource source(file);
    BmpReadResult result = ReadFrom(source, file.size());
    // ReadFrom knows no path, as a stream has none, so the path is added here, once.
    if (!result) result.reason = CannotRead(path, result.reason);
    return result;
}

// Applies the same header check as ReadBmpFile but reads neither palette nor pixels, so a file
// described here can still fail to load for want of memory or on a read error.
BmpInfoResult ReadBmpInfo(const std::filesystem::path& path) {
    detail::InputFile file;
    if (!file.open(path)) return {std::nullopt, CannotRead(path, file.problem())};
    if (!file.isRegular()) return {std::nullopt, CannotRead(path, "it is not a regular file")};
    std::array<std::uint8_t, kHeaderBytes> header{};
    const std::int64_t got = file.read(header.data(), header.size());
    // Tested before the cast below, which would turn a negative count into a huge one.
    if (got < 0) return {std::nullopt, CannotRead(path, file.problem())};
    Layout layout;
    if (std::string reason =
            CheckHeader(header.data(), static_cast<std::size_t>(got), file.size(), layout);
        !reason.empty()) {
        return {std::nullopt, CannotRead(path, reason)};
    }
    return {BmpInfo{layout.width, layout.lines, layout.bytesPerPixel, layout.topDown}, {}};
}

WriteOutcome WriteBmp(const std::filesystem::path& path, const GreyRaster* raster,
                      std::int32_t columns, std::int32_t lines) {
    // Comes before the casts to unsigned types, where a negative size would pass for a very large
    // one.
    if (columns < 0 || lines < 0) {
        return {false, "cannot write " + path.string() + ": the image size " +
                           texts::SizeText(lines, columns) + " is negative"};
    }
    const std::uint64_t rowLength = BmpRowLength(columns, 1);
    const std::uint64_t imageBytes = rowLength * static_cast<std::uint64_t>(lines);
    // The file's length goes into a 32-bit field, so head and pixels together must fit: 65536 x
    // 65536 pixels are 4294967296 bytes and are refused.
    if (imageBytes > std::numeric_limits<std::uint32_t>::max() - kPixelOffset8) {
        return {false, "cannot write " + path.string() + ": an image of " +
                           texts::SizeText(lines, columns) +
                           " is too large for a bitmap file (the format ends at 4 GB)"};
    }

    // Starts as zeros, so the fields not set below, such as the reserved ones and the count of
    // colours used, are 0; at 8 bits that count stands for all 256 entries.
    std::array<std::uint8_t, kPixelOffset8> head{};
    Put16(head.data() + 0, kFileType);
    Put32(head.data() + 2, static_cast<std::uint32_t>(kPixelOffset8 + imageBytes));
    Put32(head.data() + 10, kPixelOffset8);
    Put32(head.data() + 14, 40);
    Put32(head.data() + 18, static_cast<std::uint32_t>(columns));
    // A positive height declares the rows bottom-up, so it must agree with the order of the loop
    // that writes them.
    Put32(head.data() + 22, static_cast<std::uint32_t>(lines));
    Put16(head.data() + 26, 1);
    Put16(head.data() + 28, 8);
    Put32(head.data() + 30, 0);
    Put32(head.data() + 34, static_cast<std::uint32_t>(imageBytes));
    Put32(head.data() + 38, kPixelsPerMetre);
    Put32(head.data() + 42, kPixelsPerMetre);
    for (std::size_t i = 0; i < 256; ++i) {
        std::uint8_t* entry = head.data() + kHeaderBytes + 4 * i;
        // Entry i is the grey of tone i, so a stored byte is the tone itself and ReadFrom may pass
        // over the palette.
        entry[0] = entry[1] = entry[2] = static_cast<std::uint8_t>(i);
        entry[3] = 0;
    }

    auto write = [&](std::FILE* file) {
        if (!WriteAll(file, head.data(), head.size())) return false;
        // Bottom-up: the last line first. The pixels the raster lacks, then the fill bytes, go
        // out as zeros.
        for (std::int32_t line = lines - 1; line >= 0; --line) {
            // With 0 lines this is not reached and the file is the 1078 bytes of the head alone.
            if (!WritePaddedRow(file, raster, line, columns, rowLength)) return false;
        }
        return true;
    };
    return WriteFileSafely(path, write);
}

// Reduces the outcome to 0 or -1; the reason for a failure is dropped, so a caller that has to
// show it needs WriteBmp.
int WriteBmpFile(const std::filesystem::path& path, const GreyRaster* raster, std::int32_t columns,
                 std::int32_t lines) {
    return WriteBmp(path, raster, columns, lines) ? 0 : -1;
}

}  // namespace vesk
