/*
 * Reads plain (P2) and binary (P5) PGM images from files or streams into rasters, and writes
 * binary ones. A read runs on one Scanner, which buffers the source and counts the bytes taken:
 * ReadHeader parses and checks the header, ReadFrom checks the memory and allocates, then a pixel
 * reader goes on where the header ended, so this order must hold. A maximum up to 255 is scaled to
 * tones from 0 to 255; a larger one needs acceptsDeep and keeps its values. The reading steps
 * return a reason text, empty on success.
 */
#include "core/formats/Pgm.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "core/common/TextBuilding.h"
#include "core/common/Texts.h"
#include "core/files/ByteSource.h"
#include "core/files/InputFile.h"
#include "core/files/MemoryBudget.h"
#include "core/files/PaddedRows.h"
#include "core/formats/SampleOrder.h"

namespace vesk {

namespace {

using detail::FileSource;
using detail::StreamSource;

// Width and height end up in std::int32_t fields, so the header checks refuse anything larger
// before the casts. The same limit keeps their product from overflowing 64 bits.
constexpr std::int64_t kLargestCount = std::numeric_limits<std::int32_t>::max();
// Digits beyond these make a number out of range, however many more follow.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;

bool IsSpace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The file's bytes, a block at a time, never past the size the reader was given.
template <typename Source>
class Scanner {
public:
    // Reads nothing yet. The source is held by reference and must outlive the scanner.
    Scanner(Source& source, std::uint64_t size) : source_(source), left_(size) {}

    // Shows the next byte without taking it, refilling the block once it is used up. False means
    // the end or a failed read, which error() tells apart; c then keeps its old value.
    bool peek(std::uint8_t& c) {
        if (at_ == end_ && !fill()) return false;
        c = block_[at_];
        return true;
    }
    // Needs a peek that returned true just before it: only that ensures at_ still stands before
    // end_.
    void skip() {
        ++at_;
        ++taken_;
    }
    // Bytes taken so far: the position in the file.
    [[nodiscard]] std::uint64_t taken() const { return taken_; }

    // White space and comments; true when there was any.
    bool skipSpace() {
        // Comparing positions counts blanks and comments alike, so a comment right after a number
        // separates it from the next one.
        const std::uint64_t start = taken_;
        std::uint8_t c = 0;
        // The line end that closes a comment is left by the inner loop and taken as white space on
        // the next turn.
        while (peek(c)) {
            if (IsSpace(c)) {
                skip();
            } else if (c == '#') {
                while (peek(c) && c != '\n' && c != '\r') skip();
            } else {
                break;
            }
        }
        return taken_ != start;
    }

    // A decimal number at the position: false when no digit stands there. Saturates far beyond
    // every range the format has.
    bool number(std::uint64_t& value) {
        std::uint8_t c = 0;
        value = 0;
        bool any = false;
        while (peek(c) && IsDigit(c)) {
            // The test comes before the multiplication, so value stays below 10 x 2^40 and cannot
            // wrap. Further digits are still taken, which leaves the scanner behind the whole
            // number and not in the middle of it.
            if (value < kSaturated) value = value * 10 + (c - '0');
            any = true;
            skip();
        }
        return any;
    }

    // `count` bytes into `out`: those already in the block, then straight from the source.
    std::size_t readInto(std::uint8_t* out, std::size_t count) {
        // Parsing the header reads ahead, so the first pixels usually wait in the block. With a
        // 15-byte header and a full block of 16384 bytes, 16369 pixel bytes come from here; an
        // image of 20000 bytes then takes the other 3631 from the source.
        const std::size_t buffered = std::min(count, end_ - at_);
        std::copy_n(block_.data() + at_, buffered, out);
        at_ += buffered;
        std::size_t got = buffered;
        if (got < count) {
            const auto wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(count - got, left_));
            // The block is used up by now, so reading around it keeps the bytes in order. The read
            // may come back short; callers must compare the returned count with the one they asked
            // for.
            const std::size_t direct = source_.read(out + got, wanted);
            left_ -= direct;
            got += direct;
        }
        taken_ += got;
        return got;
    }

