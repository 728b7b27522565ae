// The format table: every unit agrees with itself (what it writes it recognises, reads back pixel
// for pixel, measures from the header and holds within the room it claims), every name that
// claims a format of the table is refused on bytes of no format rather than read as raw, and the
// texts built from the table are the program's own.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "TestFiles.h"
#include "core/formats/FormatTable.h"
#include "core/formats/ImageFiles.h"
#include "core/formats/OutputRoom.h"

namespace vesk::test {
namespace {

// `stem` with `extension` appended.
std::string Named(std::string_view stem, std::string_view extension) {
    std::string name(stem);
    name.append(extension);
    return name;
}

std::string Shown(const FormatUnit& unit) {
    return unit.name.empty() ? std::string("raw") : std::string(unit.name);
}

TEST(FormatTable, EveryExtensionBelongsToOneFormatAndNamesItsOutputs) {
    std::set<std::string_view> seen;
    for (const FormatUnit* unit : Formats()) {
        ASSERT_FALSE(unit->extensions.empty()) << Shown(*unit);
        EXPECT_EQ(UnitOf(unit->format), unit) << Shown(*unit);
        EXPECT_EQ(ExtensionOf(unit->format), unit->extensions.front()) << Shown(*unit);
        for (const std::string_view extension : unit->extensions) {
            EXPECT_TRUE(seen.insert(extension).second) << extension << " twice";
            EXPECT_EQ(extension, LowerCaseExtension(Named("x", extension)));
            EXPECT_EQ(UnitWithExtension(extension), unit) << extension;
            const bool written = unit->writeWhole != nullptr || unit->format == FileFormat::Raw;
            EXPECT_EQ(OutputFormatOf(Named("out", extension)),
                      written ? std::optional(unit->format) : std::nullopt)
                << extension;
        }
    }
}

// A name that claims a format the table knows, read or only written, is never read as raw: on
// bytes of no format it is refused, naming the format. Only ".raw" makes a file raw by its name.
TEST(FormatTable, ANameClaimingAFormatOfTheTableIsNeverReadAsRaw) {
    constexpr std::array<std::uint8_t, 8> kNoFormat{'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e'};
    for (const FormatUnit* unit : Formats()) {
        for (const std::string_view extension : unit->extensions) {
            const std::string name = Named("picture", extension);
            const RecognisedFormat recognised = RecogniseFormat(name, kNoFormat);
            if (unit->format == FileFormat::Raw) {
                EXPECT_EQ(recognised.format, FileFormat::Raw) << name;
                continue;
            }
            EXPECT_EQ(recognised.format, FileFormat::Refused) << name;
            EXPECT_EQ(recognised.name, unit->name) << name;
            EXPECT_EQ(ClaimedFormatOf(name), unit->name) << name;
        }
    }
}

// What each unit writes, it recognises, reads back, measures and holds within its claimed room.
TEST(FormatTable, EachUnitReadsBackWhatItWrites) {
    TempFolder folder;
    const GreyRaster image = RandomRaster(13, 7, 20);
    for (const FormatUnit* unit : Formats()) {
        if (unit->writeWhole == nullptr) continue;
        SCOPED_TRACE(Shown(*unit));
        const auto path = folder / Named("unit", unit->extensions.front());
        ASSERT_TRUE(unit->writeWhole(path, &image, image.columns(), image.lines()));
        const RecognisedFormat recognised = RecogniseFile(path);
        if (unit->recognises == nullptr) {
            EXPECT_EQ(recognised.format, FileFormat::Refused);  // only written
            continue;
        }
        EXPECT_EQ(recognised.format, unit->format);
        ASSERT_NE(unit->readWhole, nullptr);
        ImageReadRequest request;
        request.bytesPerPixel = 1;
        const LoadedImage read = unit->readWhole(path, request);
        ASSERT_TRUE(read.image) << read.reason;
        EXPECT_TRUE(SamePixels(*read.image, image));
        ASSERT_NE(unit->headerSize, nullptr);
        const std::optional<HeaderSize> size = unit->headerSize(path, std::nullopt);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->lines, image.lines());
        EXPECT_EQ(size->columns, image.columns());
        EXPECT_LE(std::filesystem::file_size(path),
                  OutputFileBytes(unit->format, image.lines(), image.columns()));
        if (unit->openLines != nullptr) {
            const LineSourceResult lines = unit->openLines(path, request);
            ASSERT_TRUE(lines) << lines.reason;
            EXPECT_EQ(lines.source->lines(), image.lines());
            EXPECT_EQ(lines.source->columns(), image.columns());
        }
    }
}

// The texts built from the table stand as the program has always given them, with FITS among
// the formats read and not among those written.
TEST(FormatTable, TextsListTheFormatsAsTheProgramNamesThem) {
    EXPECT_EQ(ReadFormatNames(), "BMP, PGM, PNG, TIFF and FITS");
    EXPECT_EQ(OutputExtensionsText(), ".bmp, .pgm, .png, .tif, .tiff or .raw");
}

}  // namespace
}  // namespace vesk::test
