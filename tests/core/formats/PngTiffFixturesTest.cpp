// PNG and TIFF files written by other programs (tests/fixtures, made by
// make-png-tiff-fixtures.sh with Pillow and ImageMagick): each one VESK reads gives, pixel for
// pixel, the grey tones Pillow read from it; each one VESK refuses gives its reason; damaged
// copies of them are refused with a reason and print nothing. The 16-bit PNG files
// (make-png-16bit-fixtures.sh) give, for a caller that accepts 16-bit images, the samples
// ImageMagick read from them, and are refused as 16-bit images for any other.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "TestFiles.h"
#include "core/formats/PngFile.h"
#include "core/formats/TiffFile.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::ReadWhole;
using test::TempFolder;
using test::WriteWhole;

// The suites below keep plain folder and file names as parameters and join them to this path only
// when a test body runs, so the fixtures are not touched while the parameter lists are being
// built.
const fs::path kFixtures = VESK_FIXTURES_DIR;

// The ending of the name alone picks the decoder, for files and for bytes in memory; the content
// is not looked at. Anything not ending in lower-case ".tif" goes to the PNG reader.
bool IsTiff(const std::string& name) { return name.ends_with(".tif"); }

// `deep`: as a caller that accepts 16-bit images reads them.
GreyReadLimits Limits(bool deep) { return GreyReadLimits{kBatchBytesPerPixel, 0, deep}; }

// With `deep` left at false this is a caller of 8 bits, so tests of 16-bit files must ask for
// them.
GreyImageResult ReadFixtureFile(const fs::path& path, bool deep = false) {
    return IsTiff(path.filename().string()) ? ReadTiffFile(path, Limits(deep))
                                            : ReadPngFile(path, Limits(deep));
}
// The bytes carry no type of their own, so the fixture's name comes along to pick the decoder.
GreyImageResult ReadFixtureBytes(const std::string& name, const std::string& bytes,
                                 bool deep = false) {
    // The span only borrows the string's storage, so `bytes` must stay alive and unchanged until
    // the read returns.
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
    return IsTiff(name) ? ReadTiffBytes(span, Limits(deep)) : ReadPngBytes(span, Limits(deep));
}

// Width counts columns and height counts lines, in the order expected.txt gives them after the
// name.
struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The sizes recorded in FOLDER/expected.txt beside the grey tones.
std::map<std::string, Size> Recorded(const std::string& folder) {
    std::map<std::string, Size> sizes;
    // A file that cannot be opened leaves the stream failed, so the map comes back empty; the
    // callers notice by a name not found or by the count of fixtures.
    std::ifstream in(kFixtures / folder / "expected.txt");
    std::string name;
    // One record is reused for each line and copied into the map only when all three fields were
    // read. Reading stops at the first record that does not fit, so what follows it is missing
    // from the map.
    Size size;
    while (in >> name >> size.width >> size.height) sizes[name] = size;
    return sizes;
}

// A fixture whose tones are recorded: its folder under kFixtures, which also holds the
// expected.txt that lists it, and its file name there.
struct Readable {
    const char* folder;
    const char* name;
};

class ReadsAsPillowDoes : public ::testing::TestWithParam<Readable> {};

