// Recognising a file's format: by its first bytes, with the name deciding only for raw files
// (".raw" is raw whatever it holds) and for names that claim a format the bytes are not.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "core/formats/FileFormat.h"

namespace vesk {
namespace {

using namespace std::string_view_literals;

// Checks format recognition at two levels: a table of names and bytes handed straight to
// RecogniseFormat, then real files opened through RecogniseFile. Each row of the table becomes one
// test, which compares the format, its name, the start of the reason and whether the result counts
// as readable. The rows need no files on disk, so their paths serve only as names. The test on
// real files covers what the table cannot: reading the bytes, failing to read them, and putting
// the path in front of the reason.
struct Case {
    const char* label;
    const char* fileName;
    // Built from a plain literal, the view ends at the first zero byte. A row whose bytes contain
    // zeros therefore needs the sv suffix, or the test would silently pass a shorter input.
    std::string_view bytes;
    FileFormat format;
    const char* name;    // the format's name in the result
    // Must not be null, since the test builds a string_view from it.
    const char* reason;  // the start of the reason, "" when there is none
};

class Recognise : public ::testing::TestWithParam<Case> {};

TEST_P(Recognise, ByNameAndBytes) {
    const Case& c = GetParam();
    // The length comes from the view and not from a terminator, so zero bytes inside the sample
    // are passed on. The span only borrows the bytes, which is fine because the rows point at
    // string literals.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                              c.bytes.size());
    const RecognisedFormat result = RecogniseFormat(c.fileName, bytes);
    EXPECT_EQ(result.format, c.format);
    // For a refused file this is the format the name claims, for an unsupported one the format the
    // bytes show: JPEG bytes in photo.bmp give "JPEG". Raw results have an empty name, even when
    // the bytes look like BMP.
    EXPECT_EQ(result.name, c.name);
    // rfind from position 0 is a test for a prefix, so a row may give just the opening words of a
    // long reason.
    EXPECT_EQ(result.reason.rfind(c.reason, 0), 0U) << result.reason;
    // An empty prefix matches any text, so without this line a row expecting no reason would pass
    // with one.
    EXPECT_EQ(result.reason.empty(), std::string_view(c.reason).empty());
    EXPECT_EQ(result.readable(), std::string_view(c.reason).empty());
}

// The 8-byte signature, then the length 13 (three zeros and \r) and the type of the first chunk.
// Without sv the view would stop after the signature.
constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv;
// Four lines of 32 zeros make the 128-byte preamble, so the DICM mark starts at offset 128 and
// recognising it takes at least 132 bytes.
constexpr std::string_view kDicom =
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0DICM"sv;

// Labels become test names, so they must be unique and made of letters, digits or underscores. A
// hex escape takes in every hex digit after it: "\x18" stands apart from "ftypheic" because the f
// would otherwise join the number. The same bytes can appear under two names to show the name's
// part: "P57" is raw as a.dat but refused as a.pgm.
INSTANTIATE_TEST_SUITE_P(
    Table, Recognise,
    ::testing::Values(
        // The content decides, whatever the name says.
        Case{"BmpAsBmp", "a.bmp", "BM\x36\x04", FileFormat::Bmp, "BMP", ""},
        Case{"PngNamedBmp", "a.bmp", kPng, FileFormat::Png, "PNG", ""},
        Case{"PngNoExtension", "/x/scan", kPng, FileFormat::Png, "PNG", ""},
        Case{"TiffLittleEndian", "a.tif", "II*\0\x08\0\0\0"sv, FileFormat::Tiff, "TIFF", ""},
        Case{"TiffBigEndianNamedPng", "a.png", "MM\0*\0\0\0\x08"sv, FileFormat::Tiff, "TIFF", ""},
        Case{"BigTiff", "a.tiff", "II+\0\x08\0\0\0"sv, FileFormat::Tiff, "TIFF", ""},
        Case{"PgmBinary", "a.pgm", "P5\n3 2\n255\n", FileFormat::Pgm, "PGM", ""},
        Case{"PgmPlainNamedDat", "a.dat", "P2 3 2 255", FileFormat::Pgm, "PGM", ""},
        Case{"PgmWithComment", "a.img", "P5#made by hand\n3 2 255\n", FileFormat::Pgm, "PGM", ""},
        Case{"UpperCaseExtension", "A.PNG", kPng, FileFormat::Png, "PNG", ""},
        // A raw file may begin with anything.
        Case{"RawLooksLikeBmp", "a.raw", "BM\x36\x04", FileFormat::Raw, "", ""},
        Case{"RawLooksLikePng", "dir.png/a.RAW", kPng, FileFormat::Raw, "", ""},
        Case{"RawEmpty", "a.raw", "", FileFormat::Raw, "", ""},
        Case{"NoExtension", "scan", "\x01\x02\x03\x04", FileFormat::Raw, "", ""},
        Case{"ImgExtension", "scan.img", "\x10\x20", FileFormat::Raw, "", ""},
        Case{"DatEmpty", "scan.dat", "", FileFormat::Raw, "", ""},
        Case{"FolderWithDotNoExtension", "/a.png/scan", "xyz", FileFormat::Raw, "", ""},
        Case{"HiddenFileNamedLikeExtension", ".png", "xyz", FileFormat::Raw, "", ""},
        // "P5" that is not followed by white space is no PGM.
        Case{"P5WithoutSpace", "a.dat", "P57", FileFormat::Raw, "", ""},
        // Names that claim a format the bytes are not.
        Case{"BmpNameOtherBytes", "a.bmp", "\x01\x02\x03", FileFormat::Refused, "BMP",
             "its name says BMP, but its content is no image format VESK knows"},
        Case{"PgmName", "a.pgm", "P57", FileFormat::Refused, "PGM", "its name says PGM"},
        Case{"PngName", "/a/b.png", "\x89PNX", FileFormat::Refused, "PNG", "its name says PNG"},
        Case{"TifName", "b.TIF", "II*", FileFormat::Refused, "TIFF", "its name says TIFF"},
        Case{"TiffName", "b.tiff", "MM", FileFormat::Refused, "TIFF", "its name says TIFF"},
        Case{"JpgName", "b.jpg", "xx", FileFormat::Refused, "JPEG", "its name says JPEG"},
        Case{"JpegName", "b.jpeg", "xx", FileFormat::Refused, "JPEG", "its name says JPEG"},
        Case{"EmptyPng", "b.png", "", FileFormat::Refused, "PNG", "the file is empty"},
        // Formats VESK does not read, named in the reason.
        Case{"Jpeg", "photo.jpg", "\xFF\xD8\xFF\xE0", FileFormat::Unsupported, "JPEG",
             "it is a JPEG file, which VESK does not read"},
        Case{"JpegNamedBmp", "photo.bmp", "\xFF\xD8\xFF\xE1", FileFormat::Unsupported, "JPEG",
             "it is a JPEG file"},
        Case{"Gif87", "a.gif", "GIF87a", FileFormat::Unsupported, "GIF", "it is a GIF file"},
        Case{"Gif89NoExtension", "a", "GIF89a", FileFormat::Unsupported, "GIF", "it is a GIF file"},
        Case{"WebP", "a.webp", "RIFF\x10\0\0\0WEBPVP8 "sv, FileFormat::Unsupported, "WebP",
             "it is a WebP file"},
        Case{"Jp2", "a.jp2", "\0\0\0\x0CjP  \r\n\x87\n"sv, FileFormat::Unsupported, "JPEG 2000",
             "it is a JPEG 2000 file"},
        Case{"J2kCodestream", "a.j2k", "\xFF\x4F\xFF\x51", FileFormat::Unsupported, "JPEG 2000",
             "it is a JPEG 2000 file"},
        Case{"JpegXl", "a.jxl", "\xFF\x0A", FileFormat::Unsupported, "JPEG XL",
             "it is a JPEG XL file"},
        Case{"Heic", "a.heic",
             "\0\0\0\x18"
             "ftypheic"sv,
             FileFormat::Unsupported, "HEIF", "it is a HEIF file"},
        Case{"Avif", "a.avif",
             "\0\0\0\x1C"
             "ftypavif"sv,
             FileFormat::Unsupported, "AVIF", "it is a AVIF file"},
        Case{"Ppm", "a.ppm", "P6\n3 2\n255\n", FileFormat::Unsupported, "PPM (Netpbm colour)",
             "it is a PPM"},
        Case{"Pbm", "a.pbm", "P4 3 2\n", FileFormat::Unsupported, "PBM (Netpbm bitmap)",
             "it is a PBM"},
        Case{"Fits", "a.fits", "SIMPLE  =                    T", FileFormat::Fits, "FITS", ""},
        Case{"FitsNamedDat", "a.dat", "SIMPLE  =                    T", FileFormat::Fits, "FITS",
             ""},
        // The standard's first card, and no other, says FITS.
        Case{"FitsNotStandard", "a.fits", "SIMPLE  = T", FileFormat::Unsupported,
             "non-standard FITS", "it is a non-standard FITS file"},
        Case{"Dicom", "a.dcm", kDicom, FileFormat::Unsupported, "DICOM", "it is a DICOM file"},
        Case{"Pdf", "a.pdf", "%PDF-1.4", FileFormat::Unsupported, "PDF", "it is a PDF file"},
        // ".raw" wins over a recognised unsupported format too.
        Case{"RawLooksLikeJpeg", "a.raw", "\xFF\xD8\xFF", FileFormat::Raw, "", ""}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

TEST(RecogniseFile, ReadsTheFirstBytesAndNamesTheFile) {
    test::TempFolder folder;
    // The name claims BMP while the bytes are PNG, so the right answer can come only from the
    // content.
    const auto png = folder / "p.bmp";
    test::WriteWhole(png, kPng);
    EXPECT_EQ(RecogniseFile(png).format, FileFormat::Png);
    // This extension claims no format, so the word JPEG in the reason must come from the bytes.
    const auto jpeg = folder / "j.dat";
    test::WriteWhole(jpeg, std::string_view("\xFF\xD8\xFF\xE0"));
    const RecognisedFormat refused = RecogniseFile(jpeg);
    EXPECT_EQ(refused.format, FileFormat::Unsupported);
    // The path precedes the reason here, unlike in the table's results, which start directly with
    // "it is a".
    EXPECT_EQ(refused.reason.rfind("cannot read " + jpeg.string() + ": it is a JPEG file", 0), 0U);
    const auto missing = folder / "missing.png";
    const RecognisedFormat gone = RecogniseFile(missing);
    EXPECT_EQ(gone.format, FileFormat::Refused);
    // Compared whole, so a file that cannot be opened must give the system's error and not pass
    // for an empty one, whose reason is "the file is empty".
    EXPECT_EQ(gone.reason, "cannot read " + missing.string() + ": No such file or directory");
    // A folder exists, and on Linux can even be opened for reading, but reading bytes from it
    // fails. That too must end in a refusal; its wording is left open.
    EXPECT_EQ(RecogniseFile(folder.path()).format, FileFormat::Refused);
}

}  // namespace
}  // namespace vesk
