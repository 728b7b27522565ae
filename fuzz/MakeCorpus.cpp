// Writes the seed corpora of the fuzz targets: small valid and broken files of every kind the
// readers meet, made here so that no file comes from elsewhere. Usage: make_fuzz_corpus FOLDER,
// which receives one subfolder per kind of input (bmp, descriptor, raw, numbers).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the low byte first, as bitmap headers do. The caller must have sized the vector already:
// nothing here grows it, and both `at` and `at + 1` must lie inside.
void Put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
// Low byte first again, so 1078 (0x436) becomes 36 04 00 00. Four bytes from `at` must exist.
void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Callers fill this by position, as in `{5, 3, 8, 0, true}`, so reordering the fields would
// silently change the seeds.
struct BmpShape {
    std::int32_t width = 3;
    std::int32_t height = 2;  // negative: rows stored top first
    std::uint16_t bits = 8;
    std::uint32_t compression = 0;
    bool greyPalette = true;
};

// A well-formed bitmap of the shape, its pixels a pattern that tells rows and columns apart.
Bytes MakeBmp(const BmpShape& shape) {
    const std::uint32_t bytesPerPixel = shape.bits / 8;
    // Only 8-bit images carry a palette: 256 entries of 4 bytes. With 24 bits the pixels follow
    // the headers directly.
    const std::uint32_t paletteBytes = shape.bits == 8 ? 1024 : 0;
    const std::uint32_t lines =
        static_cast<std::uint32_t>(shape.height < 0 ? -shape.height : shape.height);
    // Rows are stored in multiples of 4 bytes. Five 8-bit pixels take (5 + 3) / 4 * 4 = 8 bytes;
    // three 24-bit pixels take (9 + 3) / 4 * 4 = 12.
    const std::uint32_t rowLength =
        (static_cast<std::uint32_t>(shape.width) * bytesPerPixel + 3) / 4 * 4;
    // The file header is 14 bytes and the information header 40, so pixels start at 1078 with a
    // palette and at 54 without. The edits in BitmapSeeds rely on these numbers.
    const std::uint32_t offset = 54 + paletteBytes;
    // Starting from zeros leaves the row padding and every header field not set below at 0.
    Bytes bytes(offset + lines * rowLength, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    Put32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    Put32(bytes, 10, offset);
    Put32(bytes, 14, 40);
    Put32(bytes, 18, static_cast<std::uint32_t>(shape.width));
    // The sign is kept in the file: -3 is stored as 0xFFFFFFFD, while `lines` holds the 3 used for
    // sizes.
    Put32(bytes, 22, static_cast<std::uint32_t>(shape.height));
    Put16(bytes, 26, 1);
    Put16(bytes, 28, shape.bits);
    Put32(bytes, 30, shape.compression);
    Put32(bytes, 34, lines * rowLength);
    Put32(bytes, 38, 10000);
    Put32(bytes, 42, 10000);
    for (std::uint32_t i = 0; i < paletteBytes / 4; ++i) {
        const auto tone = static_cast<std::uint8_t>(shape.greyPalette ? i : 255 - i);
        bytes[54 + 4 * i] = tone;
        // With `greyPalette` false the middle channel departs from the other two: entry 0 is 255,
        // 0, 255 and entry 100 is 155, 50, 155.
        bytes[54 + 4 * i + 1] = static_cast<std::uint8_t>(shape.greyPalette ? tone : i / 2);
        bytes[54 + 4 * i + 2] = tone;
    }
    // Rows are filled in stored order whatever the sign of the height. Row 1, cell 2 gets 40 + 14
    // + 1 = 55; larger sums wrap at 256. Padding is not touched.
    for (std::uint32_t row = 0; row < lines; ++row) {
        for (std::uint32_t cell = 0; cell < static_cast<std::uint32_t>(shape.width) * bytesPerPixel;
             ++cell) {
            bytes[offset + row * rowLength + cell] =
                static_cast<std::uint8_t>(row * 40 + cell * 7 + 1);
        }
    }
    return bytes;
}

// Copies by the view's length, so zero bytes inside the text are kept and no terminator is added.
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

void Write(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A stream that could not be opened stays failed through the write, so this one test covers a
    // failed open as well.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
        std::exit(1);
    }
}