// Checks a fixture in three stages, each relying on the one before: the record and its tones agree
// on the size, the file read from disk matches the tones pixel by pixel, and the same file read
// from memory matches the read from disk.
TEST_P(ReadsAsPillowDoes, EveryPixel) {
    const Readable& c = GetParam();
    const auto sizes = Recorded(c.folder);
    const auto recorded = sizes.find(c.name);
    // Must stop the test here, because the iterator is dereferenced for the size just below.
    ASSERT_NE(recorded, sizes.end()) << c.name << " is not in expected.txt";
    const fs::path path = kFixtures / c.folder / c.name;
    // The tones lie beside the image under its full name with an ending added, as in
    // grey-8bit.png.grey: one byte per pixel, line after line, with no padding.
    const std::string expected = ReadWhole(path.string() + ".grey");
    // This keeps the indexing in the loop below within the string. It also catches a tones file
    // and an expected.txt that no longer belong together.
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(recorded->second.width) *
                                   static_cast<std::size_t>(recorded->second.height));

    const GreyImageResult result = ReadFixtureFile(path);
    // The image may be looked into only after this check; a refused file has none, and the reason
    // is printed instead.
    ASSERT_TRUE(result) << result.reason;
    EXPECT_TRUE(result.reason.empty());
    // Both sides are compared, since an image with its width and height exchanged, as a wrongly
    // turned TIFF would be, has the same number of pixels. They also bound the loops, which run
    // over the image but index the recorded tones.
    ASSERT_EQ(result.image->columns(), recorded->second.width);
    ASSERT_EQ(result.image->lines(), recorded->second.height);
    for (std::int32_t line = 0; line < result.image->lines(); ++line) {
        for (std::int32_t column = 0; column < result.image->columns(); ++column) {
            const auto want = static_cast<std::uint8_t>(
                expected[static_cast<std::size_t>(line) *
                             static_cast<std::size_t>(recorded->second.width) +
                         static_cast<std::size_t>(column)]);
            // Stops at the first differing pixel, so that an image wrong throughout gives one
            // message and not one for each pixel.
            ASSERT_EQ(result.image->at(column, line), want)
                << "line " << line << ", column " << column;
        }
    }
    // From memory the same pixels come out.
    const GreyImageResult fromBytes = ReadFixtureBytes(c.name, ReadWhole(path));
    ASSERT_TRUE(fromBytes) << fromBytes.reason;
    // Given both ends of both ranges, std::equal also fails when the numbers of cells differ, and
    // does not read past the shorter one.
    EXPECT_TRUE(std::equal(fromBytes.image->cells().begin(), fromBytes.image->cells().end(),
                           result.image->cells().begin(), result.image->cells().end()));
}