    [[nodiscard]] std::string error() const { return source_.error(); }

private:
    // Overwrites the block from its start, so it may run only once every byte in it was taken.
    bool fill() {
        if (left_ == 0) return false;
        at_ = 0;
        end_ = source_.read(
            block_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), left_)));
        // An empty read ends the source for good: with left_ at 0, later calls return false
        // without reading again.
        left_ = end_ == 0 ? 0 : left_ - end_;
        return end_ > 0;
    }

    Source& source_;
    std::uint64_t left_;  // bytes of the file not yet read from the source
    std::array<std::uint8_t, 16 * 1024> block_{};
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    // Counts what callers took, not what the source delivered, which can be most of a block
    // further on.
    std::uint64_t taken_ = 0;
};

struct Header {
    PgmInfo info;
    std::uint64_t dataStart = 0;  // the first byte of the pixels
};

// Expects that the first byte was already found to be 'P'; the second then tells which related
// format the file has, so that the message can name it.
std::string MagicRefusal(std::uint8_t second) {
    switch (second) {
    case '1':
    case '4':
        return "this is a black-and-white PBM file; only grey PGM files are read";
    case '3':
    case '6':
        return "this is a colour PPM file; only grey PGM files are read";
    case '7':
        return "this is a PAM file; only PGM files (P2 and P5) are read";
    default:
        return "not a PGM file";
    }
}

// One of the header's three numbers: white space (or a comment) before it, then its digits.
template <typename Source>
std::string HeaderNumber(Scanner<Source>& scanner, const char* name, std::uint64_t& value) {
    const bool separated = scanner.skipSpace();
    std::uint8_t c = 0;
    // The end is tested before the separator, so a header that is cut off is reported as such and
    // not as a malformed number. In "P5x" no white space is taken, so separated is false and the
    // width is refused.
    if (!scanner.peek(c)) {
        return scanner.error().empty()
                   ? "the PGM header ends before its width, height and maximum value"
                   : scanner.error();
    }
    if (!separated || !scanner.number(value)) {
        return std::string("the PGM header's ") + name + " is not a whole number";
    }
    return {};
}

// Leaves the scanner where the pixel readers start: behind the one white-space character for P5,
// directly behind the maximum value for P2. The header's numbers may be used only when the
// returned text is empty.
template <typename Source>
std::string ReadHeader(Scanner<Source>& scanner, std::uint64_t size, bool acceptsDeep,
                       Header& header) {
    std::array<std::uint8_t, 2> magic{};
    for (std::uint8_t& byte : magic) {
        if (!scanner.peek(byte)) {
            return scanner.error().empty() ? "not a PGM file" : scanner.error();
        }
        scanner.skip();
    }
    if (magic[0] != 'P' || (magic[1] != '2' && magic[1] != '5')) {
        return magic[0] == 'P' ? MagicRefusal(magic[1]) : "not a PGM file";
    }
    header.info.plain = magic[1] == '2';

    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t maxValue = 0;
    if (std::string reason = HeaderNumber(scanner, "width", width); !reason.empty()) return reason;
    if (width == 0) return "the PGM image's width is 0; it must be at least 1";
    if (width > kLargestCount) return "the PGM image's width is out of range (at most 2147483647)";
    if (std::string reason = HeaderNumber(scanner, "height", height); !reason.empty())
        return reason;
    if (height == 0) return "the PGM image has no lines (its height is 0)";
    if (height > kLargestCount)
        return "the PGM image's height is out of range (at most 2147483647)";
    if (std::string reason = HeaderNumber(scanner, "maximum value", maxValue); !reason.empty())
        return reason;
    if (maxValue == 0) return "the PGM file's maximum value is 0; it must be at least 1";
    if (maxValue > 65535) {
        return "the PGM file's maximum value is out of range (at most 65535)";
    }
    // Callers that did not ask for deep images rely on this refusal: past it, a maximum above 255
    // leads ReadFrom to fill a deep raster instead of a grey one.
    if (maxValue > 255 && !acceptsDeep) {
        return "the PGM file has more than 8 bits per pixel (its maximum value is " +
               NumberText(static_cast<std::int64_t>(maxValue)) + "); only 8-bit PGM files are read";
    }
    // The range checks above make these three casts lossless.
    header.info.width = static_cast<std::int32_t>(width);
    header.info.height = static_cast<std::int32_t>(height);
    header.info.maxValue = static_cast<std::int32_t>(maxValue);

    // Both factors are below 2^31, so even the doubled count used below stays under 2^63.
    const std::uint64_t pixels = width * height;  // below 2^62
    std::uint64_t promised = 0;
    if (header.info.plain) {
        // Each value takes at least a digit and the white space before it.
        header.dataStart = scanner.taken();
        promised = header.dataStart + 2 * pixels;
    } else {
        // Exactly one white-space character between the maximum value and the pixels.
        std::uint8_t c = 0;
        // skipSpace would be wrong here: a first pixel of 10 or 32 looks like white space and
        // would be swallowed. Input that ends here is not refused at once, since at least one
        // pixel is still due and either the size check or the pixel reader reports the lack.
        if (scanner.peek(c)) {
            if (!IsSpace(c)) return "the PGM file's maximum value is not followed by white space";
            scanner.skip();
        }
        header.dataStart = scanner.taken();
        // Two bytes a sample above 255, the most significant first.
        promised = header.dataStart + pixels * (maxValue > 255 ? 2 : 1);
    }
    // This runs before any raster is allocated, so a tiny file that claims huge dimensions costs
    // no memory. A 3 x 2 binary image with the 11-byte header "P5 3 2 255" needs 11 + 6 = 17
    // bytes; the same as text needs 10 + 12 = 22. Bytes beyond the promised size are accepted.
    if (size < promised) {
        std::string text;
        text.reserve(120);
        text.append("the file is shorter than its header says: it holds ")
            .append(NumberText(static_cast<std::int64_t>(size)))
            .append(header.info.plain ? " bytes, its pixel values as text need at least "
                                      : " bytes, its header promises ")
            .append(NumberText(static_cast<std::int64_t>(promised)));
        return text;
    }
    return {};
}

