// The reader's own decoding of grey PNG rows (inflated and unfiltered without libpng's row
// reader): files libpng writes with each of the format's filters, at 8 and 16 bits, of widths
// around the sixteen bytes the Sub filter is undone in at once, read sample for sample, on one
// thread and, for an image of more than a mebibyte, on two; and files whose image data is
// flawed or damaged in each way the decoder checks, each read as libpng reads it: the same
// samples where libpng gives them, libpng's own reason where it gives up. The same files read
// band by band (OpenPngLines) give the same lines, in two passes; the layouts it leaves to the
// whole-image reader are left to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "core/formats/PngFile.h"
#include "support/TempFolder.h"
#include "support/WholeFiles.h"

namespace vesk {
namespace {

// Samples with smooth parts, steps and grain, so that every predictor of every filter is used.
std::vector<std::uint8_t> StoredRows(std::uint32_t columns, std::uint32_t lines,
                                     std::size_t sampleBytes) {
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(columns) * lines * sampleBytes);
    std::uint32_t noise = 777;
    for (std::size_t at = 0; at < rows.size(); ++at) {
        noise = noise * 1103515245U + 12345U;
        const std::size_t x = at % (columns * sampleBytes);
        const std::size_t y = at / (columns * sampleBytes);
        const auto smooth = static_cast<unsigned>(x / 5 + y * 3);
        rows[at] = static_cast<std::uint8_t>(x % 61 < 30 ? smooth + (noise >> 28) : (y / 7) * 90);
    }
    return rows;
}

// A grey PNG of these rows (stored, most significant byte first), written by libpng with the
// filters `filters` (its PNG_FILTER_ flags).
std::string LibpngFile(std::uint32_t columns, std::uint32_t lines, int depth, int filters,
                       const std::vector<std::uint8_t>& rows) {
    std::string file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the file";
        return {};
    }
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, std::size_t count) {
            static_cast<std::string*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<char*>(data), count);
        },
        nullptr);
    png_set_IHDR(png, info, columns, lines, depth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_write_info(png, info);
    const std::size_t rowBytes =
        static_cast<std::size_t>(columns) * static_cast<std::size_t>(depth / 8);
    for (std::uint32_t y = 0; y < lines; ++y) {
        png_write_row(png, const_cast<png_bytep>(&rows[y * rowBytes]));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

// The samples of a read, as the file stores them.
std::vector<std::uint8_t> StoredSamplesOf(const GreyImageResult& read) {
    if (read.image) return {read.image->cells().begin(), read.image->cells().end()};
    std::vector<std::uint8_t> bytes;
    if (!read.deepImage) return bytes;
    for (const std::uint16_t cell : read.deepImage->cells()) {
        bytes.push_back(static_cast<std::uint8_t>(cell >> 8));
        bytes.push_back(static_cast<std::uint8_t>(cell));
    }
    return bytes;
}

GreyImageResult ReadBytes(const std::string& file) {
    return ReadPngBytes({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()},
                        {kBatchBytesPerPixel, 0, true});
}

struct FilterCase {
    const char* name;
    int filters;
    std::uint32_t columns;
    std::uint32_t lines;
    int depth;
};

std::string FilterCaseName(const ::testing::TestParamInfo<FilterCase>& info) {
    return std::string(info.param.name) + std::to_string(info.param.columns) + "x" +
           std::to_string(info.param.lines) + "Depth" + std::to_string(info.param.depth);
}

std::vector<FilterCase> EveryFilterAndWidth() {
    constexpr std::pair<const char*, int> kFilters[] = {
        {"None", PNG_FILTER_NONE},   {"Sub", PNG_FILTER_SUB},     {"Up", PNG_FILTER_UP},
        {"Average", PNG_FILTER_AVG}, {"Paeth", PNG_FILTER_PAETH}, {"Adaptive", PNG_ALL_FILTERS},
    };
    // Widths about one and two vectors of sixteen bytes, a single pixel, and an image of more
    // than a mebibyte, decoded on two threads.
    constexpr std::pair<std::uint32_t, std::uint32_t> kSizes[] = {
        {1, 1}, {1, 40}, {7, 5}, {8, 3}, {15, 4}, {16, 4}, {17, 4}, {33, 6}, {1200, 1000}};
    std::vector<FilterCase> cases;
    for (const auto& [name, filters] : kFilters) {
        for (const auto& [columns, lines] : kSizes) {
            for (const int depth : {8, 16}) cases.push_back({name, filters, columns, lines, depth});
        }
    }
    return cases;
}

class PngRowsFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(PngRowsFilter, ReadsEverySampleLibpngWrote) {
    const FilterCase& c = GetParam();
    const std::size_t sampleBytes = static_cast<std::size_t>(c.depth / 8);
    const std::vector<std::uint8_t> rows = StoredRows(c.columns, c.lines, sampleBytes);
    const GreyImageResult read =
        ReadBytes(LibpngFile(c.columns, c.lines, c.depth, c.filters, rows));
    ASSERT_TRUE(c.depth == 8 ? read.image.has_value() : read.deepImage.has_value()) << read.reason;
    EXPECT_TRUE(StoredSamplesOf(read) == rows);
}

INSTANTIATE_TEST_SUITE_P(EveryFilter, PngRowsFilter, ::testing::ValuesIn(EveryFilterAndWidth()),
                         FilterCaseName);

// ---- Flawed and damaged image data ------------------------------------------------------------

void PutBig32(std::uint32_t value, std::string& out) {
    for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>(value >> shift));
}

void AppendChunk(std::string& file, const char* type, const std::string& data) {
    PutBig32(static_cast<std::uint32_t>(data.size()), file);
    const std::string typed = std::string(type, 4) + data;
    file += typed;
    PutBig32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                              static_cast<uInt>(typed.size()))),
             file);
}