// GoogleTest takes only letters, digits and underscores in a case's name, so grey-8bit.png becomes
// grey_8bit_png. The folder is left out, so names must stay distinct within one instantiation even
// after the replacement.
std::string CaseName(const ::testing::TestParamInfo<Readable>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        // std::isalnum is undefined for negative values other than EOF, which a plain char can
        // hold, hence the cast.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// Twelve files, the number EveryRecordedFixtureIsTested expects in png/expected.txt. A file added
// here needs its line there, its .grey file and the new count.
INSTANTIATE_TEST_SUITE_P(
    Png, ReadsAsPillowDoes,
    ::testing::Values(Readable{"png", "grey-1bit.png"}, Readable{"png", "grey-2bit.png"},
                      Readable{"png", "grey-4bit.png"}, Readable{"png", "grey-8bit.png"},
                      Readable{"png", "grey-8bit-interlaced.png"},
                      Readable{"png", "palette-grey.png"},
                      Readable{"png", "palette-grey-unused-colour.png"},
                      Readable{"png", "rgb-grey.png"}, Readable{"png", "rgb-grey-interlaced.png"},
                      Readable{"png", "rgba-grey-opaque.png"},
                      Readable{"png", "grey-alpha-opaque.png"},
                      Readable{"png", "grey-transparent-tone-unused.png"}),
    CaseName);

// These fifteen files and the twenty-one of the next list together make the 36 recorded for tiff.
// Both lists instantiate the same suite, so their prefixes must differ.
INSTANTIATE_TEST_SUITE_P(
    Tiff, ReadsAsPillowDoes,
    ::testing::Values(Readable{"tiff", "grey-none.tif"}, Readable{"tiff", "grey-lzw.tif"},
                      Readable{"tiff", "grey-deflate.tif"}, Readable{"tiff", "grey-packbits.tif"},
                      Readable{"tiff", "grey-lzw-strips-of-5.tif"},
                      Readable{"tiff", "grey-deflate-tiles-16.tif"},
                      Readable{"tiff", "grey-tiles-big-endian.tif"},
                      Readable{"tiff", "grey-min-is-white.tif"},
                      Readable{"tiff", "bilevel-group4.tif"}, Readable{"tiff", "grey-4bit.tif"},
                      Readable{"tiff", "palette-grey.tif"}, Readable{"tiff", "rgb-grey.tif"},
                      Readable{"tiff", "rgb-grey-planar.tif"},
                      Readable{"tiff", "rgba-grey-opaque.tif"}, Readable{"tiff", "multi-page.tif"}),
    CaseName);

// Depths and orientations Pillow does not write, made by ImageMagick and libtiff's tools; their
// greys are ImageMagick's, turned upright.
INSTANTIATE_TEST_SUITE_P(
    TiffDepthsAndOrientations, ReadsAsPillowDoes,
    ::testing::Values(Readable{"tiff", "grey-3bit.tif"}, Readable{"tiff", "grey-5bit-lzw.tif"},
                      Readable{"tiff", "grey-6bit-deflate.tif"}, Readable{"tiff", "grey-7bit.tif"},
                      Readable{"tiff", "orientation-1.tif"}, Readable{"tiff", "orientation-2.tif"},
                      Readable{"tiff", "orientation-3.tif"}, Readable{"tiff", "orientation-4.tif"},
                      Readable{"tiff", "orientation-5.tif"}, Readable{"tiff", "orientation-6.tif"},
                      Readable{"tiff", "orientation-7.tif"}, Readable{"tiff", "orientation-8.tif"},
                      Readable{"tiff", "bands-4bit-deflate-tiles-32x16.tif"},
                      Readable{"tiff", "bands-deflate-strips-of-3.tif"},
                      Readable{"tiff", "bands-lzw-predictor-strips-of-7.tif"},
                      Readable{"tiff", "bands-lzw-tiles-16.tif"},
                      Readable{"tiff", "bands-lzw-tiles-orientation-2.tif"},
                      Readable{"tiff", "bands-min-is-white-lzw.tif"},
                      Readable{"tiff", "bands-none-orientation-3.tif"},
                      Readable{"tiff", "bands-none-orientation-4.tif"},
                      Readable{"tiff", "bands-packbits-orientation-4.tif"}),
    CaseName);

// Compares only the number of records with a number written here. When a fixture is added, the
// count fails first; raise it together with the list that tests the file.
TEST(ReadsAsPillowDoesList, EveryRecordedFixtureIsTested) {
    // A fixture added to the script but not to the lists above would go untested.
    EXPECT_EQ(Recorded("png").size(), 12U);
    // 15 files in the Tiff list and 21 in TiffDepthsAndOrientations.
    EXPECT_EQ(Recorded("tiff").size(), 36U);
    // The eight files of the Png16 list further down, which are checked against ImageMagick's
    // samples.
    EXPECT_EQ(Recorded("png16").size(), 8U);
}

// ---- 16-bit files -----------------------------------------------------------------------------

// The 16-bit samples recorded beside a fixture, most significant byte first.
std::vector<std::uint16_t> RecordedSamples(const fs::path& path) {
    // As with the 8-bit tones, the ending is added to the full file name: im-grey16.png.grey16.
    const std::string bytes = ReadWhole(path.string() + ".grey16");
    // An odd last byte would be dropped by the division; the caller's check of the count against
    // width times height catches a file cut by a whole sample or more.
    std::vector<std::uint16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Bytes 0x12 0x34 give 0x1234 on a machine of either byte order. Without the casts a
        // signed char would spoil the upper half: 0x01 0xFF would come out as 0xFFFF, not 0x01FF,
        // because the sign of the second byte spreads over the first.
        samples[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) << 8 |
                                                static_cast<unsigned char>(bytes[2 * i + 1]));
    }
    return samples;
}

class ReadsAsImageMagickDoes : public ::testing::TestWithParam<Readable> {};