// Widths 1, 3, 4 and 5 at 8 bits leave 3, 1, 0 and 3 padding bytes; the two-pixel-wide images
// further down add the case of 2.
void BitmapSeeds(const std::filesystem::path& folder) {
    // Valid files: every fill length, both row orders, both kinds, a palette that is not grey.
    for (const std::int32_t width : {1, 3, 4, 5}) {
        for (const std::int32_t height : {1, 2, -3}) {
            Write(folder, "grey-" + std::to_string(width) + "x" + std::to_string(height) + ".bmp",
                  MakeBmp({width, height, 8, 0, true}));
        }
    }
    Write(folder, "colour-palette.bmp", MakeBmp({4, 2, 8, 0, false}));
    Write(folder, "rgb-2x2.bmp", MakeBmp({2, 2, 24, 0, true}));
    Write(folder, "rgb-3x1.bmp", MakeBmp({3, 1, 24, 0, true}));
    Write(folder, "rgb-top-down.bmp", MakeBmp({1, -2, 24, 0, true}));
    // Only the compression field differs here and in the next seed; the pixel rows are still
    // written plainly.
    Write(folder, "compression-2.bmp", MakeBmp({3, 2, 8, 2, true}));
    Write(folder, "compression-max.bmp", MakeBmp({3, 2, 8, 0xFFFFFFFFu, true}));
    Bytes trailing = MakeBmp({2, 2, 8, 0, true});
    trailing.insert(trailing.end(), {9, 9, 9, 9, 9});
    Write(folder, "trailing-bytes.bmp", trailing);

    // Broken files, each by one field or one byte.
    const Bytes base = MakeBmp({5, 3, 8, 0, true});
    // Each change works on a fresh copy of `base`, so edits never add up. The base has 3 rows of 8
    // bytes after offset 1078, 1102 bytes in all.
    auto broken = [&](const std::string& name, auto change) {
        Bytes bytes = base;
        change(bytes);
        Write(folder, name, bytes);
    };
    broken("rle8.bmp", [](Bytes& b) { Put32(b, 30, 1); });
    broken("bits-16.bmp", [](Bytes& b) { Put16(b, 28, 16); });
    broken("bits-1.bmp", [](Bytes& b) { Put16(b, 28, 1); });
    // Read as 24 bits, the image would need 3 rows of 16 bytes, 48 in all, where only 24 follow
    // the offset.
    broken("bits-24-offset-1078.bmp", [](Bytes& b) { Put16(b, 28, 24); });
    // One byte too early: the pixels would overlap the last byte of the palette.
    broken("offset-1077.bmp", [](Bytes& b) { Put32(b, 10, 1077); });
    broken("offset-54.bmp", [](Bytes& b) { Put32(b, 10, 54); });
    broken("width-0.bmp", [](Bytes& b) { Put32(b, 18, 0); });
    broken("width-negative.bmp", [](Bytes& b) { Put32(b, 18, 0xFFFFFFFFu); });
    broken("width-huge.bmp", [](Bytes& b) { Put32(b, 18, 0x7FFFFFFFu); });
    broken("height-0.bmp", [](Bytes& b) { Put32(b, 22, 0); });
    // This is -2147483648, whose magnitude does not fit a signed 32-bit integer; the top-down seed
    // below, -2147483647, is the nearest one that does.
    broken("height-smallest.bmp", [](Bytes& b) { Put32(b, 22, 0x80000000u); });
    broken("height-huge.bmp", [](Bytes& b) { Put32(b, 22, 0x7FFFFFFFu); });
    broken("height-huge-top-down.bmp", [](Bytes& b) { Put32(b, 22, 0x80000001u); });
    broken("wrong-type.bmp", [](Bytes& b) { b[1] = 'A'; });
    broken("one-byte-short.bmp", [](Bytes& b) { b.pop_back(); });
    // Leaves 546 of the palette's 1024 bytes, which ends the file in the middle of an entry.
    broken("palette-cut.bmp", [](Bytes& b) { b.resize(600); });
    broken("header-only.bmp", [](Bytes& b) { b.resize(54); });
    broken("header-cut.bmp", [](Bytes& b) { b.resize(53); });
    broken("signature-only.bmp", [](Bytes& b) { b.resize(2); });
    Write(folder, "empty.bmp", {});

    // Other information headers, offsets and palettes, and run-length data.
    broken("header-108-offset-1146.bmp", [](Bytes& b) {
        // The 68 added bytes stretch the 40-byte header to 108 and push the palette to 122 and the
        // pixels to 1146, so the two fields below must change with them.
        b.insert(b.begin() + 54, 68, 0);
        Put32(b, 14, 108);
        Put32(b, 10, 1146);
    });
    broken("palette-16-offset-118.bmp", [](Bytes& b) {
        // Removes 240 entries and keeps 16, which end at 54 + 64 = 118. The pixels are left alone,
        // so many of them, such as the 22 in the first row, index past the shortened palette.
        b.erase(b.begin() + 118, b.begin() + 1078);
        Put32(b, 46, 16);
        Put32(b, 10, 118);
    });
    broken("gap-before-pixels.bmp", [](Bytes& b) {
        b.insert(b.begin() + 1078, 6, 0xA5);
        Put32(b, 10, 1084);
    });
    broken("reversed-grey-palette.bmp", [](Bytes& b) {
        for (std::size_t i = 0; i < 256; ++i)
            b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = static_cast<std::uint8_t>(255 - i);
    });
    {
        // The oldest header: 12 bytes, 16-bit sizes, 3-byte palette entries up to the pixels.
        Bytes core(26 + 3 * 4 + 2 * 4, 0);
        core[0] = 'B';
        core[1] = 'M';
        // The headers end at 26 and four 3-byte entries follow, hence 38. This header has no field
        // for the number of colours; it follows from the offset, (38 - 26) / 3 = 4.
        Put32(core, 10, 38);
        Put32(core, 14, 12);
        Put16(core, 18, 3);
        Put16(core, 20, 2);
        Put16(core, 22, 1);
        Put16(core, 24, 8);
        for (std::size_t i = 0; i < 4; ++i)
            core[26 + 3 * i] = core[27 + 3 * i] = core[28 + 3 * i] =
                static_cast<std::uint8_t>(60 * i);
        // Each row is three pixels and one padding byte, here 3 rather than 0. All values stay
        // within the four palette entries.
        for (std::size_t i = 0; i < 8; ++i) core[38 + i] = static_cast<std::uint8_t>(i % 4);
        Write(folder, "header-12.bmp", core);
    }
    auto runLength = [&](const std::string& name, std::int32_t width, std::int32_t height,
                         const Bytes& data) {
        // MakeBmp supplies the headers and palette, and its plain rows are cut off at 1078 to make
        // room for the coded data. The size fields at 2 and 34 keep describing the plain rows.
        Bytes bytes = MakeBmp({width, height, 8, 1, true});
        bytes.resize(1078);
        bytes.insert(bytes.end(), data.begin(), data.end());
        Write(folder, name, bytes);
    };
    // A pair is a count and a value; a count of 0 introduces a code: 0 0 ends the line, 0 1 ends
    // the image. So this is 9 9 8 8, then 7 7 7 7.
    runLength("rle-runs.bmp", 4, 2, {2, 9, 2, 8, 0, 0, 4, 7, 0, 0, 0, 1});
    // Runs here fill the padded row: 8 pixels for a width of 5, then 5 + 3.
    runLength("rle-padded.bmp", 5, 2, {8, 3, 0, 0, 5, 4, 3, 0, 0, 0, 0, 1});
    // After one pixel, 0 2 2 1 moves two columns and one line on. The later 0 3 announces three
    // literal values, followed by a zero that keeps the data on an even length.
    runLength("rle-delta-literal.bmp", 4, 3,
              {1, 5, 0, 2, 2, 1, 1, 6, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1});
    runLength("rle-past-line.bmp", 3, 1, {9, 1, 0, 1});
}

