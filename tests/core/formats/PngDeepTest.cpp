// 16-bit PNG files of every layout, written here with libpng: a caller that accepts 16-bit images
// reads grey, grey and alpha, colour and colour with alpha, with or without a transparent tone,
// interlaced or not, sample for sample; any other caller is refused them as before; the first
// pixel of colour or not fully opaque is named where the picture shows it, however little it
// differs from grey and opaque; and the memory is counted at two bytes a sample, by the reader and
// by the figure the planner takes from the header.
#include <gtest/gtest.h>

#include <array>
#include <csetjmp>
#include <optional>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "TestFiles.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/ImageFiles.h"
#include "core/formats/PngFile.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kColumns = 29;
constexpr std::int32_t kLines = 13;

// A tone whose low byte varies as much as its high one.
std::uint16_t Tone(std::int32_t column, std::int32_t line) {
    return static_cast<std::uint16_t>(column * 4099 + line * 6151 + 17);
}

// A tone no pixel of the picture has.
std::uint16_t UnusedTone() {
    for (std::uint16_t tone = 0;; ++tone) {
        bool used = false;
        for (std::int32_t line = 0; line < kLines && !used; ++line) {
            for (std::int32_t column = 0; column < kColumns && !used; ++column) {
                used = Tone(column, line) == tone;
            }
        }
        if (!used) return tone;
    }
}

// One pixel changed: the samples of its red, green, blue and alpha added to the picture's (each
// sample wraps round); and a transparent tone, the picture's grey (or grey red, green and blue).
struct Spoilt {
    std::int32_t line = -1;
    std::int32_t column = -1;
    std::array<int, 4> add{};
};

struct Layout {
    const char* name;
    int colourType;
    bool interlaced = false;
    std::optional<std::uint16_t> transparentTone{};
    Spoilt spoilt{};
    // Several spoilt pixels: the second one.
    Spoilt alsoSpoilt{};
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

void ToMemory(png_structp png, png_bytep data, std::size_t count) {
    auto* bytes = static_cast<Bytes*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + count);
}
void NoFlush(png_structp) {}

std::uint16_t Sample(const Layout& layout, std::int32_t column, std::int32_t line, int channel) {
    int value = channel == 3 ? 65535 : Tone(column, line);
    for (const Spoilt& spoilt : {layout.spoilt, layout.alsoSpoilt}) {
        if (spoilt.line == line && spoilt.column == column) value += spoilt.add[channel];
    }
    return static_cast<std::uint16_t>(value);
}