// Reads each file three ways: from disk and from memory for a caller that takes 16 bits, which
// must agree, and then for a caller of 8 bits, which must get the refusal and no image of either
// kind.
TEST_P(ReadsAsImageMagickDoes, EverySampleForACallerThatAcceptsThem) {
    const Readable& c = GetParam();
    const auto sizes = Recorded(c.folder);
    const auto recorded = sizes.find(c.name);
    ASSERT_NE(recorded, sizes.end()) << c.name << " is not in expected.txt";
    const fs::path path = kFixtures / c.folder / c.name;
    const std::vector<std::uint16_t> expected = RecordedSamples(path);
    const auto width = static_cast<std::size_t>(recorded->second.width);
    // Counted in samples, not bytes, since RecordedSamples has already joined the pairs; it keeps
    // the indexing below in range.
    ASSERT_EQ(expected.size(), width * static_cast<std::size_t>(recorded->second.height));

    const GreyImageResult result = ReadFixtureFile(path, true);
    ASSERT_TRUE(result) << result.reason;
    // A result carries its pixels in one of two places. A 16-bit file must fill deepImage alone,
    // so that a caller looking at `image` does not take it for an 8-bit one.
    EXPECT_FALSE(result.image.has_value());
    ASSERT_TRUE(result.deepImage.has_value());
    // The description that goes with the samples must match them: 16 bits, unsigned, and a maximum
    // of 2^16 - 1 = 65535.
    EXPECT_EQ(result.deepSamples.bits, 16U);
    EXPECT_EQ(result.deepSamples.maximum, 65535U);
    EXPECT_FALSE(result.deepSamples.signedByOrder);
    ASSERT_EQ(result.deepImage->columns(), recorded->second.width);
    ASSERT_EQ(result.deepImage->lines(), recorded->second.height);
    for (std::int32_t line = 0; line < result.deepImage->lines(); ++line) {
        for (std::int32_t column = 0; column < result.deepImage->columns(); ++column) {
            // Both sides are unsigned 16-bit values in the machine's own order here, so no cast is
            // needed as it is for the 8-bit tones.
            ASSERT_EQ(
                result.deepImage->at(column, line),
                expected[static_cast<std::size_t>(line) * width + static_cast<std::size_t>(column)])
                << "line " << line << ", column " << column;
        }
    }
    const GreyImageResult fromBytes = ReadFixtureBytes(c.name, ReadWhole(path), true);
    // Asks for deepImage itself, because a result that held only an 8-bit image would have nothing
    // to compare below.
    ASSERT_TRUE(fromBytes.deepImage) << fromBytes.reason;
    EXPECT_TRUE(std::equal(fromBytes.deepImage->cells().begin(), fromBytes.deepImage->cells().end(),
                           result.deepImage->cells().begin(), result.deepImage->cells().end()));

    // A caller that handles 8 bits alone is refused the file as it always was.
    const GreyImageResult eightBit = ReadFixtureFile(path);
    EXPECT_FALSE(eightBit);
    EXPECT_FALSE(eightBit.deepImage.has_value());
    // The whole text is compared, path included, so a change of wording in the reader has to be
    // made here and in the Refusal list too.
    EXPECT_EQ(eightBit.reason,
              "cannot read " + path.string() +
                  ": it is a 16-bit image; VESK reads images of 8 bits or fewer per sample");
}

// All of these are stored at 16 bits per sample, including the colour and alpha layouts, whose
// pixels must be grey and opaque to be read.
INSTANTIATE_TEST_SUITE_P(Png16, ReadsAsImageMagickDoes,
                         ::testing::Values(Readable{"png16", "pil-grey16.png"},
                                           Readable{"png16",
                                                    "pil-grey16-transparent-tone-unused.png"},
                                           Readable{"png16", "im-grey16.png"},
                                           Readable{"png16", "im-grey16-interlaced.png"},
                                           Readable{"png16", "im-grey-alpha16-opaque.png"},
                                           Readable{"png16", "im-rgb16-grey.png"},
                                           Readable{"png16", "im-rgb16-grey-interlaced.png"},
                                           Readable{"png16", "im-rgba16-grey-opaque.png"}),
                         CaseName);

// An 8-bit file reads the same whether or not the caller accepts 16-bit images.
TEST(ReadsAsPillowDoesList, EightBitFilesReadTheSameForACallerThatAcceptsDeepImages) {
    for (const char* folder : {"png", "tiff"}) {
        // Goes by expected.txt and not by the folder's contents, which also hold the refused files
        // and the recorded tones.
        for (const auto& [name, size] : Recorded(folder)) {
            const fs::path path = kFixtures / folder / name;
            const GreyImageResult eight = ReadFixtureFile(path);
            const GreyImageResult deep = ReadFixtureFile(path, true);
            // Both images are dereferenced below, so both must be there; the first file that fails
            // ends the test.
            ASSERT_TRUE(eight.image && deep.image) << name;
            // Accepting 16-bit images is a permission, not a request: an 8-bit file must not be
            // widened into deepImage.
            EXPECT_FALSE(deep.deepImage.has_value()) << name;
            EXPECT_TRUE(std::equal(eight.image->cells().begin(), eight.image->cells().end(),
                                   deep.image->cells().begin(), deep.image->cells().end()))
                << name;
        }
    }
}

