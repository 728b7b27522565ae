// FITS files: those astropy wrote (tests/fixtures/fits, made by make-fits-fixtures.sh) give, pixel
// for pixel, the samples astropy read from them, the file's last row as the picture's top line;
// each one VESK refuses gives its reason; files made here cover the rules of BZERO and BSCALE, the
// caller that takes only 8-bit images, names that cfitsio's extended syntax would read as
// something else, damaged and hostile headers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "TestFiles.h"
#include "core/formats/FitsFile.h"
#include "core/formats/FormatTable.h"
#include "core/formats/ImageFiles.h"
#include "core/formats/ReadingMemory.h"
#include "support/Sanitizers.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::ReadWhole;
using test::TempFolder;
using test::WriteWhole;

const fs::path kFixtures = fs::path(VESK_FIXTURES_DIR) / "fits";

constexpr GreyReadLimits kDeep{kBatchBytesPerPixel, 0, true};

// ---- Files astropy wrote --------------------------------------------------------------------

struct Recorded {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string type;  // astropy's: uint8, uint16, int16
};

// What expected.txt says of each file: its size and the type astropy read its samples as.
std::map<std::string, Recorded> RecordedFiles() {
    std::map<std::string, Recorded> files;
    std::ifstream in(kFixtures / "expected.txt");
    std::string name;
    Recorded file;
    while (in >> name >> file.width >> file.height >> file.type) files[name] = file;
    return files;
}

// The samples astropy read, in its order of rows (the file's).
std::vector<std::int32_t> AstropySamples(const std::string& name) {
    const std::string bytes = ReadWhole(kFixtures / (name + ".astropy"));
    std::vector<std::int32_t> samples(bytes.size() / 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::uint32_t value = 0;
        for (int b = 3; b >= 0; --b) {
            value =
                value << 8 | static_cast<std::uint8_t>(bytes[4 * i + static_cast<std::size_t>(b)]);
        }
        samples[i] = static_cast<std::int32_t>(value);
    }
    return samples;
}

class ReadsAsAstropyDoes : public ::testing::TestWithParam<const char*> {};

