// vesk-batch and the formats of other programs: every input is read as what its content is,
// whatever its name says (a ".raw" name excepted), a file is never taken for another format, and
// each output is written in the format its extension says.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BatchSupport.h"

namespace vesk::batchtest {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = VESK_FIXTURES_DIR;

// A file written by another program, with what it must give.
struct Fixture {
    std::string folder;     // "bmp", "pgm", "png", "tiff"
    std::string name;       // "grey-lzw.tif"
    std::string extension;  // its own: ".tif"
    std::int32_t columns = 0;
    std::int32_t lines = 0;
    std::string grey;  // the tones Pillow reported, top line first; empty for a refused file
    [[nodiscard]] fs::path path() const { return kFixtures / folder / name; }
};

std::string Extension(const std::string& name) { return fs::path(name).extension().string(); }

// The sizes of the PNG and TIFF fixtures are listed in one file, "NAME WIDTH HEIGHT" a line; those
// of the bitmaps and PGM files lie beside each one, "WIDTH HEIGHT".
bool ReadSize(const Fixture& fixture, std::int32_t& columns, std::int32_t& lines) {
    if (fixture.folder == "png" || fixture.folder == "tiff") {
        std::istringstream list(ReadWhole(kFixtures / fixture.folder / "expected.txt"));
        std::string name;
        while (list >> name >> columns >> lines) {
            if (name == fixture.name) return true;
        }
        return false;
    }
    std::istringstream size(ReadWhole(fs::path(fixture.path()).replace_extension(".size")));
    return static_cast<bool>(size >> columns >> lines);
}

// Every fixture that VESK reads (those with Pillow's tones beside them) or refuses.
std::vector<Fixture> Fixtures(bool readable) {
    std::vector<Fixture> fixtures;
    for (const char* folder : {"bmp", "pgm", "png", "tiff"}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(kFixtures / folder)) {
            const std::string name = entry.path().filename().string();
            const std::string extension = Extension(name);
            if (extension != ".bmp" && extension != ".pgm" && extension != ".png" &&
                extension != ".tif") {
                continue;
            }
            Fixture fixture{folder, name, extension, 0, 0, {}};
            const fs::path greyBeside = fs::path(entry.path()).replace_extension(".grey");
            const fs::path greyAfter = entry.path().string() + ".grey";
            const fs::path grey = fs::exists(greyAfter) ? greyAfter : greyBeside;
            if (fs::exists(grey) != readable) continue;
            if (readable) {
                fixture.grey = ReadWhole(grey);
                if (!ReadSize(fixture, fixture.columns, fixture.lines)) {
                    ADD_FAILURE() << "no size recorded for " << name;
                    continue;
                }
            }
            fixtures.push_back(std::move(fixture));
        }
    }
    std::sort(fixtures.begin(), fixtures.end(),
              [](const Fixture& a, const Fixture& b) { return a.path() < b.path(); });
    return fixtures;
}

// The names a file of `extension` can be given that say nothing true about it: the extensions of
// the other formats, those of a format VESK does not read, and names that claim no format.
std::vector<std::string> WrongNames(const std::string& extension) {
    std::vector<std::string> names;
    for (const char* other :
         {".bmp", ".pgm", ".png", ".tif", ".TIFF", ".jpg", ".jpeg", ".dat", ""}) {
        const std::string lower = fs::path(std::string("x") + other).extension().string();
        std::string folded = lower;
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const bool same = folded == extension || (extension == ".tif" && folded == ".tiff");
        if (!same) names.push_back(std::string("copy") + other);
    }
    return names;
}

std::string DescriptorOf(std::int32_t lines, std::int32_t columns) {
    return SavedDescriptor(lines, columns);
}

// Each fixture, under each wrong name, is read as what it is: the same tones as Pillow gave, the
// same size. A file read as another format could not give them.
TEST(WrongNames, EveryFixtureIsReadAsWhatItIs) {
    const std::vector<Fixture> fixtures = Fixtures(true);
    ASSERT_GE(fixtures.size(), 40U);
    for (const Fixture& fixture : fixtures) {
        const std::string content = ReadWhole(fixture.path());
        for (const std::string& name : WrongNames(fixture.extension)) {
            SCOPED_TRACE(fixture.name + " named " + name);
            TempFolder folder;
            WriteWhole(folder / name, content);
            const ChildResult run = RunBatch({"convert", folder / name, folder / "out.raw"});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(ReadWhole(folder / "out.raw"), fixture.grey);
            EXPECT_EQ(ReadWhole(folder / "out.txt"), DescriptorOf(fixture.lines, fixture.columns));
            // Only the multi-page file has something to say.
            if (fixture.name.starts_with("multi")) {
                EXPECT_EQ(run.err, "vesk-batch: " + (folder / name).string() +
                                       ": the file holds 3 images; only the first is read\n");
            } else {
                EXPECT_EQ(run.err, "");
            }
        }
    }
}

