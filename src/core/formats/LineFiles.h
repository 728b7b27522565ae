#pragma once
// Image files read and written a few lines at a time, at the lines' own places in the file, so that
// a program working band by band never holds a whole image: a raw file, an uncompressed 8-bit
// bitmap or a binary PGM file of maximum value 255 in; a raw file (with its descriptor), a bitmap
// or a binary PGM file out, written safely (SafeFile.h).
//
// Reads and writes are positioned (pread, pwrite), never through a mapping: a file that another
// program shortens while it is read gives a short read and a reason, where a mapping would kill
// the process. Several threads may read and write at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "core/files/SafeFile.h"
#include "core/formats/DeepLineSource.h"
#include "core/formats/FileFormat.h"
#include "core/formats/GreyImageFile.h"

namespace vesk {

// Lines of an image, top line first, `columns` bytes each.
class LineSource {
public:
    virtual ~LineSource() = default;
    [[nodiscard]] virtual std::int32_t columns() const = 0;
    [[nodiscard]] virtual std::int32_t lines() const = 0;
    // Lines [first, end) into `into`, which holds exactly (end - first) x columns() bytes. False
    // when they cannot be had; problem() then says why.
    [[nodiscard]] virtual bool readLines(std::int32_t first, std::int32_t end,
                                         std::span<std::uint8_t> into) = 0;
    // Whether readRectangle works: a file whose rows lie at known places does, so that a very
    // wide image is read a tile of columns at a time.
    [[nodiscard]] virtual bool readsRectangles() const { return false; }
    // Columns [left, right) of lines [first, end) into `into`, which holds exactly
    // (end - first) x (right - left) bytes, line after line. False when they cannot be had, or
    // the source reads whole lines only; problem() then says why.
    [[nodiscard]] virtual bool readRectangle(std::int32_t /*first*/, std::int32_t /*end*/,
                                             std::int32_t /*left*/, std::int32_t /*right*/,
                                             std::span<std::uint8_t> /*into*/) {
        return false;
    }
    // Once every read is done: false when the file is no longer the one the first read saw (its
    // length or its time of change moved), which would make the lines of two reads disagree.
    [[nodiscard]] virtual bool unchanged() = 0;
    // The first failure, naming the file; empty before any.
    [[nodiscard]] virtual std::string problem() const = 0;
    // The most memory the source holds of its own beside the lines it is asked for (a
    // decoder's rows), which a caller's check of the memory counts; `twice`: for a run that reads
    // every line twice (the treatment's two passes), told so by expectTwoReads.
    [[nodiscard]] virtual std::uint64_t ownBytes(bool /*twice*/ = false) const { return 0; }
    // Told before a run that reads every line twice: a source that decodes its file may keep the
    // lines of the first read for the second, within what ownBytes(true) said.
    virtual void expectTwoReads() {}
    // Whether its lines come from a decoder that reads the file from its start (a compressed
    // stream): it serves each read from where the last one ended, a read above the lines it
    // keeps (the last two) starting it again from the top, so that a caller reading bands on
    // several threads asks for them in order.
    [[nodiscard]] virtual bool readsInOrder() const { return false; }
};

// The source of lines of `Sample`s: 8-bit tones (LineSource) or 16-bit ones (DeepLineSource).
template <typename Sample>
using LineSourceOf =
    std::conditional_t<std::is_same_v<Sample, std::uint8_t>, LineSource, DeepLineSource>;

// Where lines of an image go, top line first, `columns` bytes each.
class LineSink {
public:
    virtual ~LineSink() = default;
    // Lines [first, end) from `from`, (end - first) x columns bytes. False when they cannot be
    // written; problem() then says why.
    [[nodiscard]] virtual bool writeLines(std::int32_t first, std::int32_t end,
                                          std::span<const std::uint8_t> from) = 0;
    // Whether writeRectangle works, as LineSource::readsRectangles.
    [[nodiscard]] virtual bool takesRectangles() const { return false; }
    // Columns [left, right) of lines [first, end), line k's at from + (k - first) x stride (at
    // least right - left; `from` ends with the last line's bytes). False when they cannot be
    // written, or the sink takes whole lines only.
    [[nodiscard]] virtual bool writeRectangle(std::int32_t /*first*/, std::int32_t /*end*/,
                                              std::int32_t /*left*/, std::int32_t /*right*/,
                                              std::span<const std::uint8_t> /*from*/,
                                              std::size_t /*stride*/) {
        return false;
    }
    // The lines of a band the sink takes best, 0 for any: a run whose bands would be larger
    // gives bands of a whole number of them, so that each band it gives makes bands of the
    // sink's own whole (a stream output compresses its bands as they complete, and holds those
    // it has in part).
    [[nodiscard]] virtual std::int32_t bandLines() const { return 0; }
    // Told by a run that stops before it has given every line (a read failed or threw): the lines
    // still to come will not. A sink that holds a writer until the lines before its own are
    // written lets every writer go.
    virtual void abandon() {}
    [[nodiscard]] virtual std::string problem() const = 0;
};

// A source, or why the file gives none. No source also for a file that can be read only whole
// (a run-length or 24-bit bitmap, a plain PGM, a PGM of another maximum, a pipe): `streamable` is
// then false and the whole-image readers decide.
struct LineSourceResult {
    std::unique_ptr<LineSource> source;
    // Lines of a 16-bit image in place of `source`; only for a request that accepts one
    // (ImageReadRequest::acceptsDeep).
    std::unique_ptr<DeepLineSource> deepSource;
    DeepSamples deepSamples;
    std::string reason;
    // What the caller may tell the user about a source opened: a raw file of another length.
    std::string note;
    bool streamable = true;
    explicit operator bool() const { return source != nullptr || deepSource != nullptr; }
};

// How an image's rows lie in its file.
struct RowLayout {
    std::uint64_t offset = 0;     // where the first stored row starts
    std::uint64_t rowLength = 0;  // from one stored row to the next: the pixels, then fill bytes
    bool bottomUp = false;        // the bottom line stored first
};

// What a format's header says of the rows of its file: the image's size, where its rows lie, the
// grey each stored value stands for (none: the value itself), and whether pixels past the file's
// end read as 0 (a raw file, which has no header to promise its rows). A refusal, naming the
// file, when the header cannot be read or the rows are read only whole.
struct LaidOutLines {
    std::int32_t columns = 0;
    std::int32_t lines = 0;
    RowLayout layout;
    std::optional<std::array<std::uint8_t, 256>> tones;
    bool zerosPastEnd = false;
    std::string refusal;
};

// The plumbing of every format read line by line (the format units' openLines): opens `path`
// for positioned reads (a pipe, a device or a folder is refused), then has `describe` read its
// header, checks that the file opened is the one described and holds every row it promises,
// and gives its lines. A raw file (RawImage.h), an uncompressed 8-bit bitmap (Bmp.h), a binary
// PGM file (Pgm.h) are read so.
[[nodiscard]] LineSourceResult OpenLaidOutLines(const std::filesystem::path& path,
                                                const std::function<LaidOutLines()>& describe);

// The same for an image of two-byte samples, stored most significant byte first when `bigEndian`
// (least significant first otherwise) and given in the machine's order: the lines of a 16-bit
// image (LineSourceResult::deepSource). `describe`'s layout counts bytes; the rows' own bytes are
// two a pixel. A raw file whose length ends inside a sample reads that sample as 0, as it reads
// every pixel past its end.
[[nodiscard]] LineSourceResult OpenLaidOutDeepLines(const std::filesystem::path& path,
                                                    const std::function<LaidOutLines()>& describe,
                                                    bool bigEndian);

// How a format's file is written line by line (the format units' lineHead): the bytes before the
// rows, where the rows go, and the text of the descriptor written beside it (a raw image's; empty
// for none). A refusal, naming no file, when the format cannot hold the size.
struct LineFileHead {
    std::vector<std::uint8_t> head;
    RowLayout layout;
    std::string descriptor;
    std::string refusal;
};

// Fills the sink with every line of the image; empty on success, else the reason.
using LineFiller = std::function<std::string(LineSink&)>;

// How a format's file is written band by band where its bytes have no places known before its
// lines are (a compressed stream): the lines, given by several threads at once and in any order,
// are made into the file's bytes on the threads that give them and written in the file's order
// (the format units' lineWriter).
struct LineStreamWriter {
    // Whether the file is written so as the program's settings now stand: false where they ask
    // for a file only the image held whole gives.
    bool (*takesLines)() = nullptr;
    // Writes a `columns` x `lines` image (both above 0) whose lines `fill` gives, each once,
    // safely (SafeFile.h): a line that never comes is a failure, and nothing is replaced.
    WriteOutcome (*write)(const std::filesystem::path& path, std::int32_t columns,
                          std::int32_t lines, const LineFiller& fill) = nullptr;
    // The most memory the writer holds of its own beside the lines it is given, for `writers`
    // threads that give them at once.
    std::uint64_t (*memoryBytes)(std::int32_t columns, std::int32_t lines,
                                 unsigned writers) = nullptr;
};

// How a format's file is written band by band: not at all (the image is held whole), each line
// at its place in a file laid out before its lines come (raw, bitmap, PGM, TIFF), or as a stream
// made from the lines as they come (PNG below its smallest level). Only a file laid out takes
// tiles of columns (LineSink::takesRectangles).
enum class LineWriting { Whole, AtTheirPlaces, AsAStream };
[[nodiscard]] LineWriting LineWritingOf(FileFormat format);

// The memory the writer of `format`'s file band by band holds of its own beside the lines given,
// for `writers` threads giving them: 0 for a file laid out, whose lines go straight to their
// places.
[[nodiscard]] std::uint64_t LineWriterBytes(FileFormat format, std::int32_t columns,
                                            std::int32_t lines, unsigned writers);

// Writes a `columns` x `lines` image (both above 0) whose lines `fill` gives, as `format` (a
// format written band by band, LineWritingOf; any other is refused). A file laid out goes to a
// temporary beside `path` that is made as long as the file will be (where the file system can
// reserve the room, so that a full disk shows before the work), flushed to the disk and renamed
// into place (SafeFile.h); a stream, through its unit's lineWriter, just as safely. A raw file
// goes with its five-line descriptor `descriptorPath`, both replaced together. A failure of
// `fill` gives its own reason, and nothing is replaced. A size the format cannot hold (a bitmap
// past 4 GB) is refused before anything is written.
[[nodiscard]] WriteOutcome WriteLinesSafely(const std::filesystem::path& path,
                                            const std::filesystem::path& descriptorPath,
                                            FileFormat format, std::int32_t columns,
                                            std::int32_t lines, const LineFiller& fill);

// Whether an output may be written band by band: a path where no file is yet, or a regular file.
// A device, a pipe or standard output takes its bytes in order only.
[[nodiscard]] bool TakesPositionedWrites(const std::filesystem::path& path);

// Whether two paths lead to the same file (after links, hard links included). False when either
// is missing.
[[nodiscard]] bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vesk