// An 8-bit grey PNG of `columns` x `lines` whose image data is `stream` (the zlib stream of the
// filtered rows), cut into chunks of `chunkBytes`.
std::string FileOfStream(std::uint32_t columns, std::uint32_t lines, const std::string& stream,
                         std::size_t chunkBytes) {
    std::string file("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBig32(columns, header);
    PutBig32(lines, header);
    header += std::string("\x08\x00\x00\x00\x00", 5);
    AppendChunk(file, "IHDR", header);
    for (std::size_t at = 0; at < stream.size(); at += chunkBytes) {
        AppendChunk(file, "IDAT", stream.substr(at, chunkBytes));
    }
    AppendChunk(file, "IEND", {});
    return file;
}

std::string Compressed(const std::string& filtered) {
    uLongf size = compressBound(static_cast<uLong>(filtered.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(filtered.data()), filtered.size(), 6);
    out.resize(size);
    return out;
}

// Rows of `columns` bytes, each behind the filter byte `filter` (0: the bytes as they are).
std::string FilteredRows(std::uint32_t columns, std::uint32_t lines, char filter = 0) {
    std::string rows;
    for (std::uint32_t y = 0; y < lines; ++y) {
        rows.push_back(filter);
        for (std::uint32_t x = 0; x < columns; ++x) rows.push_back(static_cast<char>(x * 7 + y));
    }
    return rows;
}

// What libpng's own row reader makes of a file, with none of VESK's reader: the rows, or the
// message it gave up with.
struct LibpngOutcome {
    bool read = false;
    std::string message;
    std::vector<std::uint8_t> rows;
};

struct MemoryInput {
    const std::string* file;
    std::size_t at = 0;
    char message[256] = {};
};

bool DecodeRows(png_structp png, png_infop info, LibpngOutcome& outcome) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    outcome.rows.resize(rowBytes * height);
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, &outcome.rows[y * rowBytes], nullptr);
    return true;
}

LibpngOutcome ThroughLibpng(const std::string& file) {
    MemoryInput input{&file};
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, &input,
        [](png_structp p, png_const_charp message) {
            auto* in = static_cast<MemoryInput*>(png_get_error_ptr(p));
            std::snprintf(in->message, sizeof in->message, "%s", message);
            png_longjmp(p, 1);
        },
        [](png_structp, png_const_charp) {});
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &input, [](png_structp p, png_bytep out, std::size_t count) {
        auto* in = static_cast<MemoryInput*>(png_get_io_ptr(p));
        if (in->at + count > in->file->size())
            png_error(p, "the file ends before its image data does");
        std::memcpy(out, in->file->data() + in->at, count);
        in->at += count;
    });
    LibpngOutcome outcome;
    outcome.read = DecodeRows(png, info, outcome);
    outcome.message = input.message;
    png_destroy_read_struct(&png, &info, nullptr);
    return outcome;
}