// The tone of each value up to the maximum: v x 255 / max rounded to nearest, a half to the even
// tone (as viewers round it).
std::array<std::uint8_t, 256> ScaleTable(std::uint32_t maxValue) {
    // The maximum must lie between 1 and 255: 0 would divide by zero and more would run past the
    // table. Entries above the maximum stay 0.
    std::array<std::uint8_t, 256> tones{};
    for (std::uint32_t v = 0; v <= maxValue; ++v) {
        const std::uint32_t whole = v * 255 / maxValue;
        const std::uint32_t twiceRest = 2 * (v * 255 % maxValue);
        // Comparing twice the remainder with the maximum finds the half without fractions. With
        // maximum 6, value 1 gives 42 rest 3, a tie, and stays at the even 42; value 3 gives 127
        // rest 3, also a tie, and goes up to 128.
        const bool up = twiceRest > maxValue || (twiceRest == maxValue && whole % 2 == 1);
        tones[v] = static_cast<std::uint8_t>(whole + (up ? 1 : 0));
    }
    return tones;
}

std::string AboveMaximum(std::uint64_t value, std::int32_t maxValue) {
    // A number of many digits is not worth repeating.
    const std::string which =
        value < kSaturated
            ? "a pixel value of " + NumberText(static_cast<std::int64_t>(value)) + ","
            : std::string("a pixel value");
    return "the PGM file holds " + which + " above its maximum value " + NumberText(maxValue);
}

// Reads the stored bytes straight into the raster and scales them in place, so no second buffer is
// needed.
template <typename Source>
std::string ReadBinaryPixels(Scanner<Source>& scanner, const PgmInfo& info, GreyRaster& image) {
    if (scanner.readInto(image.data(), image.cellCount()) != image.cellCount()) {
        const std::string error = scanner.error();
        return error.empty() ? "the file is shorter than its header says" : error;
    }
    // At 255 the tones equal the values and no byte can exceed the maximum, so both the scaling
    // and the check can be left out.
    if (info.maxValue == 255) return {};
    const auto tones = ScaleTable(static_cast<std::uint32_t>(info.maxValue));
    const auto maxValue = static_cast<std::uint8_t>(info.maxValue);
    std::uint8_t highest = 0;
    for (std::uint8_t& cell : image.cells()) {
        // The stored value must be noted before its tone replaces it. A byte above the maximum
        // still finds an entry in the table, and the test after the loop refuses the image.
        highest = std::max(highest, cell);
        cell = tones[cell];
    }
    if (highest > maxValue) return AboveMaximum(highest, info.maxValue);
    return {};
}