// Run-length data for fuzz_bmp_run_length: four bytes of shape (width - 1 in 9 bits, height - 1,
// palette kind), then the coded data.
void RunLengthSeeds(const std::filesystem::path& folder) {
    // The first seed reads as width 3 + 1 = 4, height 1 + 1 = 2, palette kind 0, then the same
    // codes as rle-runs.bmp. The last one announces four literal values and holds two.
    const std::vector<std::pair<std::string, Bytes>> seeds{
        {"runs-and-ends", {3, 0, 1, 0, 2, 9, 2, 8, 0, 0, 4, 7, 0, 0, 0, 1}},
        {"literal-odd", {2, 0, 0, 0, 0, 3, 5, 6, 7, 0, 0, 1}},
        {"padded-lines", {4, 0, 1, 0, 8, 3, 0, 0, 5, 4, 3, 0, 0, 0, 0, 1}},
        {"delta", {3, 0, 2, 1, 1, 5, 0, 2, 2, 1, 1, 6, 0, 1}},
        {"early-end-reversed", {2, 0, 1, 1, 3, 4, 0, 1}},
        {"no-end-mark", {1, 0, 1, 0, 2, 1, 0, 0, 2, 2, 0, 0}},
        {"short-palette", {3, 0, 0, 7, 4, 2, 0, 1}},
        {"colour-palette", {3, 0, 0, 6, 0, 4, 200, 1, 2, 3, 0, 1}},
        {"run-past-line", {4, 0, 0, 0, 9, 1, 0, 1}},
        {"run-past-image", {1, 0, 0, 0, 2, 1, 0, 0, 2, 1}},
        {"ends-inside", {3, 0, 0, 0, 0, 4, 1, 2}},
    };
    for (const auto& [name, bytes] : seeds) Write(folder, name + ".rle", bytes);
}