TEST_P(ReadsAsAstropyDoes, EveryPixelWithTheLastRowOnTop) {
    const std::string name = GetParam();
    const auto files = RecordedFiles();
    const auto file = files.find(name);
    ASSERT_NE(file, files.end()) << name << " is not in expected.txt";
    const Recorded& recorded = file->second;
    const std::vector<std::int32_t> astropy = AstropySamples(name);
    ASSERT_EQ(astropy.size(),
              static_cast<std::size_t>(recorded.width) * static_cast<std::size_t>(recorded.height));

    const GreyImageResult result = ReadFitsFile(kFixtures / name, kDeep);
    ASSERT_TRUE(result) << result.reason;
    const bool deep = recorded.type != "uint8";
    ASSERT_EQ(result.deepImage.has_value(), deep);
    ASSERT_EQ(result.image.has_value(), !deep);
    const std::int32_t columns = deep ? result.deepImage->columns() : result.image->columns();
    const std::int32_t lines = deep ? result.deepImage->lines() : result.image->lines();
    ASSERT_EQ(columns, recorded.width);
    ASSERT_EQ(lines, recorded.height);
    // Signed samples read by order: 32768 added, and said so.
    const std::int32_t offset = recorded.type == "int16" ? 32768 : 0;
    if (deep) {
        EXPECT_EQ(result.deepSamples.signedByOrder, offset != 0);
    }
    for (std::int32_t line = 0; line < lines; ++line) {
        // The first row of the data is the bottom of the picture.
        const std::size_t row = static_cast<std::size_t>(lines - 1 - line);
        for (std::int32_t column = 0; column < columns; ++column) {
            const std::int32_t want = astropy[row * static_cast<std::size_t>(columns) +
                                              static_cast<std::size_t>(column)] +
                                      offset;
            const std::int32_t got =
                deep ? result.deepImage->at(column, line) : result.image->at(column, line);
            ASSERT_EQ(got, want) << "line " << line << ", column " << column;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReadsAsAstropyDoes,
                         ::testing::Values("uint16.fits", "int16.fits", "uint8.fits",
                                           "uint16-third-axis-1.fits", "extension-uint16.fits",
                                           "table-then-image-int16.fits",
                                           "rice-compressed-uint16.fits",
                                           "gzip-compressed-uint8.fits"),
                         [](const ::testing::TestParamInfo<const char*>& caseInfo) {
                             std::string name = caseInfo.param;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name) {
                                 if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
                             }
                             return name;
                         });

struct Refused {
    const char* file;
    const char* reason;  // after "cannot read PATH: "
};

void PrintTo(const Refused& c, std::ostream* out) { *out << c.file; }

class RefusedFixture : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedFixture, WithItsReason) {
    const Refused& c = GetParam();
    const fs::path path = kFixtures / c.file;
    const GreyImageResult result = ReadFitsFile(path, kDeep);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.reason, "cannot read " + path.string() + ": " + c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RefusedFixture,
    ::testing::Values(
        Refused{"refused-float32.fits",
                "it is a FITS image of 32-bit floating-point numbers; VESK "
                "reads FITS images of 8-bit or 16-bit integers"},
        Refused{"refused-float64.fits",
                "it is a FITS image of 64-bit floating-point numbers; VESK "
                "reads FITS images of 8-bit or 16-bit integers"},
        Refused{"refused-int32.fits",
                "it is a FITS image of 32-bit integers; VESK reads FITS images of 8-bit or 16-bit "
                "integers"},
        Refused{"refused-int64.fits",
                "it is a FITS image of 64-bit integers; VESK reads FITS images of 8-bit or 16-bit "
                "integers"},
        Refused{"refused-3-axes-of-3.fits",
                "it is a FITS image of 3 axes (37 x 23 x 3); VESK "
                "reads FITS images of 2 axes (or of 3, the third 1 "
                "long)"},
        Refused{"refused-1-axis.fits",
                "it is a FITS image of 1 axis (37); VESK reads FITS images "
                "of 2 axes (or of 3, the third 1 long)"},
        Refused{"refused-table-only.fits",
                "it holds no image (its primary array is empty, and no "
                "image extension follows)"},
        Refused{"refused-hcompress-uint16.fits",
                "it is a FITS image compressed with HCOMPRESS_1; VESK reads FITS images "
                "uncompressed or compressed with RICE_1 or GZIP"},
        Refused{"refused-plio-uint8.fits",
                "it is a FITS image compressed with PLIO_1; VESK reads FITS images uncompressed or "
                "compressed with RICE_1 or GZIP"}),
    [](const ::testing::TestParamInfo<Refused>& caseInfo) {
        std::string name = caseInfo.param.file;
        name = name.substr(8, name.find('.') - 8);
        for (char& c : name) {
            if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
        }
        return name;
    });

TEST(FitsFixtures, ACallerOfEightBitsReadsEightBitFilesAndRefusesSixteenBitOnes) {
    for (const char* name : {"uint16.fits", "int16.fits", "rice-compressed-uint16.fits"}) {
        const fs::path path = kFixtures / name;
        const GreyImageResult result = ReadFitsFile(path);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.reason, "cannot read " + path.string() +
                                     ": it is a 16-bit image; VESK reads images of 8 bits or "
                                     "fewer per sample");
    }
    const GreyImageResult eight = ReadFitsFile(kFixtures / "uint8.fits");
    ASSERT_TRUE(eight) << eight.reason;
    EXPECT_TRUE(eight.image.has_value());
    EXPECT_FALSE(eight.deepImage.has_value());
}