// The plain file's `count` values, each given to `store` with its index once checked against the
// maximum.
template <typename Source, typename Store>
std::string ReadPlainValues(Scanner<Source>& scanner, std::size_t count, std::int32_t maxValue,
                            Store store) {
    for (std::size_t i = 0; i < count; ++i) {
        // For the first value this takes the white space after the maximum value, which ReadHeader
        // leaves in place for plain files.
        const bool separated = scanner.skipSpace();
        std::uint8_t c = 0;
        if (!scanner.peek(c)) {
            // A failed read also makes peek return false, so the source's own error goes before
            // the message about missing values.
            if (!scanner.error().empty()) return scanner.error();
            return "the PGM file ends after " + NumberText(static_cast<std::int64_t>(i)) +
                   " of its " + NumberText(static_cast<std::int64_t>(count)) + " pixel values";
        }
        std::uint64_t value = 0;
        // A number that runs into other characters, as in "12a", is stored as 12; the next turn
        // then finds no separator and refuses the file.
        if (!separated || !scanner.number(value)) {
            return "the PGM file holds something other than a number among its pixel values (after " +
                   NumberText(static_cast<std::int64_t>(i)) + " of them)";
        }
        // This has to come before store: one caller uses the value as an index into a table of 256
        // tones, the other narrows it to 16 bits.
        if (value > static_cast<std::uint64_t>(maxValue)) return AboveMaximum(value, maxValue);
        store(i, value);
    }
    return {};
}

template <typename Source>
std::string ReadPlainPixels(Scanner<Source>& scanner, const PgmInfo& info, GreyRaster& image) {
    // The table is also used at maximum 255, where it maps each value to itself.
    const auto tones = ScaleTable(static_cast<std::uint32_t>(info.maxValue));
    std::uint8_t* out = image.data();
    return ReadPlainValues(scanner, image.cellCount(), info.maxValue,
                           [&](std::size_t i, std::uint64_t value) { out[i] = tones[value]; });
}

// Samples above 255 are kept as stored: the stretch needs no scaling.
template <typename Source>
std::string ReadDeepPixels(Scanner<Source>& scanner, const PgmInfo& info, DeepRaster& image) {
    // Values as text are numbers already and need no change of byte order, unlike the binary
    // samples below.
    if (info.plain) {
        std::uint16_t* out = image.data();
        return ReadPlainValues(scanner, image.cellCount(), info.maxValue,
                               [&](std::size_t i, std::uint64_t value) {
                                   out[i] = static_cast<std::uint16_t>(value);
                               });
    }
    const std::span<std::uint16_t> cells = image.cells();
    // The bytes land directly in the raster's own storage, so until ToMachineOrder has run the
    // cells hold the file's byte order and their values mean nothing yet.
    if (scanner.readInto(reinterpret_cast<std::uint8_t*>(cells.data()), cells.size_bytes()) !=
        cells.size_bytes()) {
        const std::string error = scanner.error();
        return error.empty() ? "the file is shorter than its header says" : error;
    }
    // The order must be set right before the maximum is looked for: the bytes 1, 0 stand for 256,
    // but a little-endian machine would read them as 1.
    ToMachineOrder(cells, true);
    // The iterator may be dereferenced because ReadHeader refuses images without lines or columns.
    const std::uint16_t highest = *std::max_element(cells.begin(), cells.end());
    if (highest > info.maxValue) return AboveMaximum(highest, info.maxValue);
    return {};
}

// The bits a sample of a file of this maximum has: 1000 needs 10, 65535 16.
unsigned BitsOf(std::int32_t maxValue) {
    return static_cast<unsigned>(std::bit_width(static_cast<std::uint32_t>(maxValue)));
}

std::string NoMemoryFor(const PgmInfo& info) {
    return "there is not enough memory for its " + NumberText(info.width) + " x " +
           NumberText(info.height) + " pixels";
}