void PgmSeeds(const std::filesystem::path& folder) {
    // Entries with a zero byte among their samples need an explicit length, since a view made from
    // a bare literal stops at the first zero. Change the length together with the text. Two-byte
    // samples put the high byte first: 03 e8 is 1000, exactly that file's maximum.
    const std::vector<std::pair<std::string, std::string_view>> seeds{
        {"binary", std::string_view("P5\n3 2\n255\n\x01\x02\x03\x04\x05\x06", 17)},
        {"binary-max15", std::string_view("P5 4 1 15\n\x00\x01\x07\x0f", 14)},
        {"binary-comments", std::string_view("P5 #c\n2 #w\n1\n200\n\x10\xc8", 20)},
        {"plain", "P2\n3 2\n255\n0 1 2\n253 254 255\n"},
        {"plain-max100", "P2 # plain\n4 1\n100\n1 10 50 99\n"},
        {"plain-comments-among", "P2 2 1 255\n4 # five\n5\n"},
        {"sixteen-bits", "P5 1 1 65535\n\x01\x02"},
        {"sixteen-bits-max1000", std::string_view("P5 2 1 1000\n\x03\xe8\x00\x07", 16)},
        {"sixteen-bits-plain", "P2 3 1 65535\n0 40000 65535\n"},
        {"sixteen-bits-short", "P5 2 1 300\n\x01\x02\x03"},
        {"above-maximum", "P2 2 1 100 7 101"},
        {"short-binary", "P5 2 2 255\n\x01"},
        {"huge-claim", "P5 2147483647 2147483647 255\n"},
        {"colour", "P6 1 1 255\n\x01\x02\x03"},
        {"zero-width", "P2 0 1 255\n"},
    };
    for (const auto& [name, text] : seeds) Write(folder, name + ".pgm", Text(text));
}