// The line of a refusal with the file's name taken out, so that refusals of the same file under
// two names can be compared.
std::string WithoutName(std::string line, const std::string& name) {
    for (std::size_t at = line.find(name); at != std::string::npos; at = line.find(name)) {
        line.replace(at, name.size(), "FILE");
    }
    return line;
}

// A file VESK refuses (colour, 16-bit, transparent, ...) is refused for what it is under any
// name: the same reason as under its own name, never read as some other format or as raw.
// vesk-batch reads the 16-bit ones that the program's 8-bit roads refuse: those give the same
// tones under every name instead.
TEST(WrongNames, EveryRefusedFixtureIsRefusedForWhatItIs) {
    const std::vector<Fixture> fixtures = Fixtures(false);
    ASSERT_GE(fixtures.size(), 15U);
    for (const Fixture& fixture : fixtures) {
        const std::string content = ReadWhole(fixture.path());
        TempFolder folder;
        const fs::path own = folder / ("own" + fixture.extension);
        WriteWhole(own, content);
        const ChildResult ownRun = RunBatch({"tones", own});
        if (ownRun.status == 0) {
            EXPECT_NE(fixture.name.find("16bit"), std::string::npos)
                << fixture.name << " is read: " << ownRun.out;
            for (const std::string& name : WrongNames(fixture.extension)) {
                SCOPED_TRACE(fixture.name + " named " + name);
                WriteWhole(folder / name, content);
                const ChildResult run = RunBatch({"tones", folder / name});
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.out, ownRun.out);
            }
            continue;
        }
        ASSERT_EQ(ownRun.status, 1) << fixture.name << ": " << ownRun.out;
        ASSERT_EQ(LineCountOf(ownRun.err), 1U) << ownRun.err;
        const std::string reason = WithoutName(ownRun.err, own.string());
        for (const std::string& name : WrongNames(fixture.extension)) {
            SCOPED_TRACE(fixture.name + " named " + name);
            WriteWhole(folder / name, content);
            const ChildResult run = RunBatch({"convert", folder / name, folder / "out.raw"});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(WithoutName(run.err, (folder / name).string()), reason);
            EXPECT_FALSE(fs::exists(folder / "out.raw"));
        }
    }
}

// Under a ".raw" name any file is a raw image: its bytes are the pixels, whatever they begin with.
TEST(WrongNames, AFixtureNamedRawIsRaw) {
    for (const char* file : {"png/grey-8bit.png", "tiff/grey-lzw.tif", "bmp/im-default-37x23.bmp",
                             "pgm/im-p5-37x23.pgm", "png/refused-rgb-colour.png"}) {
        SCOPED_TRACE(file);
        const std::string content = ReadWhole(kFixtures / file);
        TempFolder folder;
        WriteWhole(folder / "scan.raw", content);
        const std::string size = "1x" + std::to_string(content.size());
        const ChildResult run =
            RunBatch({"convert", "--size", size, folder / "scan.raw", folder / "out.raw"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadWhole(folder / "out.raw"), content);
    }
}

// Bytes that are no image format: pseudo-random, beginning with no signature.
std::string Noise(std::size_t count) {
    std::string bytes(count, '\0');
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245U + 12345U;
        byte = static_cast<char>(state >> 24);
    }
    bytes[0] = '\x01';
    return bytes;
}

struct ContentCase {
    const char* label;
    std::string name;
    std::string content;
    std::vector<std::string> extra;  // options before the files
    int status;
    std::string said;  // in the error line
};

void PrintTo(const ContentCase& c, std::ostream* out) { *out << c.label; }

class ByContent : public ::testing::TestWithParam<ContentCase> {};