TEST(FitsFixtures, DamagedCopiesAreRefusedWithAReason) {
    // Cut short at every block and inside the first card; one card's value made nonsense.
    const TempFolder folder;
    for (const char* name : {"uint16.fits", "extension-uint16.fits", "rice-compressed-uint16.fits",
                             "gzip-compressed-uint8.fits"}) {
        const std::string whole = ReadWhole(kFixtures / name);
        for (std::size_t length : {std::size_t{10}, std::size_t{2879}, std::size_t{2880},
                                   std::size_t{2881}, whole.size() - 2880, whole.size() - 1500}) {
            const fs::path cut = folder / "cut.fits";
            WriteWhole(cut, std::string_view(whole).substr(0, length));
            const GreyImageResult result = ReadFitsFile(cut, kDeep);
            if (!result) {
                EXPECT_EQ(result.reason.rfind("cannot read " + cut.string() + ": ", 0), 0U)
                    << result.reason;
                EXPECT_GT(result.reason.size(), cut.string().size() + 14) << name << " " << length;
            } else {
                // Only a copy that lost no more than the padding of its last block reads.
                EXPECT_GE(length, whole.size() - 2880 + 37 * 23 * 2) << name << " " << length;
            }
        }
        std::string nonsense = whole;
        const std::size_t bitpix = nonsense.find("BITPIX  =");
        ASSERT_NE(bitpix, std::string::npos);
        nonsense.replace(bitpix + 10, 20, "             'FOUR'");
        const fs::path damaged = folder / "damaged.fits";
        WriteWhole(damaged, nonsense);
        const GreyImageResult result = ReadFitsFile(damaged, kDeep);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.reason.rfind(
                      "cannot read " + damaged.string() + ": the FITS data is damaged (", 0),
                  0U)
            << result.reason;
    }
}

// ---- Files made here --------------------------------------------------------------------------

// One header card: the keyword in its 8 columns, "= ", the value ending in the 30th column.
std::string Card(std::string_view keyword, std::string_view value) {
    std::string card(keyword);
    card.resize(8, ' ');
    card += "= ";
    card += std::string(value.size() < 20 ? 20 - value.size() : 0, ' ');
    card += value;
    card.resize(80, ' ');
    return card;
}

// A FITS file of these cards (SIMPLE first, END added) and data, each padded to its blocks.
std::string FitsBytes(const std::vector<std::string>& cards, std::string_view data) {
    std::string file = Card("SIMPLE", "T");
    for (const std::string& card : cards) file += card;
    file += std::string("END").append(77, ' ');
    file.resize((file.size() + 2879) / 2880 * 2880, ' ');
    file += data;
    file.resize((file.size() + 2879) / 2880 * 2880, '\0');
    return file;
}

// 16-bit samples as the format stores them, most significant byte first.
std::string BigEndian16(const std::vector<std::int32_t>& samples) {
    std::string data;
    for (const std::int32_t sample : samples) {
        const auto bits = static_cast<std::uint16_t>(sample);
        data += static_cast<char>(bits >> 8);
        data += static_cast<char>(bits & 0xFF);
    }
    return data;
}

std::vector<std::string> Image16(int columns, int lines, std::vector<std::string> more = {}) {
    std::vector<std::string> cards{Card("BITPIX", "16"), Card("NAXIS", "2"),
                                   Card("NAXIS1", std::to_string(columns)),
                                   Card("NAXIS2", std::to_string(lines))};
    cards.insert(cards.end(), more.begin(), more.end());
    return cards;
}