void DescriptorSeeds(const std::filesystem::path& folder) {
    // Several pairs sit on either side of the signed 32-bit limits, such as 2147483647 and
    // 2147483648; the twenty-digit number overflows 64 bits too.
    const std::vector<std::pair<std::string, std::string_view>> seeds{
        {"one-line", "512 768"},
        {"saved", "512\r\n768\r\n1\r\n0\r\n255\r\n"},
        {"opened", "64\n32\n"},
        {"signs-and-blanks", "  +7\t-9\v"},
        {"form-feed", "3\f4"},
        {"letters", "abc"},
        {"empty", ""},
        {"one-number", "12"},
        {"number-then-text", "12 x 5"},
        {"largest", "2147483647 2147483647"},
        {"lines-too-large", "2147483648 1"},
        {"columns-too-small", "1 -2147483649"},
        {"smallest", "-2147483648 5"},
        {"zeros", "0 0"},
        {"very-long-number", "99999999999999999999 1"},
        {"lone-sign", "- 5 6"},
        {"decimal", "12.5 3"},
    };
    for (const auto& [name, text] : seeds) Write(folder, name + ".txt", Text(text));
}

void RawSeeds(const std::filesystem::path& folder) {
    auto raw = [&](const std::string& name, std::string_view descriptor, std::size_t bytes) {
        Bytes input = Text(descriptor);
        // The first zero byte separates the descriptor from the pixels. Pixel values wrap at 256
        // and may be zero themselves, so only the first one can mark the split.
        input.push_back(0);
        for (std::size_t i = 0; i < bytes; ++i)
            input.push_back(static_cast<std::uint8_t>(i * 13 + 5));
        Write(folder, name, input);
    };
    raw("exact", "2 3", 6);
    // The descriptor asks for 10 * 20 = 200 bytes; this seed holds half of them and the next one
    // five times as many.
    raw("short-file", "10 20", 100);
    raw("long-file", "10 20", 1000);
    raw("no-pixels", "4 4", 0);
    raw("saved-descriptor", "3\r\n5\r\n1\r\n0\r\n255\r\n", 15);
    raw("zero-lines", "0 5", 2);
    raw("negative", "-1 3", 3);
    raw("malformed", "abc", 3);
    raw("one-line", "1 300", 300);
    raw("above-cap", "2000 2000", 10);
    raw("beyond-memory", "100000 100000", 10);
    // 4294967296 is 2 to the 32nd, which would turn into 0 if cut to 32 bits.
    raw("beyond-range", "4294967296 1", 1);
    // Written directly because the helper would add the zero byte.
    Write(folder, "no-separator", Text("7 7"));
}

void NumberSeeds(const std::filesystem::path& folder) {
    // Beyond plain numbers, these cover exponents without digits, a decimal comma, the edges of
    // 32-bit integers, and doubles that overflow, underflow or are subnormal (4e-320).
    const std::vector<std::string_view> seeds{
        "12.5",
        "7%",
        "2,5",
        "inf",
        "nan",
        "0x1A",
        " -3",
        "12x",
        "",
        "abc",
        "1e5",
        "1e",
        "1e+",
        "-.5",
        ".5",
        "5.",
        ".",
        "1e400",
        "-1e-400",
        "4e-320",
        "+0",
        "-0",
        "2147483647",
        "2147483648",
        "-2147483649",
        "  \t\n 42",
        "1234567890123456789012345678901234567890",
        "1.7976931348623157e308",
        "1.8e308",
        "0.00000000000000000000000000000000000000001",
        "33.3",
        "32.8",
        "100",
        "-5e-1",
        "1E3",
        "9e99999999999999999999",
    };
    // Names come from the position in the list, so inserting an entry in the middle renames every
    // later seed; append new ones instead.
    int index = 0;
    for (const std::string_view text : seeds)
        Write(folder, "number-" + std::to_string(index++), Text(text));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // A failed write ends the process with status 1 inside Write, so the folders after it are not
    // filled; wrong usage gives 2.
    BitmapSeeds(root / "bmp");
    RunLengthSeeds(root / "rle");
    PgmSeeds(root / "pgm");
    DescriptorSeeds(root / "descriptor");
    RawSeeds(root / "raw");
    NumberSeeds(root / "numbers");
    return 0;
}