struct FlawCase {
    std::string name;
    std::string file;
};

std::vector<FlawCase> Flaws() {
    // 1100 x 1000: on two threads; 30 x 20: on one.
    std::vector<FlawCase> cases;
    for (const auto& [columns, lines, size] :
         {std::tuple{1100U, 1000U, "Large"}, std::tuple{30U, 20U, "Small"}}) {
        const std::string name(size);
        const std::string rows = FilteredRows(columns, lines, 1);
        const std::string stream = Compressed(rows);
        auto add = [&](const char* flaw, std::string file) {
            cases.push_back({name + flaw, std::move(file)});
        };
        add("Clean", FileOfStream(columns, lines, stream, 1 << 16));
        add("InChunksOfThreeBytes", FileOfStream(columns, lines, stream, 3));
        add("UnknownFilter",
            FileOfStream(columns, lines, Compressed(FilteredRows(columns, lines, 5)), 1 << 16));
        add("OneRowShort",
            FileOfStream(columns, lines, Compressed(rows.substr(0, rows.size() - columns - 1)),
                         1 << 16));
        add("ARowTooMany",
            FileOfStream(columns, lines, Compressed(rows + rows.substr(0, columns + 1)), 1 << 16));
        add("CutStream",
            FileOfStream(columns, lines, stream.substr(0, stream.size() / 2), 1 << 16));
        std::string checksum = stream;
        checksum.back() = static_cast<char>(checksum.back() ^ 1);
        add("WrongChecksum", FileOfStream(columns, lines, checksum, 1 << 16));
        add("NoChecksum",
            FileOfStream(columns, lines, stream.substr(0, stream.size() - 4), 1 << 16));
        add("BytesAfterTheStream", FileOfStream(columns, lines, stream + "junk", 1 << 16));
        std::string header = stream;
        header[1] = static_cast<char>(header[1] ^ 0x01);  // the check bits wrong
        add("WrongZlibHeader", FileOfStream(columns, lines, header, 1 << 16));
        std::string dictionary = stream;
        dictionary[1] = static_cast<char>((dictionary[1] | 0x20) & ~0x1f);
        dictionary[1] = static_cast<char>(
            dictionary[1] + 31 - (0x78 * 256 + static_cast<std::uint8_t>(dictionary[1])) % 31);
        add("PresetDictionary", FileOfStream(columns, lines, dictionary, 1 << 16));
        std::string broken = stream;
        broken[broken.size() / 3] = static_cast<char>(broken[broken.size() / 3] ^ 0x55);
        add("DamagedStream", FileOfStream(columns, lines, broken, 1 << 16));
        std::string badCrc = FileOfStream(columns, lines, stream, 1 << 16);
        const std::size_t firstCrc = 8 + 25 + 8 + std::min<std::size_t>(stream.size(), 1 << 16);
        badCrc[firstCrc] = static_cast<char>(badCrc[firstCrc] ^ 1);
        add("WrongChunkCrc", badCrc);
        std::string cut = FileOfStream(columns, lines, stream, 1 << 16);
        add("FileCutInTheData", cut.substr(0, 8 + 25 + 8 + stream.size() / 2));
    }
    return cases;
}

void PrintTo(const FlawCase& c, std::ostream* out) { *out << c.name; }

class PngRowsFlaw : public ::testing::TestWithParam<FlawCase> {};