std::span<const std::uint8_t> Span(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

TEST(FitsRows, TheFirstRowOfTheDataIsTheBottomLine) {
    const std::string file = FitsBytes(
        {Card("BITPIX", "8"), Card("NAXIS", "2"), Card("NAXIS1", "2"), Card("NAXIS2", "3")},
        std::string("\x01\x02\x03\x04\x05\x06", 6));
    const GreyImageResult result = ReadFitsBytes(Span(file));
    ASSERT_TRUE(result) << result.reason;
    const GreyRaster& image = *result.image;
    EXPECT_EQ((std::vector<int>{image.at(0, 0), image.at(1, 0), image.at(0, 1), image.at(1, 1),
                                image.at(0, 2), image.at(1, 2)}),
              (std::vector<int>{5, 6, 3, 4, 1, 2}));
}

struct Scaling {
    const char* name;
    std::vector<std::string> cards;  // beside BITPIX, NAXIS and the sizes
    std::vector<std::int32_t> stored;
    std::vector<std::int32_t> values;  // of the picture's lines from the top; empty: refused
    bool signedByOrder;
    const char* reason;
};

void PrintTo(const Scaling& c, std::ostream* out) { *out << c.name; }

class FitsScaling : public ::testing::TestWithParam<Scaling> {};

TEST_P(FitsScaling, GivesTheValuesOrTheReason) {
    const Scaling& c = GetParam();
    // Two lines of two: the stored rows bottom first.
    const std::string file = FitsBytes(Image16(2, 2, c.cards), BigEndian16(c.stored));
    const GreyImageResult result = ReadFitsBytes(Span(file), kDeep);
    if (c.values.empty()) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.reason, c.reason);
        return;
    }
    ASSERT_TRUE(result) << result.reason;
    ASSERT_TRUE(result.deepImage.has_value());
    const DeepRaster& image = *result.deepImage;
    EXPECT_EQ(
        (std::vector<std::int32_t>{image.at(0, 0), image.at(1, 0), image.at(0, 1), image.at(1, 1)}),
        c.values);
    EXPECT_EQ(result.deepSamples.signedByOrder, c.signedByOrder);
    EXPECT_EQ(result.deepSamples.bits, 16U);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, FitsScaling,
    ::testing::Values(
        Scaling{"UnsignedByBzero",
                {Card("BZERO", "32768"), Card("BSCALE", "1")},
                {-32768, -1, 0, 32767},
                {32768, 65535, 0, 32767},
                false,
                ""},
        Scaling{
            "SignedWithoutBzero", {}, {-32768, -1, 0, 32767}, {32768, 65535, 0, 32767}, true, ""},
        Scaling{"SignedWithBzeroZero",
                {Card("BZERO", "0.0"), Card("BSCALE", "1.0")},
                {-5, 5, 100, -100},
                {32868, 32668, 32763, 32773},
                true,
                ""},
        Scaling{"ScaledToWholeValues",
                {Card("BZERO", "100"), Card("BSCALE", "2")},
                {0, 1, 10, 32717},
                {120, 65534, 100, 102},
                false,
                ""},
        Scaling{"ScaledBelowZero",
                {Card("BZERO", "100"), Card("BSCALE", "2")},
                {0, 1, -51, 3},
                {},
                false,
                "its samples, scaled by BSCALE 2 and BZERO 100, are not all whole numbers from 0 "
                "to 65535 (the pixel at line 0, column 0 is -2); VESK reads 16-bit FITS images of "
                "such values"},
        Scaling{
            "ScaledBetweenWholeValues",
            {Card("BZERO", "0"), Card("BSCALE", "0.5")},
            {2, 4, 6, 7},
            {},
            false,
            "its samples, scaled by BSCALE 0.5 and BZERO 0, are not all whole numbers from 0 to "
            "65535 (the pixel at line 0, column 1 is 3.5); VESK reads 16-bit FITS images of "
            "such values"}),
    [](const ::testing::TestParamInfo<Scaling>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST(FitsScaling, EightBitSamplesScaledAreRefused) {
    const std::string file =
        FitsBytes({Card("BITPIX", "8"), Card("NAXIS", "2"), Card("NAXIS1", "1"),
                   Card("NAXIS2", "1"), Card("BZERO", "-128")},
                  std::string(1, '\x10'));
    const GreyImageResult result = ReadFitsBytes(Span(file), kDeep);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.reason,
              "it is a FITS image of 8-bit samples scaled by BSCALE 1 and BZERO -128; VESK reads "
              "8-bit FITS images whose samples are their tones");
}

