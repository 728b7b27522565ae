// Hostile input through the bitmap reader and the acceptance path that the open command and the
// command-line program share: every shorter length and every changed header byte of a few valid
// files, inputs that once broke a fuzz target, and files that are no files. For each input:
// an image or a reason (never neither, never both), a reason that names the file, no more
// memory taken than the file could fill, and one answer whether the file is judged by its
// headers, read from disk or read from a stream.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "core/common/Texts.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/ImageLoading.h"
#include "core/formats/RawImage.h"
#include "core/formats/bmp/Bmp.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::BmpFields;
using test::BmpHead;
using test::TempFolder;

using ByteList = std::vector<std::uint8_t>;

void WriteBytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    test::WriteWhole(path,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A valid file whose pixels tell lines, columns and colour bytes apart, and whose fill bytes are
// not 0, so that a reader that copies fill bytes into pixels or takes rows in the wrong order
// gives pixels that differ.
struct Sample {
    const char* name;
    std::int32_t width;
    std::int32_t height;  // negative: stored top line first
    std::uint16_t bits;
};

void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.name; }

// The pattern byte of a cell of a row as stored in the file (row 0 first in the file).
std::uint8_t PatternByte(std::size_t rowInFile, std::size_t cell) {
    return static_cast<std::uint8_t>(rowInFile * 50 + cell * 3 + 7);
}

ByteList SampleFile(const Sample& sample) {
    ByteList bytes = BmpHead({.width = sample.width, .height = sample.height, .bits = sample.bits});
    const std::size_t rowBytes = static_cast<std::size_t>(sample.width) * (sample.bits / 8);
    const std::size_t fill = (4 - rowBytes % 4) % 4;
    const std::int32_t lines = sample.height < 0 ? -sample.height : sample.height;
    for (std::int32_t row = 0; row < lines; ++row) {
        for (std::size_t cell = 0; cell < rowBytes; ++cell) {
            bytes.push_back(PatternByte(static_cast<std::size_t>(row), cell));
        }
        bytes.insert(bytes.end(), fill, 0xEE);
    }
    return bytes;
}

// The rows the reader must give back, the top line of the image first.
ByteList SamplePixels(const Sample& sample) {
    const std::size_t rowBytes = static_cast<std::size_t>(sample.width) * (sample.bits / 8);
    const std::size_t lines =
        static_cast<std::size_t>(sample.height < 0 ? -sample.height : sample.height);
    ByteList pixels;
    for (std::size_t line = 0; line < lines; ++line) {
        const std::size_t rowInFile = sample.height < 0 ? line : lines - 1 - line;
        for (std::size_t cell = 0; cell < rowBytes; ++cell)
            pixels.push_back(PatternByte(rowInFile, cell));
    }
    return pixels;
}

std::vector<std::uint8_t> Cells(const GreyRaster& raster) {
    return {raster.cells().begin(), raster.cells().end()};
}