TEST_P(PngRowsFlaw, IsReadAsLibpngReadsIt) {
    const std::string& file = GetParam().file;
    const LibpngOutcome libpng = ThroughLibpng(file);
    const GreyImageResult read = ReadBytes(file);
    if (libpng.read) {
        ASSERT_TRUE(read.image) << read.reason;
        EXPECT_TRUE(StoredSamplesOf(read) == libpng.rows);
    } else {
        EXPECT_FALSE(read.image);
        const std::string expected = libpng.message == "the file ends before its image data does"
                                         ? libpng.message
                                         : "the PNG data is damaged (" + libpng.message + ")";
        EXPECT_EQ(read.reason, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Flaws, PngRowsFlaw, ::testing::ValuesIn(Flaws()),
                         [](const ::testing::TestParamInfo<FlawCase>& flaw) {
                             return flaw.param.name;
                         });

// ---- Band by band --------------------------------------------------------------------------

namespace fs = std::filesystem;

// Every line of a source read as the treatment reads it, twice: bands of `bandLines` with the
// line above and below each, one after the other. The stored samples, or empty with the
// source's reason when a read failed (or "the passes differ").
template <typename Source>
std::vector<std::uint8_t> ReadInBands(Source& source, std::int32_t bandLines, std::string& reason,
                                      bool toldTwice = false) {
    if (toldTwice) source.expectTwoReads();
    using Sample =
        std::conditional_t<std::is_same_v<Source, LineSource>, std::uint8_t, std::uint16_t>;
    const auto width = static_cast<std::size_t>(source.columns());
    std::vector<std::vector<Sample>> passes;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<Sample>& lines =
            passes.emplace_back(width * static_cast<std::size_t>(source.lines()));
        for (std::int32_t first = 0; first < source.lines(); first += bandLines) {
            const std::int32_t from = std::max(first - 1, 0);
            const std::int32_t to = std::min(first + bandLines + 1, source.lines());
            std::vector<Sample> band(width * static_cast<std::size_t>(to - from));
            if (!source.readLines(from, to, band)) {
                reason = source.problem();
                return {};
            }
            std::copy(band.begin(), band.end(),
                      lines.begin() +
                          static_cast<std::ptrdiff_t>(width * static_cast<std::size_t>(from)));
        }
    }
    if (passes[0] != passes[1]) {
        reason = "the passes differ";
        return {};
    }
    std::vector<std::uint8_t> stored;
    for (const Sample sample : passes[0]) {
        if constexpr (sizeof(Sample) == 2) stored.push_back(static_cast<std::uint8_t>(sample >> 8));
        stored.push_back(static_cast<std::uint8_t>(sample));
    }
    return stored;
}

// The source's lines, of 8 or 16 bits: empty with the reason when they could not be had.
// `toldTwice`: the source is told of the two reads first, and keeps a small image for the second.
std::vector<std::uint8_t> LinesOf(LineSourceResult& opened, std::int32_t bandLines,
                                  std::string& reason, bool toldTwice = false) {
    if (opened.source) return ReadInBands(*opened.source, bandLines, reason, toldTwice);
    return ReadInBands(*opened.deepSource, bandLines, reason, toldTwice);
}

TEST_P(PngRowsFilter, ReadBandByBandGiveTheLinesOfTheWholeImage) {
    const FilterCase& c = GetParam();
    const std::size_t sampleBytes = static_cast<std::size_t>(c.depth / 8);
    const std::vector<std::uint8_t> rows = StoredRows(c.columns, c.lines, sampleBytes);
    const test::TempFolder folder;
    test::WriteWhole(folder / "in.png", LibpngFile(c.columns, c.lines, c.depth, c.filters, rows));
    for (const auto& [bandLines, toldTwice] :
         {std::pair{1, false}, std::pair{2, true}, std::pair{7, false}, std::pair{7, true}}) {
        LineSourceResult opened = OpenPngLines(folder / "in.png", {kBatchBytesPerPixel, 0, true});
        ASSERT_TRUE(opened) << opened.reason;
        std::string reason;
        EXPECT_TRUE(LinesOf(opened, bandLines, reason, toldTwice) == rows)
            << "bands of " << bandLines << ": " << reason;
        EXPECT_TRUE(opened.source ? opened.source->unchanged() : opened.deepSource->unchanged());
    }
}

TEST_P(PngRowsFlaw, ReadBandByBandIsReadAsLibpngReadsIt) {
    const std::string& file = GetParam().file;
    const LibpngOutcome libpng = ThroughLibpng(file);
    const test::TempFolder folder;
    const fs::path path = folder / "in.png";
    test::WriteWhole(path, file);
    LineSourceResult opened = OpenPngLines(path);
    if (!opened) {
        // A file whose header promises more than its data can hold is the whole reader's.
        EXPECT_FALSE(opened.streamable);
        EXPECT_FALSE(libpng.read);
        return;
    }
    std::string reason;
    // Told of the two reads: the second comes from the lines the first kept, where it got them.
    const std::vector<std::uint8_t> lines = LinesOf(opened, 64, reason, true);
    if (libpng.read) {
        EXPECT_TRUE(lines == libpng.rows) << reason;
    } else {
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(reason, "cannot read " + path.string() + ": the PNG data is damaged (" +
                              libpng.message + ")");
    }
}

// The layouts the line source leaves to the whole-image reader (palettes, colour, alpha,
// transparency, fewer than 8 bits, interlacing, 16 bits for a caller of 8) and those it reads,
// among files other programs wrote: the lines it gives are those of the whole image.
TEST(PngLines, FilesOfOtherProgramsAreReadBandByBandWhereTheirLayoutAllows) {
    const fs::path fixtures(VESK_FIXTURES_DIR);
    const std::vector<std::pair<std::string, bool>> files{
        {"png/grey-8bit.png", true},
        {"png16/im-grey16.png", true},
        {"png/grey-8bit-interlaced.png", false},
        {"png/grey-4bit.png", false},
        {"png/palette-grey.png", false},
        {"png/rgb-grey.png", false},
        {"png/grey-alpha-opaque.png", false},
        {"png/grey-transparent-tone-unused.png", false},
        {"png16/im-grey16-interlaced.png", false}};
    for (const auto& [name, streamable] : files) {
        const fs::path path = fixtures / name;
        const GreyReadLimits deep{kBatchBytesPerPixel, 0, true};
        LineSourceResult opened = OpenPngLines(path, deep);
        EXPECT_EQ(static_cast<bool>(opened), streamable) << name;
        EXPECT_EQ(opened.streamable, streamable) << name;
        if (!opened) continue;
        std::string reason;
        EXPECT_TRUE(LinesOf(opened, 5, reason) == StoredSamplesOf(ReadPngFile(path, deep)))
            << name << ": " << reason;
    }
    // A 16-bit file for a caller of 8 bits: the whole reader gives its refusal.
    const LineSourceResult eight = OpenPngLines(fixtures / "png16/im-grey16.png");
    EXPECT_FALSE(eight);
    EXPECT_FALSE(eight.streamable);
}

// Reads in any order: one below the next line passes over those between, one above the two
// lines kept starts again from the top.
TEST(PngLines, ReadsOutOfOrderGiveTheirLines) {
    const std::vector<std::uint8_t> rows = StoredRows(50, 40, 1);
    const test::TempFolder folder;
    test::WriteWhole(folder / "in.png", LibpngFile(50, 40, 8, PNG_ALL_FILTERS, rows));
    LineSourceResult opened = OpenPngLines(folder / "in.png");
    ASSERT_TRUE(opened.source);
    LineSource& source = *opened.source;
    EXPECT_TRUE(source.readsInOrder());
    EXPECT_GT(source.ownBytes(), 0U);
    // For two reads it keeps the image: its bytes count.
    EXPECT_EQ(source.ownBytes(true), source.ownBytes() + 50U * 40U);
    for (const auto& [first, end] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {10, 12}, {11, 20}, {30, 40}, {0, 3}, {38, 40}, {5, 5}, {2, 39}}) {
        std::vector<std::uint8_t> lines(static_cast<std::size_t>(end - first) * 50);
        ASSERT_TRUE(source.readLines(first, end, lines)) << source.problem();
        EXPECT_TRUE(std::equal(lines.begin(), lines.end(), rows.begin() + first * 50))
            << first << " to " << end;
    }
    std::vector<std::uint8_t> outside(50);
    EXPECT_FALSE(source.readLines(40, 41, outside));
}

}  // namespace
}  // namespace vesk