TEST(FitsBytes, WhatIsNoFitsFileIsRefused) {
    for (const std::string& bytes :
         {std::string(), std::string("SIMPLE  =                    F"), std::string("\x89PNG\r\n"),
          std::string("SIMPLE  =                    T").append(100, ' ')}) {
        const GreyImageResult result = ReadFitsBytes(Span(bytes), kDeep);
        ASSERT_FALSE(result);
        EXPECT_FALSE(result.reason.empty());
    }
}

// ---- Names ------------------------------------------------------------------------------------

// Runs in `folder` for as long as it lives.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : saved_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~InFolder() { fs::current_path(saved_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path saved_;
};

TEST(FitsNames, ANameIsTheFileItNamesWhateverCfitsioWouldMakeOfIt) {
    // Each of these would be, to cfitsio's extended syntax, an extension of another file, the
    // standard input, a file in memory, a file to overwrite, a home folder or a name without its
    // first space. Each holds the 8-bit image; "a.fits" beside them holds the 16-bit one, whose
    // first extension a bracketed name would open.
    const TempFolder folder;
    const std::string eight = ReadWhole(kFixtures / "uint8.fits");
    WriteWhole(folder / "a.fits", ReadWhole(kFixtures / "extension-uint16.fits"));
    const GreyImageResult expected = ReadFitsFile(kFixtures / "uint8.fits", kDeep);
    ASSERT_TRUE(expected) << expected.reason;
    const InFolder inside(folder.path());
    for (const char* name : {"a.fits[1]", "-", "mem:", "!a.fits", "~a.fits", " a.fits",
                             "a.fits[1][col X=Y]", "a.fits+1"}) {
        WriteWhole(folder / name, eight);
        for (const fs::path& path : {fs::path(name), folder / name}) {
            const GreyImageResult result = ReadFitsFile(path, kDeep);
            ASSERT_TRUE(result) << path << ": " << result.reason;
            ASSERT_TRUE(result.image.has_value()) << path;
            EXPECT_TRUE(test::SamePixels(*result.image, *expected.image)) << path;
        }
    }
    const GreyImageResult a = ReadFitsFile("a.fits", kDeep);
    ASSERT_TRUE(a) << a.reason;
    EXPECT_TRUE(a.deepImage.has_value());
}

// ---- Hostile headers ----------------------------------------------------------------------

// Reads `path` in a child whose address space may grow by 64 MB only: "milliseconds|reason", or
// what went wrong ("read", "limit refused", "child failed ...").
std::string ReadInLittleMemory(const fs::path& path) {
    return test::RunInChild([&]() -> std::string {
        ::alarm(10);  // a reader that went on for ever ends the child, and the test fails
        test::AddressSpaceLimit limit(std::uint64_t{64} << 20);
        if (!limit.ok()) return "limit refused";
        const auto start = std::chrono::steady_clock::now();
        const GreyImageResult result = ReadFitsFile(path, kDeep);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        limit.Restore();
        if (result) return "read";
        return std::to_string(took) + "|" + result.reason;
    });
}

struct Claim {
    const char* name;
    std::string file;
    const char* reason;  // after "cannot read PATH: "
};