// Shared by the file and stream readers. Its reasons do not name a file, as a stream has none;
// ReadFileWithin adds the path.
template <typename Source>
PgmReadResult ReadFrom(Source& source, std::uint64_t size, UsableMemory memory, bool acceptsDeep) {
    Scanner<Source> scanner(source, size);
    Header header;
    if (std::string reason = ReadHeader(scanner, size, acceptsDeep, header); !reason.empty()) {
        return {std::nullopt, std::move(reason)};
    }
    const PgmInfo& info = header.info;
    const bool deep = info.maxValue > 255;
    // The memory is checked with the bytes a pixel takes in the raster, not in the file: a plain
    // file spends at least 2 bytes on a value that takes 1 in a grey raster.
    if (std::string reason = CheckImageFitsInMemory(info.height, info.width, deep ? 2 : 1, memory);
        !reason.empty()) {
        return {std::nullopt, std::move(reason)};
    }
    if (deep) {
        auto image = DeepRaster::allocate(info.width, info.height);
        // Allocation can fail even though the check passed, so it gets a reason of its own.
        if (!image) return {std::nullopt, NoMemoryFor(info)};
        if (std::string reason = ReadDeepPixels(scanner, info, *image); !reason.empty()) {
            return {std::nullopt, std::move(reason)};
        }
        PgmReadResult result;
        result.deepImage = std::move(image);
        // The samples are not scaled, so their bits and maximum go along with the image: a maximum
        // of 4095 gives 12 bits.
        result.deepSamples = {BitsOf(info.maxValue), static_cast<std::uint32_t>(info.maxValue),
                              false};
        return result;
    }
    auto image = GreyRaster::allocate(info.width, info.height);
    if (!image) return {std::nullopt, NoMemoryFor(info)};
    std::string reason = info.plain ? ReadPlainPixels(scanner, info, *image)
                                    : ReadBinaryPixels(scanner, info, *image);
    // A raster filled only in part is dropped here and never reaches the caller.
    if (!reason.empty()) return {std::nullopt, std::move(reason)};
    return {std::move(image), {}};
}

UsableMemory MemoryOf(const PgmReadOptions& options) {
    // Zero in the options means that no limit was given, so the process's own is used. The
    // overloads that take memoryBytes directly pass it on unchanged, zero included.
    return options.memoryBytes != 0 ? UsableMemory{options.memoryBytes, false}
                                    : MemoryTheProcessMayUse();
}

std::string CannotRead(const std::filesystem::path& path, std::string_view why) {
    return FileProblem("cannot read", path, why);
}

PgmReadResult ReadFileWithin(const std::filesystem::path& path, UsableMemory memory,
                             bool acceptsDeep) {
    detail::InputFile file;
    if (!file.open(path)) return {std::nullopt, CannotRead(path, file.problem())};
    // The header's promise is measured against the file's size, which a pipe or a device does not
    // usefully report.
    if (!file.isRegular()) return {std::nullopt, CannotRead(path, "it is not a regular file")};
    FileSource source(file);
    PgmReadResult result = ReadFrom(source, file.size(), memory, acceptsDeep);
    // Only failures are reworded; a successful result passes through untouched.
    if (!result) result.reason = CannotRead(path, result.reason);
    return result;
}

}  // namespace

// The size is the caller's word for how many bytes the image has: the scanner reads no further,
// and a header that promises more is refused. Deep files are refused too.
PgmReadResult ReadPgmStream(std::istream& in, std::uint64_t size, std::uint64_t memoryBytes) {
    StreamSource source(in);
    return ReadFrom(source, size, UsableMemory{memoryBytes, false}, false);
}

PgmReadResult ReadPgmStream(std::istream& in, std::uint64_t size) {
    StreamSource source(in);
    return ReadFrom(source, size, MemoryTheProcessMayUse(), false);
}

// Of the three stream overloads, only this one can let deep files in.
PgmReadResult ReadPgmStream(std::istream& in, std::uint64_t size, const PgmReadOptions& options) {
    StreamSource source(in);
    return ReadFrom(source, size, MemoryOf(options), options.acceptsDeep);
}

// The file overloads differ just in where the memory limit comes from and in whether deep files
// may pass.
PgmReadResult ReadPgmFile(const std::filesystem::path& path, const PgmReadOptions& options) {
    return ReadFileWithin(path, MemoryOf(options), options.acceptsDeep);
}

PgmReadResult ReadPgmFile(const std::filesystem::path& path, std::uint64_t memoryBytes) {
    return ReadFileWithin(path, UsableMemory{memoryBytes, false}, false);
}