// Only plain data in this frame, which libpng's longjmp returns to.
bool WriteLayout(png_structp png, png_infop info, const Layout& layout, Bytes& out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &out, ToMemory, NoFlush);
    png_set_IHDR(png, info, kColumns, kLines, 16, layout.colourType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.transparentTone) {
        png_color_16 key{};
        key.gray = key.red = key.green = key.blue = *layout.transparentTone;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    // Channel k of a pixel of `channels`: grey is the red, alpha the last.
    auto channelOf = [&](int k) {
        if (k == channels - 1 && (channels == 2 || channels == 4)) return 3;
        return channels <= 2 ? 0 : k;
    };
    std::vector<png_byte> row(static_cast<std::size_t>(kColumns) * channels * 2);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (std::int32_t line = 0; line < kLines; ++line) {
            std::size_t at = 0;
            for (std::int32_t column = 0; column < kColumns; ++column) {
                for (int k = 0; k < channels; ++k) {
                    const std::uint16_t sample = Sample(layout, column, line, channelOf(k));
                    row[at++] = static_cast<png_byte>(sample >> 8);
                    row[at++] = static_cast<png_byte>(sample);
                }
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    return true;
}

Bytes Written(const Layout& layout) {
    Bytes bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    const bool written = info != nullptr && WriteLayout(png, info, layout, bytes);
    png_destroy_write_struct(&png, &info);
    EXPECT_TRUE(written) << layout.name;
    return bytes;
}

GreyImageResult ReadDeep(const Bytes& bytes) {
    ::testing::internal::CaptureStderr();
    GreyImageResult result = ReadPngBytes(bytes, {kBatchBytesPerPixel, 0, true});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    return result;
}

const std::string kSixteenBits =
    "it is a 16-bit image; VESK reads images of 8 bits or fewer per sample";

class DeepPngLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(DeepPngLayout, ReadsSampleForSampleOnlyForACallerThatAcceptsIt) {
    const Layout& layout = GetParam();
    const Bytes bytes = Written(layout);
    const GreyImageResult result = ReadDeep(bytes);
    ASSERT_TRUE(result.deepImage) << result.reason;
    EXPECT_FALSE(result.image.has_value());
    EXPECT_EQ(result.reason, "");
    EXPECT_EQ(result.deepSamples.bits, 16U);
    EXPECT_EQ(result.deepSamples.maximum, 65535U);
    ASSERT_EQ(result.deepImage->columns(), kColumns);
    ASSERT_EQ(result.deepImage->lines(), kLines);
    for (std::int32_t line = 0; line < kLines; ++line) {
        for (std::int32_t column = 0; column < kColumns; ++column) {
            ASSERT_EQ(result.deepImage->at(column, line), Tone(column, line))
                << "line " << line << ", column " << column;
        }
    }
    for (const GreyReadLimits& eightBit :
         {GreyReadLimits{}, GreyReadLimits{kBatchBytesPerPixel, 0, false}}) {
        const GreyImageResult refused = ReadPngBytes(bytes, eightBit);
        EXPECT_FALSE(refused);
        EXPECT_EQ(refused.reason, kSixteenBits);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DeepPngLayout,
    ::testing::Values(
        Layout{"Grey", PNG_COLOR_TYPE_GRAY}, Layout{"GreyInterlaced", PNG_COLOR_TYPE_GRAY, true},
        Layout{"GreyAndAlpha", PNG_COLOR_TYPE_GRAY_ALPHA},
        Layout{"GreyAndAlphaInterlaced", PNG_COLOR_TYPE_GRAY_ALPHA, true},
        Layout{"Rgb", PNG_COLOR_TYPE_RGB}, Layout{"RgbInterlaced", PNG_COLOR_TYPE_RGB, true},
        Layout{"Rgba", PNG_COLOR_TYPE_RGB_ALPHA},
        Layout{"RgbaInterlaced", PNG_COLOR_TYPE_RGB_ALPHA, true},
        Layout{"GreyWithAnUnusedTransparentTone", PNG_COLOR_TYPE_GRAY, false, UnusedTone()},
        Layout{"RgbWithAnUnusedTransparentColour", PNG_COLOR_TYPE_RGB, true, UnusedTone()}),
    [](const ::testing::TestParamInfo<Layout>& layoutInfo) {
        return std::string(layoutInfo.param.name);
    });

struct Fault {
    Layout layout;
    std::string reason;
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.layout.name; }

class DeepPngFault : public ::testing::TestWithParam<Fault> {};

TEST_P(DeepPngFault, IsNamedWhereThePictureShowsIt) {
    const Fault& fault = GetParam();
    const Bytes bytes = Written(fault.layout);
    const GreyImageResult result = ReadDeep(bytes);
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.deepImage.has_value());
    EXPECT_EQ(result.reason, fault.reason);
    // Refused as 16-bit first, as before, for a caller that handles 8 bits alone.
    EXPECT_EQ(ReadPngBytes(bytes).reason, kSixteenBits);
}

std::string Colour(int line, int column) {
    return "it is a colour image (the pixel at line " + std::to_string(line) + ", column " +
           std::to_string(column) + " is not grey); VESK reads grey images";
}
std::string Transparent(int line, int column) {
    return "it has transparent pixels (the pixel at line " + std::to_string(line) + ", column " +
           std::to_string(column) + " is not fully opaque); VESK reads opaque grey images";
}

// The first pixel, in reading order, of tone `tone`, as a transparent one.
std::string FirstTransparentOf(std::uint16_t tone) {
    for (std::int32_t at = 0; at < kLines * kColumns; ++at) {
        if (Tone(at % kColumns, at / kColumns) == tone) {
            return Transparent(at / kColumns, at % kColumns);
        }
    }
    return "no pixel has the tone";
}

// A pixel off by one count in its low byte, or by 256 in its high one; an alpha of 65534, of
// 0xff00 (whose high byte is opaque) and of 0x00ff (whose low byte is); a transparent tone that
// pixels have, named at the first of them; and an interlaced picture, whose first faulty pixel in
// the order of its passes (line 8, column 0, in the first pass) is not its first in the picture.
std::vector<Fault> Faults() {
    const std::uint16_t used = Tone(3, 2);
    return {
        {{"RedOneAbove", PNG_COLOR_TYPE_RGB, false, {}, {4, 9, {1, 0, 0, 0}}}, Colour(4, 9)},
        {{"BlueAHighByteAbove", PNG_COLOR_TYPE_RGB, false, {}, {12, 28, {0, 0, 256, 0}}},
         Colour(12, 28)},
        {{"GreenOneAboveWithAlpha", PNG_COLOR_TYPE_RGB_ALPHA, false, {}, {0, 0, {0, 1, 0, 0}}},
         Colour(0, 0)},
        {{"AlphaOneBelowOpaque", PNG_COLOR_TYPE_RGB_ALPHA, false, {}, {2, 7, {0, 0, 0, -1}}},
         Transparent(2, 7)},
        {{"GreyAlphaWithAnOpaqueHighByte",
          PNG_COLOR_TYPE_GRAY_ALPHA,
          false,
          {},
          {5, 11, {0, 0, 0, -0xff}}},
         Transparent(5, 11)},
        {{"GreyAlphaWithAnOpaqueLowByte",
          PNG_COLOR_TYPE_GRAY_ALPHA,
          false,
          {},
          {6, 3, {0, 0, 0, -0xff00}}},
         Transparent(6, 3)},
        {{"GreyOfAUsedTransparentTone", PNG_COLOR_TYPE_GRAY, false, used},
         FirstTransparentOf(used)},
        {{"RgbOfAUsedTransparentColour", PNG_COLOR_TYPE_RGB, true, used}, FirstTransparentOf(used)},
        {{"InterlacedColourAfterATransparentPixelOfTheFirstPass",
          PNG_COLOR_TYPE_RGB_ALPHA,
          true,
          {},
          {8, 0, {0, 0, 0, -1}},
          {1, 1, {0, 0, 1, 0}}},
         Colour(1, 1)},
    };
}

INSTANTIATE_TEST_SUITE_P(Faults, DeepPngFault, ::testing::ValuesIn(Faults()),
                         [](const ::testing::TestParamInfo<Fault>& faultInfo) {
                             return std::string(faultInfo.param.layout.name);
                         });

// A chunk: its length, type, data and CRC.
void PutChunk(Bytes& bytes, const char* type, const Bytes& data) {
    auto put32 = [&](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    put32(static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = bytes.size();
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), data.begin(), data.end());
    put32(static_cast<std::uint32_t>(
        crc32(crc32(0, nullptr, 0), bytes.data() + typeAt, static_cast<uInt>(data.size() + 4))));
}

// The memory is counted at two bytes a sample: a picture whose 8-bit working set fits, and whose
// 16-bit one does not, is refused for the memory before any row is read, while an 8-bit file of
// the same size passes the check (and is then found to hold too little data for its rows).
TEST(DeepPngMemory, IsCountedAtTwoBytesASample) {
    auto file = [](std::uint8_t depth) {
        Bytes bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        // 3000 x 3000 grey of `depth` bits, then image data of no bytes.
        PutChunk(bytes, "IHDR", {0, 0, 0x0b, 0xb8, 0, 0, 0x0b, 0xb8, depth, 0, 0, 0, 0});
        PutChunk(bytes, "IDAT", {});
        PutChunk(bytes, "IEND", {});
        return bytes;
    };
    // 9 million pixels for a caller of 7 bytes a pixel: 63 MB at 8 bits, 72 MB at 16.
    const GreyReadLimits limits{7, std::uint64_t{64} << 20, true};
    const GreyImageResult eight = ReadPngBytes(file(8), limits);
    EXPECT_EQ(eight.reason.rfind("the PNG data is damaged (its rows need", 0), 0U) << eight.reason;
    const GreyImageResult deep = ReadPngBytes(file(16), limits);
    EXPECT_EQ(deep.reason.rfind("An image of 3000 lines x 3000 columns needs about 72 MB", 0), 0U)
        << deep.reason;
}

// The planner's figure for a 16-bit file, with the working set of a 16-bit image, is the reader's
// own: one byte less memory than the read at its peak is refused for the memory, that much reads.
TEST(DeepPngMemory, ThePlannersFigureIsWhatTheReaderCounts) {
    const test::TempFolder folder;
    for (const Layout& layout :
         {Layout{"Grey", PNG_COLOR_TYPE_GRAY}, Layout{"GreyAndAlpha", PNG_COLOR_TYPE_GRAY_ALPHA},
          Layout{"RgbaInterlaced", PNG_COLOR_TYPE_RGB_ALPHA, true}}) {
        SCOPED_TRACE(layout.name);
        const fs::path path = folder / "deep.png";
        test::WriteWhole(path, Written(layout));
        const std::optional<std::uint64_t> readerBytes = PngReaderBytes(path);
        ASSERT_TRUE(readerBytes.has_value());
        const std::uint64_t peak =
            PeakReadBytes(kLines, kColumns, DeepBytesPerPixel(kBatchBytesPerPixel), *readerBytes);
        const GreyImageResult refused = ReadPngFile(path, {kBatchBytesPerPixel, peak - 1, true});
        EXPECT_FALSE(refused);
        EXPECT_NE(refused.reason.find("needs about"), std::string::npos) << refused.reason;
        const GreyImageResult read = ReadPngFile(path, {kBatchBytesPerPixel, peak, true});
        EXPECT_TRUE(read.deepImage) << read.reason;
    }
}

// Through the one way out and in: an output named ".png" keeps the 16 bits, and the file reads
// back as the same 16-bit image for a caller that asks for one, and is refused as before, naming
// the file, for any other.
TEST(DeepPngFiles, AreWrittenByTheirNameAndLoadedForACallerThatAcceptsThem) {
    const test::TempFolder folder;
    DeepRaster image = *DeepRaster::allocate(kColumns, kLines);
    for (std::int32_t line = 0; line < kLines; ++line) {
        for (std::int32_t column = 0; column < kColumns; ++column) {
            image.at(column, line) = Tone(column, line);
        }
    }
    const fs::path path = folder / "deep.PNG";
    const WriteOutcome written = WriteDeepImageFile(path.string(), image);
    ASSERT_TRUE(written) << written.reason;

    ImageReadRequest request;
    request.bytesPerPixel = kBatchBytesPerPixel;
    request.acceptsDeep = true;
    const LoadedImage loaded = LoadImageFile(path, request);
    ASSERT_TRUE(loaded.deep()) << loaded.reason;
    EXPECT_FALSE(loaded.image.has_value());
    EXPECT_EQ(loaded.deepSamples.bits, 16U);
    EXPECT_TRUE(std::equal(image.cells().begin(), image.cells().end(),
                           loaded.deepImage->cells().begin(), loaded.deepImage->cells().end()));

    request.acceptsDeep = false;
    const LoadedImage refused = LoadImageFile(path, request);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.reason, "cannot read " + path.string() + ": " + kSixteenBits);
}

}  // namespace
}  // namespace vesk