// The note is separate from the reason. The same multi-page.tif is in the Tiff list above, where
// its reason must be empty, so a successful read has to report the further pages through `note`.
TEST(TiffPages, OnlyTheFirstOfSeveralIsReadWithANote) {
    const GreyImageResult several = ReadTiffFile(kFixtures / "tiff" / "multi-page.tif");
    ASSERT_TRUE(several) << several.reason;
    EXPECT_EQ(several.note, "the file holds 3 images; only the first is read");
    const GreyImageResult one = ReadTiffFile(kFixtures / "tiff" / "grey-lzw.tif");
    ASSERT_TRUE(one) << one.reason;
    // A file of one image must leave the note empty, or callers would show a remark for ordinary
    // files.
    EXPECT_EQ(one.note, "");
}

// A fixture that must be refused, with the exact words expected. Lines and columns in those words
// count from 0.
struct Refusal {
    const char* folder;
    const char* name;
    const char* reason;  // what follows "cannot read FILE: "
    // Left out in most entries, which are then read for a caller of 8 bits. The same file may be
    // listed once with each value, as the reason can differ.
    bool deep = false;   // read as a caller that accepts 16-bit images reads it
};

class RefusedWithItsReason : public ::testing::TestWithParam<Refusal> {};

// Neither kind of image may come with a refusal, so a caller that tests only for an image cannot
// pick up a partly checked one.
TEST_P(RefusedWithItsReason, AndNoImage) {
    const Refusal& c = GetParam();
    const fs::path path = kFixtures / c.folder / c.name;
    const GreyImageResult result = ReadFixtureFile(path, c.deep);
    EXPECT_FALSE(result.image.has_value());
    EXPECT_FALSE(result.deepImage.has_value());
    EXPECT_EQ(result.reason, "cannot read " + path.string() + ": " + c.reason);
}

// Unlike CaseName this needs the folder, since one list mixes several, and the "_deep" ending,
// since refused-im-rgb16-colour.png is listed twice. Its two cases become
// png16_refused_im_rgb16_colour_png_deep and the same without the ending; equal names would be
// rejected by GoogleTest.
std::string RefusalName(const ::testing::TestParamInfo<Refusal>& info) {
    std::string name =
        std::string(info.param.folder) + "_" + info.param.name + (info.param.deep ? "_deep" : "");
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

// The two entries for refused-im-rgb16-colour.png fix which reason wins: a caller of 8 bits hears
// of the depth, and only one that accepts 16 bits hears of the colour.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, RefusedWithItsReason,
    ::testing::Values(
        Refusal{"png", "refused-rgb-colour.png",
                "it is a colour image (the pixel at line 3, column 5 is not grey); VESK reads grey "
                "images"},
        Refusal{"png", "refused-rgba-transparent.png",
                "it has transparent pixels (the pixel at line 2, column 7 is not fully opaque); "
                "VESK reads opaque grey images"},
        Refusal{
            "png", "refused-palette-colour.png",
            "it is a colour image (the pixel at line 0, column 19 is not grey); VESK reads grey "
            "images"},
        Refusal{"png", "refused-grey-transparent-tone.png",
                "it has transparent pixels (the pixel at line 0, column 0 is not fully opaque); "
                "VESK reads opaque grey images"},
        Refusal{"png", "refused-grey-16bit.png",
                "it is a 16-bit image; VESK reads images of 8 bits or fewer per sample"},
        Refusal{"tiff", "refused-rgb-colour.tif",
                "it is a colour image (the pixel at line 3, column 5 is not grey); VESK reads grey "
                "images"},
        Refusal{"tiff", "refused-rgba-transparent.tif",
                "it has transparent pixels (the pixel at line 2, column 7 is not fully opaque); "
                "VESK reads opaque grey images"},
        Refusal{"tiff", "refused-grey-16bit.tif",
                "it is a 16-bit image; VESK reads images of 8 bits or fewer per sample"},
        Refusal{"tiff", "refused-float.tif",
                "it holds floating-point samples; VESK reads images of 8 bits or fewer per sample"},
        Refusal{"tiff", "refused-cmyk.tif",
                "it is a TIFF image in CMYK (separated) colour; VESK reads grey images"},
        Refusal{"png16", "refused-im-rgb16-colour.png",
                "it is a colour image (the pixel at line 3, column 5 is not grey); VESK reads grey "
                "images",
                true},
        Refusal{"png16", "refused-im-rgba16-transparent.png",
                "it has transparent pixels (the pixel at line 2, column 7 is not fully opaque); "
                "VESK reads opaque grey images",
                true},
        Refusal{"png16", "refused-im-grey-alpha16-transparent.png",
                "it has transparent pixels (the pixel at line 2, column 7 is not fully opaque); "
                "VESK reads opaque grey images",
                true},
        Refusal{"png16", "refused-pil-grey16-transparent-tone.png",
                "it has transparent pixels (the pixel at line 0, column 1 is not fully opaque); "
                "VESK reads opaque grey images",
                true},
        Refusal{"png16", "refused-im-rgb16-colour.png",
                "it is a 16-bit image; VESK reads images of 8 bits or fewer per sample"}),
    RefusalName);