TEST(FitsHostile, HeadersThatClaimHugeSizesAreRefusedAtOnceInLittleMemory) {
    if (test::kUnderAddressSanitizer) GTEST_SKIP() << "no address-space limit under ASan";
    const TempFolder folder;
    // A table before the image whose header claims a million fields, of which cfitsio would
    // describe every one as it moves to the table.
    std::string table = FitsBytes({Card("BITPIX", "8"), Card("NAXIS", "0")}, {});
    std::string tableHead = "XTENSION= 'BINTABLE'";
    tableHead.resize(80, ' ');
    for (const std::string& card :
         {Card("BITPIX", "8"), Card("NAXIS", "2"), Card("NAXIS1", "0"), Card("NAXIS2", "0"),
          Card("PCOUNT", "0"), Card("GCOUNT", "1"), Card("TFIELDS", "1000000")}) {
        tableHead += card;
    }
    tableHead += std::string("END").append(77, ' ');
    tableHead.resize(2880, ' ');
    table += tableHead;
    const std::vector<Claim> claims{
        {"SixteenBitMillionSquare", FitsBytes(Image16(1000000, 1000000), {}),
         "the file ends before its image data does (its data takes 2 TB from byte 2880, and the "
         "file holds 2.9 KB)"},
        {"EightBitTwoGigabyteColumns",
         FitsBytes({Card("BITPIX", "8"), Card("NAXIS", "2"), Card("NAXIS1", "2147483647"),
                    Card("NAXIS2", "1")},
                   {}),
         "the file ends before its image data does (its data takes 2.1 GB from byte 2880, and "
         "the file holds 2.9 KB)"},
        {"ThreeAxes",
         FitsBytes({Card("BITPIX", "8"), Card("NAXIS", "3"), Card("NAXIS1", "40000"),
                    Card("NAXIS2", "40000"), Card("NAXIS3", "1")},
                   {}),
         "the file ends before its image data does (its data takes 1.6 GB from byte 2880, and "
         "the file holds 2.9 KB)"},
        {"TableOfAMillionFields", table,
         "the FITS data is damaged (a table claims 1000000 fields, where the format allows at "
         "most 999)"},
    };
    for (const Claim& claim : claims) {
        const fs::path path = folder / "claim.fits";
        ASSERT_LE(claim.file.size(), 5760U) << claim.name;
        WriteWhole(path, claim.file);
        const std::string answer = ReadInLittleMemory(path);
        ASSERT_EQ(answer.rfind("child failed", 0), std::string::npos) << claim.name << answer;
        ASSERT_NE(answer, "read") << claim.name;
        if (answer == "limit refused") GTEST_SKIP() << answer;
        const std::size_t bar = answer.find('|');
        ASSERT_NE(bar, std::string::npos) << answer;
        EXPECT_LT(std::stol(answer.substr(0, bar)), 100) << claim.name << ", milliseconds";
        EXPECT_EQ(answer.substr(bar + 1), "cannot read " + path.string() + ": " + claim.reason)
            << claim.name;
    }
}

TEST(FitsHostile, AnImageTooLargeForTheMemoryIsRefusedForIt) {
    // 30000 x 30000 16-bit pixels, as the file's length allows (a hole), in 1 GB of memory.
    const TempFolder folder;
    const fs::path path = folder / "large.fits";
    WriteWhole(path, FitsBytes(Image16(30000, 30000), {}));
    fs::resize_file(path, 2880 + std::uint64_t{30000} * 30000 * 2);
    const GreyImageResult result = ReadFitsFile(path, {kBatchBytesPerPixel, 1U << 30, true});
    ASSERT_FALSE(result);
    EXPECT_NE(result.reason.find("memory"), std::string::npos) << result.reason;
}

// ---- Through the format table ---------------------------------------------------------------