// Every way of looking at the file must tell the same story. Gives whether it was readable.
bool ExpectOneAnswer(const fs::path& path, std::span<const std::uint8_t> bytes) {
    const BmpInfoResult info = ReadBmpInfo(path);
    const BmpReadResult file = ReadBmpFile(path);
    std::istringstream in(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const BmpReadResult stream = ReadBmpStream(in, bytes.size());
    const LoadedImage loaded = LoadBitmapImage(path, kProgramBytesPerPixel);

    EXPECT_EQ(info.info.has_value(), info.reason.empty()) << info.reason;
    EXPECT_EQ(file.image.has_value(), file.reason.empty()) << file.reason;
    EXPECT_EQ(stream.image.has_value(), stream.reason.empty()) << stream.reason;
    EXPECT_EQ(loaded.image.has_value(), loaded.reason.empty()) << loaded.reason;
    // Run-length data, and pixels that may use a palette entry of colour, are judged only when
    // they are read: the headers may allow what the pixels refuse.
    if (info && (info.info->runLength || info.info->colourEntries)) {
        EXPECT_TRUE(!file || info) << file.reason;
    } else {
        EXPECT_EQ(bool(info), bool(file)) << info.reason << " / " << file.reason;
    }
    EXPECT_EQ(bool(file), bool(stream)) << file.reason << " / " << stream.reason;

    if (!file) {
        EXPECT_NE(file.reason.find(path.string()), std::string::npos) << file.reason;
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(loaded.rgbRefusal);
        EXPECT_NE(loaded.reason.find(path.string()), std::string::npos) << loaded.reason;
        return false;
    }
    const BmpRows& rows = *file.image;
    EXPECT_LE(rows.rows.cellCount(), bytes.size());
    if (stream) {
        EXPECT_EQ(stream.image->width, rows.width);
        EXPECT_EQ(stream.image->height, rows.height);
        EXPECT_EQ(Cells(stream.image->rows), Cells(rows.rows));
    }
    if (info) {
        EXPECT_EQ(info.info->width, rows.width);
        EXPECT_EQ(info.info->height, rows.height);
        EXPECT_EQ(info.info->bytesPerPixel, rows.bytesPerPixel);
    }
    if (rows.bytesPerPixel == 3) {
        EXPECT_TRUE(loaded.rgbRefusal);
        EXPECT_EQ(loaded.reason, texts::kRgbBitmapRefusal);
    } else if (loaded) {
        EXPECT_EQ(Cells(*loaded.image), Cells(rows.rows));
    } else {
        ADD_FAILURE() << "an 8-bit file the reader takes was refused: " << loaded.reason;
    }
    return true;
}

class HostileBitmap : public ::testing::TestWithParam<Sample> {
protected:
    TempFolder folder_;
    fs::path path_ = folder_ / "hostile.bmp";
    ByteList original_ = SampleFile(GetParam());
};

TEST_P(HostileBitmap, EveryShorterLengthIsRefused) {
    for (std::size_t length = 0; length < original_.size() && !HasFailure(); ++length) {
        SCOPED_TRACE("length " + std::to_string(length) + " of " +
                     std::to_string(original_.size()));
        const std::span<const std::uint8_t> cut(original_.data(), length);
        WriteBytes(path_, cut);
        EXPECT_FALSE(ExpectOneAnswer(path_, cut));
    }
    WriteBytes(path_, original_);
    EXPECT_TRUE(ExpectOneAnswer(path_, original_));
    const BmpReadResult whole = ReadBmpFile(path_);
    ASSERT_TRUE(whole) << whole.reason;
    EXPECT_EQ(Cells(whole.image->rows), SamplePixels(GetParam()));
}

// Fields the format defines but the reader must not judge: the file size, the reserved words, the
// planes, the image size, the resolutions, the count of important colours, a colour file's
// colour count; and any one byte of a grey ramp, which either leaves it as it was or gives the
// entry a colour: the file is then refused as a colour image when a pixel uses that entry, and
// read as it was when none does.
TEST_P(HostileBitmap, FieldsThatAreNotTestedChangeNothing) {
    WriteBytes(path_, original_);
    const BmpReadResult reference = ReadBmpFile(path_);
    ASSERT_TRUE(reference) << reference.reason;
    ASSERT_EQ(Cells(reference.image->rows), SamplePixels(GetParam()));
    const std::size_t paletteEnd = GetParam().bits == 8 ? 1078 : 54;
    std::vector<std::size_t> positions;
    const bool grey = GetParam().bits == 8;
    for (std::size_t at = 2; at < 54; ++at) {
        const bool judged = (at >= 10 && at < 34) || (grey && at >= 46 && at < 50);
        if (!judged) positions.push_back(at);
    }
    for (std::size_t at = 54; at < paletteEnd; at += 5) positions.push_back(at);

    for (const std::size_t at : positions) {
        for (const std::uint8_t value :
             {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x80}}) {
            if (HasFailure()) return;
            SCOPED_TRACE("byte " + std::to_string(at) + " set to " + std::to_string(value));
            ByteList changed = original_;
            changed[at] = value;
            WriteBytes(path_, changed);
            const bool paletteByte = at >= 54 && at < paletteEnd;
            const std::size_t entry = (at - 54) / 4;
            // The ramp's entry i holds i in its blue, green and red; the fourth byte is unused.
            const bool colour = paletteByte && (at - 54) % 4 < 3 && value != entry;
            const std::vector<std::uint8_t> pixels = SamplePixels(GetParam());
            const bool used = colour && std::find(pixels.begin(), pixels.end(),
                                                  static_cast<std::uint8_t>(entry)) != pixels.end();
            ASSERT_EQ(ExpectOneAnswer(path_, changed), !used);
            const BmpReadResult read = ReadBmpFile(path_);
            if (used) {
                EXPECT_NE(read.reason.find("it is a colour image"), std::string::npos)
                    << read.reason;
                continue;
            }
            ASSERT_TRUE(read) << read.reason;
            EXPECT_EQ(Cells(read.image->rows), Cells(reference.image->rows));
        }
    }
}