PgmReadResult ReadPgmFile(const std::filesystem::path& path) {
    return ReadFileWithin(path, MemoryTheProcessMayUse(), false);
}

PgmInfoResult ReadPgmInfo(const std::filesystem::path& path) { return ReadPgmInfo(path, false); }

// Stops after the header, so it takes no memory for pixels. ReadHeader still compares the size
// with the promise, so a file cut short is refused, but pixel values above the maximum go
// unnoticed here.
PgmInfoResult ReadPgmInfo(const std::filesystem::path& path, bool acceptsDeep) {
    detail::InputFile file;
    if (!file.open(path)) return {std::nullopt, CannotRead(path, file.problem())};
    if (!file.isRegular()) return {std::nullopt, CannotRead(path, "it is not a regular file")};
    FileSource source(file);
    Scanner<FileSource> scanner(source, file.size());
    Header header;
    if (std::string reason = ReadHeader(scanner, file.size(), acceptsDeep, header);
        !reason.empty()) {
        return {std::nullopt, CannotRead(path, reason)};
    }
    PgmInfo info = header.info;
    // For a binary file this is the offset of the first pixel byte; for a plain one it is the
    // white space before the first value.
    info.pixelOffset = header.dataStart;
    return {info, {}};
}

// The closing line feed is the single white-space character a binary file has before its pixels; a
// further one would be read as the first pixel.
std::string PgmHead(std::int32_t columns, std::int32_t lines) {
    return "P5\n" + NumberText(columns) + " " + NumberText(lines) + "\n255\n";
}

// With the maximum at 65535, every 16-bit sample is within the range the header states.
std::string DeepPgmHead(std::int32_t columns, std::int32_t lines) {
    return "P5\n" + NumberText(columns) + " " + NumberText(lines) + "\n65535\n";
}

WriteOutcome WritePgm(const std::filesystem::path& path, const GreyRaster* raster,
                      std::int32_t columns, std::int32_t lines) {
    // Refused before anything is opened; ReadHeader would turn such a file down as well.
    if (columns < 1 || lines < 1) {
        return {false, "cannot write " + path.string() + ": an image of " +
                           texts::SizeText(lines, columns) +
                           " cannot be a PGM file (it needs at least 1 line and 1 column)"};
    }
    const std::string head = PgmHead(columns, lines);
    // The lambda holds head and the sizes by reference, so it may be used only while this call
    // runs.
    auto write = [&](std::FILE* file) {
        if (!WriteAll(file, head.data(), head.size())) return false;
        // The pixels the raster lacks go out as zeros.
        for (std::int32_t line = 0; line < lines; ++line) {
            // The row width passed is the column count itself, since PGM rows follow each other
            // without filler bytes.
            if (!WritePaddedRow(file, raster, line, columns, static_cast<std::uint64_t>(columns)))
                return false;
        }
        return true;
    };
    return WriteFileSafely(path, write);
}

WriteOutcome WriteDeepPgm(const std::filesystem::path& path, const DeepRaster& raster) {
    const std::int32_t columns = raster.columns();
    const std::int32_t lines = raster.lines();
    if (columns < 1 || lines < 1) {
        return {false, "cannot write " + path.string() + ": an image of " +
                           texts::SizeText(lines, columns) +
                           " cannot be a PGM file (it needs at least 1 line and 1 column)"};
    }
    const std::string head = DeepPgmHead(columns, lines);
    auto write = [&](std::FILE* file) {
        if (!WriteAll(file, head.data(), head.size())) return false;
        // A line at a time in the file's order, most significant byte first.
        std::vector<std::uint16_t> row(static_cast<std::size_t>(columns));
        for (std::int32_t line = 0; line < lines; ++line) {
            const std::span<const std::uint16_t> from = raster.row(line);
            // The raster is const and ToFileOrder changes samples in place, so each line is
            // converted in a copy. One buffer serves for all lines.
            std::copy(from.begin(), from.end(), row.begin());
            ToFileOrder(row, true);
            // Counted in bytes: a line of 3 columns writes 6.
            if (!WriteAll(file, row.data(), row.size() * sizeof(std::uint16_t))) return false;
        }
        return true;
    };
    return WriteFileSafely(path, write);
}

}  // namespace vesk