TEST(FitsFormat, IsReadByTheTableAndNeverOfferedAsAnOutput) {
    const TempFolder folder;
    for (const char* name : {"x.fits", "x.FIT", "x.fts", "x.dat"}) {
        WriteWhole(folder / name, ReadWhole(kFixtures / "uint16.fits"));
        EXPECT_EQ(RecogniseFile(folder / name).format, FileFormat::Fits) << name;
        ImageReadRequest request;
        request.bytesPerPixel = kBatchBytesPerPixel;
        request.acceptsDeep = true;
        const LoadedImage loaded = LoadImageFile(folder / name, request);
        ASSERT_TRUE(loaded) << loaded.reason;
        EXPECT_TRUE(loaded.deep());
        const std::optional<HeaderSize> size = ReadHeaderSize(folder / name, FileFormat::Fits);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->lines, 23);
        EXPECT_EQ(size->columns, 37);
        EXPECT_GT(ReaderBytes(folder / name, FileFormat::Fits), 0U);
        request.acceptsDeep = false;
        EXPECT_EQ(LoadImageFile(folder / name, request).reason,
                  "cannot read " + (folder / name).string() +
                      ": it is a 16-bit image; VESK reads images of 8 bits or fewer per sample");
    }
    // A name that says FITS on bytes of no format is refused, as for the other formats.
    WriteWhole(folder / "not.fits", "just some text, long enough to be looked at");
    const RecognisedFormat text = RecogniseFile(folder / "not.fits");
    EXPECT_EQ(text.format, FileFormat::Refused);
    EXPECT_NE(text.reason.find("its name says FITS"), std::string::npos) << text.reason;
    // Read, never written.
    EXPECT_FALSE(OutputFormatOf("out.fits").has_value());
    EXPECT_EQ(OutputExtensionsText().find(".fit"), std::string::npos);
    EXPECT_NE(ReadFormatNames().find("FITS"), std::string::npos);
    EXPECT_NE(OutputNameProblem("out.fits").find("a format VESK does not write"),
              std::string::npos);
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// ---- Inputs the fuzz target stopped on ------------------------------------------------------

struct FoundByFuzzing {
    const char* file;    // in tests/fixtures/hostile
    const char* reason;  // the start of the refusal
    // Whether the file gives the same reason as its bytes in memory: cfitsio reads a header
    // that runs into a last block cut short differently from each.
    bool alike = true;
};

void PrintTo(const FoundByFuzzing& c, std::ostream* out) { *out << c.file; }

class FitsFoundByFuzzing : public ::testing::TestWithParam<FoundByFuzzing> {};

