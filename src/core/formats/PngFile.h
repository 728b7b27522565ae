#pragma once
// PNG files, through libpng. Read: 8-bit grey; grey of 1, 2 or 4 bits widened onto 0..255 (1 bit:
// 0 and 255; 2 bits: steps of 85; 4 bits: steps of 17); palette, colour and alpha images whose
// every pixel is grey and fully opaque (a palette of greys gives the grey of each entry). 16-bit
// images, grey or colour or with alpha under the same rule, are read as 16-bit grey images, their
// samples as stored, for a caller that accepts them (GreyReadLimits::acceptsDeep), and refused
// for any other. Refused with a reason: a pixel of colour, a pixel that is not fully opaque, and
// every file libpng finds damaged. Written: 8-bit grey, or 16-bit grey for a 16-bit image; no
// alpha.
//
// The header's size, with every buffer of the read (the raster, colour rows, libpng's rows and
// inflate state), is checked against the memory the caller allows before libpng allocates
// anything for the pixels; so is whether the file's compressed image data can hold the rows its
// header claims (deflate gives at most 1032 bytes a byte); and libpng's own limits (image size,
// memory of one chunk) are set, so a small hostile file cannot make the reader take more than
// that memory, whatever its header says. libpng reports errors with
// a longjmp; they become reasons, and its warnings are not printed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "core/files/SafeFile.h"
#include "core/formats/GreyImageFile.h"
#include "core/formats/LineFiles.h"
#include "core/images/Raster.h"

namespace vesk {

// On failure the reason names the file: "cannot read /a/b.png: it is a 16-bit image; ...".
[[nodiscard]] GreyImageResult ReadPngFile(const std::filesystem::path& path,
                                          const GreyReadLimits& limits = {});
// The same over the bytes of a file held in memory (the reason then names no file).
[[nodiscard]] GreyImageResult ReadPngBytes(std::span<const std::uint8_t> bytes,
                                           const GreyReadLimits& limits = {});

// The bytes the reader of the PNG file `path` holds of its own beside the raster while it reads
// the file whole, the figure its memory check counts, from the header as the reader reads it; for
// a 16-bit file, the figure of a caller that accepts it, with the second byte of each cell of its
// raster. None when the header cannot be read or is one the reader refuses: the reader then
// refuses the file with its own reason.
[[nodiscard]] std::optional<std::uint64_t> PngReaderBytes(const std::filesystem::path& path);

// The lines of a grey PNG file of 8 bits, or of 16 for a caller that accepts them, not
// interlaced and without transparency, read in order as the treatment's bands ask for them
// (several threads, two passes: each pass decodes the file once); a few rows of memory whatever
// the image's size. Lines of a file whose data is not clean are those libpng reads, or its reason.
// Any other file, and one whose header does not read cleanly, is not streamable: the
// whole-image reader decides.
[[nodiscard]] LineSourceResult OpenPngLines(const std::filesystem::path& path,
                                            const GreyReadLimits& limits = {});

// How PNG files are written. Below level 9 each row is given the Sub filter and the rows are cut
// into bands of about 256 KiB, deflated on several threads at once into one zlib stream; by
// default each band is deflated by libdeflate at its level 3, a level asked for is zlib's; level
// 9 is libpng's own writer on one thread, whose filter chosen row by row gives the smallest file.
inline constexpr int kPngDefaultLevel = -1;
inline constexpr int kPngSmallestLevel = 9;
struct PngWriting {
    // kPngDefaultLevel, or zlib's level: 0 stores the rows, 1 is its fastest, 9 the smallest file.
    int level = kPngDefaultLevel;
    // Threads that compress; 0 for as many as the image's bands, up to the processors this process
    // may use. An image of one band (256 KiB) is compressed on the caller's thread. The writer
    // band by band (WritePngLinesWith) compresses on the threads that give its lines instead.
    unsigned threads = 0;
};

// How WritePng writes, for the whole process (vesk-batch sets it from its command line before
// any file is written); a level past 9 is taken as 9, one below 0 as the default.
void SetPngWriting(const PngWriting& writing);
[[nodiscard]] PngWriting CurrentPngWriting();

// Writes `columns` x `lines` pixels as an 8-bit grey PNG, as CurrentPngWriting says. Pixels the
// raster does not hold (no raster, or one smaller than the size) are written as 0. Written safely
// (SafeFile.h). A size below 1 x 1, which the format cannot hold, is refused and nothing is
// written.
[[nodiscard]] WriteOutcome WritePng(const std::filesystem::path& path, const GreyRaster* raster,
                                    std::int32_t columns, std::int32_t lines);
// The same, as `writing` says.
[[nodiscard]] WriteOutcome WritePngWith(const std::filesystem::path& path, const GreyRaster* raster,
                                        std::int32_t columns, std::int32_t lines,
                                        const PngWriting& writing);

// Writes `columns` x `lines` pixels (both above 0) as an 8-bit grey PNG whose lines `fill` gives
// band by band, several threads at once and in any order, each line once (a streamed treatment's
// workers), below level 9 as `writing` says (level 9 is libpng's writer, which takes the image
// whole: refused here). Each thread filters its lines into the bands the whole-image writer cuts
// and deflates every band its lines complete; the bands are written in order as they are done,
// those done early held compressed meanwhile (a thread whose band is far ahead of the file waits
// for it, so that they stay a few for each thread; LineSink::abandon lets it go): the file is
// byte for byte the one WritePngWith writes of the same pixels. Written safely (SafeFile.h); a line
// that never comes, or comes twice, is a failure and nothing is replaced.
[[nodiscard]] WriteOutcome WritePngLinesWith(const std::filesystem::path& path,
                                             std::int32_t columns, std::int32_t lines,
                                             const LineFiller& fill, const PngWriting& writing);

// The memory WritePngLinesWith holds beside the lines it is given, for `writers` threads giving
// them: for each writer two bands filled in part and one being deflated, one more band filled in
// part, and two bands for each writer and a few more deflated and waiting for those before them.
[[nodiscard]] std::uint64_t PngLineWriterBytes(std::int32_t columns, std::int32_t lines,
                                               unsigned writers);

// PNG's writer band by band as CurrentPngWriting says: taken below level 9.
extern const LineStreamWriter kPngLineWriter;

// Writes a 16-bit image as a 16-bit grey PNG, its samples as they are, as CurrentPngWriting
// says (the same filter, bands and levels as the 8-bit writer's). Written safely; an empty image
// is refused and nothing is written.
[[nodiscard]] WriteOutcome WriteDeepPng(const std::filesystem::path& path,
                                        const DeepRaster& raster);
// The same, as `writing` says.
[[nodiscard]] WriteOutcome WriteDeepPngWith(const std::filesystem::path& path,
                                            const DeepRaster& raster, const PngWriting& writing);

}  // namespace vesk