// Every fixture cut short or with bytes spoiled: a reason or an image, never a crash, and
// nothing printed by the libraries.
TEST(DamagedFixtures, RefusedWithAReasonAndSilently) {
    // Counts the refused cuts over all folders, for the check at the end that the loops did their
    // work.
    int refused = 0;
    // The 16-bit files as a caller that accepts them reads them.
    for (const auto& [folder, deep] :
         {std::pair{"png", false}, std::pair{"tiff", false}, std::pair{"png16", true}}) {
        // Walks the folder itself, so the refused-* fixtures, which expected.txt need not list,
        // are damaged as well.
        for (const auto& entry : fs::directory_iterator(kFixtures / folder)) {
            const std::string name = entry.path().filename().string();
            // Passes over what lies beside the images: expected.txt, and tones such as
            // grey-8bit.png.grey, whose names end otherwise.
            if (!name.ends_with(".png") && !name.ends_with(".tif")) continue;
            const std::string whole = ReadWhole(entry.path());
            // Nothing at all, one byte less than the eight of a PNG signature, a cut inside the
            // PNG header chunk (signature and chunk take 33 bytes), then a third, a half, and all
            // but the last byte.
            for (const std::size_t keep : {std::size_t{0}, std::size_t{7}, std::size_t{30},
                                           whole.size() / 3, whole.size() / 2, whole.size() - 1}) {
                ::testing::internal::CaptureStderr();
                const GreyImageResult cut = ReadFixtureBytes(name, whole.substr(0, keep), deep);
                // Ends the capture started just before the read. GoogleTest allows one capture of
                // stderr at a time, so each must be fetched before the next begins, and no early
                // exit may come between.
                const std::string printed = ::testing::internal::GetCapturedStderr();
                EXPECT_EQ(printed, "") << name << " cut to " << keep;
                // A result has an image or a reason, not both and not neither. This holds for
                // every cut, whether or not it must be refused.
                EXPECT_EQ(static_cast<bool>(cut), cut.reason.empty()) << name << " cut to " << keep;
                if (!cut) ++refused;
                // Cut inside its header or its first image, a file must be refused; only the
                // last byte of a file may lie beyond what the reader needs.
                if (keep <= whole.size() / 3 && !name.starts_with("multi")) {
                    // For a file of 300 bytes the cuts at 0, 7, 30 and 100 must be refused, while
                    // those at 150 and 299 may go either way. The multi-page file is exempt
                    // because its first image may lie whole within the first third.
                    EXPECT_FALSE(cut) << name << " cut to " << keep;
                }
            }
            // Starts behind the first eight bytes, the PNG signature or the TIFF header, so that
            // the file is still recognised and the damage reaches the decoding. Steps of 13 touch
            // bytes 8, 21, 34 and so on, to keep the number of reads down.
            for (std::size_t at = 8; at < whole.size(); at += 13) {
                // A fresh copy each time, so that each read meets a single spoiled byte and a
                // failure can be traced to it.
                std::string spoiled = whole;
                // Exclusive or with a value other than zero changes any byte: 0x00 becomes 0x5a
                // and 0x5a becomes 0x00.
                spoiled[at] = static_cast<char>(spoiled[at] ^ 0x5a);
                ::testing::internal::CaptureStderr();
                const GreyImageResult result = ReadFixtureBytes(name, spoiled, deep);
                EXPECT_EQ(::testing::internal::GetCapturedStderr(), "")
                    << name << " spoiled at " << at;
                // No refusal is demanded here, because a changed byte can leave a readable file
                // with another tone; only the agreement of image and reason is checked.
                EXPECT_EQ(static_cast<bool>(result), result.reason.empty());
            }
        }
    }
    // Guards against a test that passes because it found no files. The 55 recorded fixtures
    // besides the multi-page one must each be refused at the cuts of 0, 7 and a third, which alone
    // makes 165.
    EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace vesk