std::int32_t Signed32(const ByteList& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return static_cast<std::int32_t>(value);
}

// The fields the reader judges, one byte at a time: the type, the header size and the bit count
// refuse the file by their rules (none of the values tried is another size or depth the reader
// takes); the pixel offset is accepted when the pixels start after the palette and the file holds
// every row from there; the compression only when it stays 0 (a code of 1 makes these samples'
// first byte a run longer than its line, or it is on a top-down or colour file); the colour count
// of a grey file when it is at most 256; a changed width or height exactly when it is positive
// (the height: not 0) and the file still holds every row it promises.
TEST_P(HostileBitmap, JudgedFieldsFollowTheirRules) {
    const auto bytesPerPixel = static_cast<std::uint64_t>(GetParam().bits / 8);
    const bool grey = GetParam().bits == 8;
    for (std::size_t at = 0; at < 50; ++at) {
        const bool type = at < 2, offset = at >= 10 && at < 14, headerSize = at >= 14 && at < 18;
        const bool width = at >= 18 && at < 22, height = at >= 22 && at < 26,
                   bits = at >= 28 && at < 30;
        const bool compression = at >= 30 && at < 34, colours = grey && at >= 46 && at < 50;
        if (!(type || offset || headerSize || width || height || bits || compression || colours))
            continue;
        for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x7F},
                                         std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
            if (HasFailure()) return;
            if (original_[at] == value) continue;
            SCOPED_TRACE("byte " + std::to_string(at) + " set to " + std::to_string(value));
            ByteList changed = original_;
            changed[at] = value;
            WriteBytes(path_, changed);
            const bool readable = ExpectOneAnswer(path_, changed);

            const std::int64_t w = Signed32(changed, 18);
            const std::int64_t h = Signed32(changed, 22);
            const std::uint64_t lines = static_cast<std::uint64_t>(h < 0 ? -h : h);
            const std::uint64_t rowLength =
                w > 0 ? (static_cast<std::uint64_t>(w) * bytesPerPixel + 3) / 4 * 4 : 0;
            const auto pixelStart = static_cast<std::uint32_t>(Signed32(changed, 10));
            const std::uint64_t paletteEnd = grey ? 1078 : 54;
            bool expected = true;
            if (type || headerSize || bits) expected = false;
            if (offset)
                expected =
                    pixelStart >= paletteEnd && pixelStart + lines * rowLength <= changed.size();
            if (compression) expected = Signed32(changed, 30) == 0;
            if (colours) expected = static_cast<std::uint32_t>(Signed32(changed, 46)) <= 256;
            if (width || height) {
                expected = w > 0 && h != 0 && h != std::numeric_limits<std::int32_t>::min() &&
                           pixelStart + lines * rowLength <= changed.size();
            }
            EXPECT_EQ(readable, expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, HostileBitmap,
                         ::testing::Values(Sample{"GreyWithFill", 5, 3, 8},
                                           Sample{"GreyTopDown", 4, -2, 8},
                                           Sample{"GreyOneColumn", 1, 4, 8},
                                           Sample{"ColourWithFill", 3, 2, 24},
                                           Sample{"ColourTopDown", 2, -3, 24}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The input on which a fuzz target once stopped, and the headers of the fuzz seeds that go
// furthest past the format's limits, read on every test run.
struct FoundInput {
    const char* name;
    ByteList bytes;
    bool readable;
};

class FuzzFoundBitmaps : public ::testing::TestWithParam<FoundInput> {};

TEST_P(FuzzFoundBitmaps, GiveOneAnswer) {
    TempFolder folder;
    const fs::path path = folder / "found.bmp";
    WriteBytes(path, GetParam().bytes);
    EXPECT_EQ(ExpectOneAnswer(path, GetParam().bytes), GetParam().readable);
}

ByteList WithTail(ByteList head, std::size_t count, std::uint8_t value) {
    head.insert(head.end(), count, value);
    return head;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FuzzFoundBitmaps,
    ::testing::Values(
        // The acceptance target's first input: a file of no bytes at all.
        FoundInput{"EmptyFile", {}, false},
        // A top-down file promising the most lines a height can give, holding one row.
        FoundInput{
            "TallestTopDownHoldingOneRow",
            WithTail(BmpHead({.width = 4, .height = -std::numeric_limits<std::int32_t>::max()}), 4,
                     9),
            false},
        // A height whose magnitude no 32-bit number holds.
        FoundInput{
            "HeightOfTheSmallestNumber",
            WithTail(BmpHead({.width = 1, .height = std::numeric_limits<std::int32_t>::min()}), 64,
                     1),
            false},
        // A width that makes the row length pass 32 bits for colour files.
        FoundInput{"ColourWidthBeyondThirtyTwoBitRows",
                   WithTail(BmpHead({.width = std::numeric_limits<std::int32_t>::max(),
                                     .height = 1,
                                     .bits = 24}),
                            16, 2),
                   false},
        FoundInput{"CompressionOfAllOnesIsRefused",
                   WithTail(BmpHead({.width = 4, .height = 1, .compression = 0xFFFFFFFFu}), 4, 3),
                   false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Things that are not regular files, chosen where a picture is expected: each is answered at
// once (a pipe with no writer must not block the program) and refused with its name.
TEST(NotAFile, PipeIsAnsweredWithoutWaiting) {
    TempFolder folder;
    const fs::path pipe = folder / "pipe.bmp";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string answer = test::RunInChild([&] {
        ::alarm(5);  // a read that blocks ends the child, and the test fails instead of hanging
        std::string result;
        const BmpReadResult bmp = ReadBmpFile(pipe);
        result += bmp ? "read" : "refused";
        result += bmp.reason.find(pipe.string()) != std::string::npos ? " named," : " unnamed,";
        const LoadedImage loaded = LoadBitmapImage(pipe, kProgramBytesPerPixel);
        result += loaded ? " loaded," : " not loaded,";
        const DescriptorResult descriptor = ReadDescriptor(pipe);
        result += descriptor.status == DescriptorStatus::Read ? " descriptor read,"
                                                              : " descriptor refused,";
        // Whether a pipe may give raw pixels is open; that it answers is not.
        const LoadedImage raw = LoadRawImage(pipe, 2, 2, kProgramBytesPerPixel);
        result += raw.image.has_value() == raw.reason.empty() ? " raw answered" : " raw neither";
        return result;
    });
    EXPECT_EQ(answer, "refused named, not loaded, descriptor refused, raw answered");
}

TEST(NotAFile, DeviceIsNoBitmap) {
    if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero here";
    const BmpReadResult bmp = ReadBmpFile("/dev/zero");
    EXPECT_FALSE(bmp);
    EXPECT_NE(bmp.reason.find("/dev/zero"), std::string::npos) << bmp.reason;
    const LoadedImage loaded = LoadBitmapImage("/dev/zero", kBatchBytesPerPixel);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(loaded.reason.empty());
    // An endless descriptor costs only the bytes read up to its limit: zeros are no integers.
    EXPECT_EQ(ReadDescriptor("/dev/zero").status, DescriptorStatus::Malformed);
}

}  // namespace
}  // namespace vesk