// What the name claims and what the bytes are, against what vesk-batch does. A refusal writes
// nothing, and names the file and the format.
TEST_P(ByContent, RefusesWhatItDoesNotRead) {
    const ContentCase& c = GetParam();
    TempFolder folder;
    WriteWhole(folder / c.name, c.content);
    // A descriptor beside it, so that a file taken as raw would have its size.
    WriteWhole(folder / fs::path(c.name).replace_extension(".txt"), "4\n4\n");
    std::vector<std::string> arguments{"convert"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    arguments.push_back(folder / c.name);
    arguments.push_back(folder / "out.png");
    const ChildResult run = RunBatch(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    if (c.status == 0) {
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(ReadWhole(folder / "out.png").substr(0, 8), "\x89PNG\r\n\x1A\n");
        return;
    }
    EXPECT_TRUE(run.err.starts_with("vesk-batch: ")) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    if (c.status == 1) {
        EXPECT_EQ(LineCountOf(run.err), 1U) << run.err;
        EXPECT_NE(run.err.find((folder / c.name).string()), std::string::npos) << run.err;
    } else {
        EXPECT_TRUE(run.err.ends_with("\n" + kTryHelp)) << run.err;
    }
    EXPECT_FALSE(fs::exists(folder / "out.png"));
}

const std::string kJpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
const std::string kGif = "GIF89a\x04\x00\x04\x00\x80\x00\x00";
const std::string kPngHead("\x89PNG\r\n\x1A\n", 8);

INSTANTIATE_TEST_SUITE_P(
    Files, ByContent,
    ::testing::Values(
        ContentCase{"NoiseNamedPng",
                    "noise.png",
                    Noise(16),
                    {},
                    1,
                    "its name says PNG, but its content is no image format VESK knows"},
        ContentCase{"NoiseNamedBmpInCapitals", "noise.BMP", Noise(16), {}, 1, "its name says BMP"},
        ContentCase{"NoiseNamedTiff", "noise.tiff", Noise(16), {}, 1, "its name says TIFF"},
        ContentCase{"NoiseNamedPgm", "noise.pgm", Noise(16), {}, 1, "its name says PGM"},
        ContentCase{"NoiseNamedJpeg", "noise.jpeg", Noise(16), {}, 1, "its name says JPEG"},
        ContentCase{"EmptyNamedPng", "empty.png", "", {}, 1, "the file is empty"},
        // Noise under a name that claims no format is a raw image.
        ContentCase{"NoiseNamedDat", "noise.dat", Noise(16), {}, 0, ""},
        ContentCase{"NoiseWithoutExtension", "noise", Noise(16), {}, 0, ""},
        ContentCase{"JpegNamedJpg",
                    "photo.jpg",
                    kJpeg,
                    {},
                    1,
                    "it is a JPEG file, which VESK does not read"},
        ContentCase{"JpegNamedBmp", "photo.bmp", kJpeg, {}, 1, "it is a JPEG file"},
        ContentCase{"JpegNamedDat", "photo.dat", kJpeg, {}, 1, "it is a JPEG file"},
        ContentCase{"JpegWithoutExtension", "photo", kJpeg, {}, 1, "it is a JPEG file"},
        ContentCase{"GifNamedPng", "anim.png", kGif, {}, 1, "it is a GIF file"},
        ContentCase{"TruncatedPngNamedDat", "cut.dat", kPngHead, {}, 1, "cannot read"},
        // A file that records its own size takes no --size, whatever its name.
        ContentCase{"SizeWithPngNamedDat",
                    "scan.dat",
                    ReadWhole(kFixtures / "png" / "grey-8bit.png"),
                    {"--size", "23x37"},
                    2,
                    "--size is for raw images; the PNG file"},
        ContentCase{"SizeWithTiffWithoutExtension",
                    "scan",
                    ReadWhole(kFixtures / "tiff" / "grey-lzw.tif"),
                    {"--size", "23x37"},
                    2,
                    "the TIFF file"},
        ContentCase{"SizeWithPgmNamedImg",
                    "scan.img",
                    ReadWhole(kFixtures / "pgm" / "im-p5-37x23.pgm"),
                    {"--size", "23x37"},
                    2,
                    "the PGM file"},
        ContentCase{"SizeWithNamePng",
                    "scan.png",
                    ReadWhole(kFixtures / "png" / "grey-8bit.png"),
                    {"--size", "23x37"},
                    2,
                    "the PNG file"},
        ContentCase{"SizeWithNameJpg", "photo.jpg", kJpeg, {"--size", "4x4"}, 2, "the JPEG file"}),
    [](const ::testing::TestParamInfo<ContentCase>& caseInfo) {
        return std::string(caseInfo.param.label);
    });

// An output extension that names no format VESK writes is a usage error found before INPUT is
// looked at: nothing is read and nothing is written.
TEST(OutputNames, UnknownExtensionIsAUsageErrorListingTheKnownOnes) {
    for (const char* output : {"out.jpg", "out.gif", "out", "out.img", "out.txt", "out.png.bak"}) {
        SCOPED_TRACE(output);
        TempFolder folder;
        for (const char* verb : {"convert", "treat"}) {
            // INPUT does not even exist: the command line is judged first.
            const ChildResult run = RunBatch({verb, folder / "missing.raw", folder / output});
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_NE(run.err.find(".bmp, .pgm, .png, .tif, .tiff or .raw"), std::string::npos)
                << run.err;
            EXPECT_TRUE(run.err.ends_with("\n" + kTryHelp)) << run.err;
        }
        EXPECT_TRUE(folder.names().empty());
    }
    // The histogram's OUTPUT is a text file of any name.
    TempFolder folder;
    WriteRaw(folder / "in.raw", Ramp(4), "2\n2\n");
    EXPECT_EQ(RunBatch({"histogram", folder / "in.raw", folder / "counts.xls"}).status, 0);
}

// An input in a format VESK only reads (FITS) gives its output, where nothing names the output's
// format, as PNG: into an output folder, and treated into a stream.
TEST(OutputNames, AnInputOfAFormatOnlyReadGivesItsOutputAsPng) {
    TempFolder folder;
    fs::copy_file(kFixtures / "fits" / "uint8.fits", folder / "scan.fits");
    for (const char* verb : {"treat", "convert"}) {
        SCOPED_TRACE(verb);
        const fs::path out = folder.Folder(verb);
        const ChildResult run = RunBatch({verb, "--output-dir", out, folder / "scan.fits"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadWhole(out / "scan.png").substr(0, kPngHead.size()), kPngHead);
    }
    // A treatment into a stream gives what it was given, where it can.
    const ChildResult stream = RunBatch({"treat", folder / "scan.fits", "-"});
    ASSERT_EQ(stream.status, 0) << stream.err;
    EXPECT_EQ(stream.out.substr(0, kPngHead.size()), kPngHead);
    // Named, a FITS output is refused as a format VESK does not write.
    const ChildResult named = RunBatch({"convert", folder / "scan.fits", folder / "out.fits"});
    EXPECT_EQ(named.status, 2);
    EXPECT_NE(named.err.find("ends in .fits, a format VESK does not write"), std::string::npos)
        << named.err;
}

// The signature a written file must begin with.
std::string SignatureOf(const std::string& extension) {
    if (extension == ".bmp") return "BM";
    if (extension == ".pgm") return "P5";
    if (extension == ".png") return kPngHead;
    if (extension == ".tif" || extension == ".TIFF") return std::string("II*\0", 4);
    return {};
}

// An image that shows faults: every tone, an odd width (bitmap rows carry fill bytes), more than
// one line.
constexpr std::int32_t kLines = 7;
constexpr std::int32_t kColumns = 41;
Pixels TestImage() { return Ramp(kLines * kColumns, 7, 5); }

// raw -> each format -> raw gives back the same pixels, and `treat` from each format gives the
// same result as from the raw file.
TEST(RoundTrip, EveryFormatKeepsThePixelsAndTreatsAlike) {
    TempFolder folder;
    WriteRaw(folder / "in.raw", TestImage(), "7\n41\n");
    const Pixels original = TestImage();
    const std::string originalBytes(original.begin(), original.end());
    ASSERT_EQ(RunBatch({"treat", "--vicinity", "8", "--saturation", "symmetric", "--percent", "5",
                        folder / "in.raw", folder / "treated.raw"})
                  .status,
              0);
    const std::string treated = ReadWhole(folder / "treated.raw");
    ASSERT_EQ(treated.size(), originalBytes.size());

    for (const char* extension : {".raw", ".bmp", ".pgm", ".png", ".tif", ".TIFF"}) {
        SCOPED_TRACE(extension);
        const std::string image = (folder / (std::string("image") + extension)).string();
        const ChildResult written = RunBatch({"convert", folder / "in.raw", image});
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(written.err, "");
        if (const std::string signature = SignatureOf(extension); !signature.empty()) {
            EXPECT_EQ(ReadWhole(image).substr(0, signature.size()), signature);
        }

        const std::string back = (folder / (std::string("back") + extension + ".raw")).string();
        const ChildResult read = RunBatch({"convert", image, back});
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(ReadWhole(back), originalBytes);
        EXPECT_EQ(ReadWhole(fs::path(back).replace_extension(".txt")),
                  SavedDescriptor(kLines, kColumns));

        const std::string result = (folder / (std::string("result") + extension + ".raw")).string();
        const ChildResult treat = RunBatch({"treat", "--vicinity", "8", "--saturation", "symmetric",
                                            "--percent", "5", image, result});
        ASSERT_EQ(treat.status, 0) << treat.err;
        EXPECT_EQ(ReadWhole(result), treated);

        // And the tones and histogram agree.
        EXPECT_EQ(RunBatch({"tones", image}).out, RunBatch({"tones", folder / "in.raw"}).out);
    }
}

// The treated result written in each format reads back as the raw result does.
TEST(RoundTrip, TreatWritesEachFormat) {
    TempFolder folder;
    WriteRaw(folder / "in.raw", TestImage(), "7 41");
    ASSERT_EQ(RunBatch({"treat", folder / "in.raw", folder / "treated.raw"}).status, 0);
    const std::string treated = ReadWhole(folder / "treated.raw");
    for (const char* extension : {".bmp", ".pgm", ".png", ".tif"}) {
        SCOPED_TRACE(extension);
        const std::string output = (folder / (std::string("t") + extension)).string();
        const ChildResult run = RunBatch({"treat", folder / "in.raw", output});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadWhole(output).substr(0, SignatureOf(extension).size()),
                  SignatureOf(extension));
        const std::string back =
            (folder / (std::string("back-") + (extension + 1) + ".raw")).string();
        ASSERT_EQ(RunBatch({"convert", output, back}).status, 0);
        EXPECT_EQ(ReadWhole(back), treated);
    }
}

// Every --png-level writes the same pixels, of treat and of convert, on several threads; the
// level is the one asked for (stored rows take more room than the default's).
TEST(RoundTrip, EveryPngLevelKeepsThePixels) {
    TempFolder folder;
    // Several bands of 1 MiB, so that the threads share them.
    constexpr std::int32_t kLargeLines = 1500;
    constexpr std::int32_t kLargeColumns = 2001;
    WriteRaw(folder / "in.raw", Ramp(kLargeLines * kLargeColumns, 3, 1), "1500\n2001\n");
    ASSERT_EQ(RunBatch({"treat", folder / "in.raw", folder / "treated.raw"}).status, 0);
    const std::string treated = ReadWhole(folder / "treated.raw");
    const std::string original = ReadWhole(folder / "in.raw");
    std::uintmax_t stored = 0;
    std::uintmax_t fast = 0;
    for (const char* level : {"", "0", "1", "5", "8", "9"}) {
        SCOPED_TRACE(level);
        std::vector<std::string> levelWords;
        if (*level != '\0') levelWords = {"--png-level", level};
        auto with = [&](std::vector<std::string> words, std::initializer_list<fs::path> files) {
            words.insert(words.begin() + 1, levelWords.begin(), levelWords.end());
            for (const fs::path& file : files) words.push_back(file.string());
            return RunBatch(words);
        };
        const ChildResult treat =
            with({"treat", "--threads", "4"}, {folder / "in.raw", folder / "t.png"});
        ASSERT_EQ(treat.status, 0) << treat.err;
        ASSERT_EQ(RunBatch({"convert", folder / "t.png", folder / "back.raw"}).status, 0);
        EXPECT_EQ(ReadWhole(folder / "back.raw"), treated);
        const ChildResult convert = with({"convert"}, {folder / "in.raw", folder / "c.png"});
        ASSERT_EQ(convert.status, 0) << convert.err;
        ASSERT_EQ(RunBatch({"convert", folder / "c.png", folder / "back.raw"}).status, 0);
        EXPECT_EQ(ReadWhole(folder / "back.raw"), original);
        if (std::string_view(level) == "0") stored = fs::file_size(folder / "c.png");
        if (*level == '\0') fast = fs::file_size(folder / "c.png");
    }
    EXPECT_GT(stored, static_cast<std::uintmax_t>(kLargeLines) * kLargeColumns);
    EXPECT_LT(fast, stored / 4);
}

}  // namespace
}  // namespace vesk::batchtest