// Each is refused alike from its file and from memory, with its reason.
TEST_P(FitsFoundByFuzzing, IsReadAlikeFromTheFileAndFromMemory) {
    const FoundByFuzzing& c = GetParam();
    const fs::path path = fs::path(VESK_FIXTURES_DIR) / "hostile" / c.file;
    const std::string bytes = ReadWhole(path);
    const GreyImageResult fromFile = ReadFitsFile(path, kDeep);
    const GreyImageResult fromMemory = ReadFitsBytes(Span(bytes), kDeep);
    ASSERT_FALSE(fromMemory);
    EXPECT_EQ(fromMemory.reason.rfind(c.reason, 0), 0U) << fromMemory.reason;
    if (c.alike) {
        EXPECT_EQ(fromFile.reason, "cannot read " + path.string() + ": " + fromMemory.reason);
    } else {
        EXPECT_EQ(fromFile.reason.rfind("cannot read " + path.string() + ": " + c.reason, 0), 0U)
            << fromFile.reason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, FitsFoundByFuzzing,
    ::testing::Values(
        // cfitsio reads memory past the end of such a block, and refuses to read a file's.
        FoundByFuzzing{"fits-last-block-cut-short.fits",
                       "the file ends inside its last block of 2880 bytes, which holds image "
                       "data (a FITS file is made of whole blocks)"},
        // A card shifted by one byte, and those after it out of step: cfitsio took the table
        // for one of a count of fields it never read.
        FoundByFuzzing{"fits-table-claims-huge-tfields.fits",
                       "the FITS data is damaged (a table's header does not give its NAXIS1 as a "
                       "whole number in its place)"},
        FoundByFuzzing{"fits-table-cards-out-of-step.fits",
                       "the FITS data is damaged (a table's header does not give its NAXIS2 as a "
                       "whole number in its place)"},
        FoundByFuzzing{"fits-table-naxis2-not-a-number.fits",
                       "the FITS data is damaged (a table's header does not give its NAXIS2 as a "
                       "whole number in its place)"},
        // cfitsio read the tiles' table a block at a time, from memory past the end.
        FoundByFuzzing{"fits-tile-table-in-a-block-cut-short.fits",
                       "the file ends inside its last block of 2880 bytes"},
        // cfitsio would allocate the 539 MB the tile's descriptor claims.
        FoundByFuzzing{"fits-tile-descriptor-claims-539-mb.fits",
                       "the FITS data is damaged (tile 1 of the compressed image lies outside "
                       "the table's heap)"},
        // cfitsio's Rice decoder would read on past the tile's bytes, into memory not its own.
        FoundByFuzzing{
            "fits-rice-tile-runs-past-its-end.fits",
            "the FITS data is damaged (tile 15 of the compressed image does not decode to its "
            "pixels)"},
        // cfitsio's message about the value overran its buffer and ended the program.
        FoundByFuzzing{"fits-compressed-tile-size-not-a-number.fits",
                       "the FITS data is damaged (a table's header holds a card that is not of "
                       "the format's text)"},
        FoundByFuzzing{"fits-compressed-tile-size-a-long-text.fits",
                       "the FITS data is damaged (the compressed image's ZTILE2 is no number)"},
        // cfitsio's own conversion of a number the reader asked for overran its buffer.
        FoundByFuzzing{"fits-compressed-number-cfitsio-cannot-convert.fits",
                       "the FITS data is damaged (", false},
        // cfitsio divided by a tile's size it never read (ZTILE2 given twice, ZTILE1 none).
        FoundByFuzzing{"fits-compressed-tile-size-given-twice.fits",
                       "the FITS data is damaged (a table's header holds a card that is not of "
                       "the format's text)"},
        FoundByFuzzing{"fits-compressed-tile-size-twice-by-hand.fits",
                       "the FITS data is damaged (the compressed image's ZTILE2 is given twice, or "
                       "without its value)"},
        // cfitsio divided by a tile's size it took from an axis of length 0.
        FoundByFuzzing{"fits-compressed-axis-of-no-length.fits",
                       "the FITS data is damaged (the compressed image's ZNAXIS1 is no length "
                       "of an axis)"},
        // cfitsio divided by the tiles' size.
        FoundByFuzzing{"fits-compressed-tiles-of-no-lines.fits",
                       "the FITS data is damaged (the compressed image's ZTILE2 is no size of a "
                       "tile)"},
        // cfitsio went on growing its buffer for the tile, for ever.
        FoundByFuzzing{"fits-gzip-tile-inflates-for-ever.fits", "the FITS data is damaged (tile "},
        // cfitsio lost a buffer of the tile decoding it (its leak is suppressed, by name, in
        // the leak checks); the tile is now refused before.
        FoundByFuzzing{"fits-damaged-rice-tile.fits",
                       "the FITS data is damaged (tile 16 of the compressed image does not decode "
                       "to its pixels)"}),
    [](const ::testing::TestParamInfo<FoundByFuzzing>& caseInfo) {
        std::string name = caseInfo.param.file;
        name = name.substr(5, name.find('.') - 5);
        for (char& c : name) {
            if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
        }
        return name;
    });

// A header whose cards are out of step after its first block: cfitsio reads a block from where
// the file ends. From the file that read fails; from memory it once ran past the bytes given (the
// sanitizers' builds see it), and now reads zeros there.
TEST(FitsFoundByFuzzingAlone, AHeaderOutOfStepIsNeverReadPastTheBytes) {
    const fs::path path =
        fs::path(VESK_FIXTURES_DIR) / "hostile" / "fits-header-without-its-end-in-step.fits";
    const GreyImageResult fromFile = ReadFitsFile(path, kDeep);
    ASSERT_FALSE(fromFile);
    EXPECT_EQ(fromFile.reason, "cannot read " + path.string() +
                                   ": the FITS data is damaged (error reading from FITS file)");
    const std::string bytes = ReadWhole(path);
    const GreyImageResult fromMemory = ReadFitsBytes(Span(bytes), kDeep);
    EXPECT_EQ(static_cast<bool>(fromMemory), fromMemory.reason.empty());
}

}  // namespace
}  // namespace vesk
