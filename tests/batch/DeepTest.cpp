// vesk-batch on 16-bit images: a raw file of --depth 16 in either byte order and a 16-bit PGM file
// give the same answers; the treatment gives an 8-bit result, the same held whole and band by
// band at any number of threads; the statistics count 16-bit values; convert keeps 16 bits where
// the format holds them and refuses the formats that do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "BatchSupport.h"

namespace vesk::batchtest {
namespace {

namespace fs = std::filesystem;

using Samples = std::vector<std::uint16_t>;

// Files and results here are large: compared whole with EXPECT_TRUE(a == b), since a failure of
// EXPECT_EQ would print them, and a line diff of 65536 lines takes minutes.

struct Image {
    std::int32_t lines = 0;
    std::int32_t columns = 0;
    Samples samples;
};

// How a 16-bit image is given to vesk-batch: a file and the options its reading needs.
struct DeepInput {
    const char* name;
    std::string file;                  // the name in the case's folder
    std::vector<std::string> options;  // --depth and --byte-order for a raw file
    bool raw = true;
    bool bigEndian = false;
    bool plain = false;  // a PGM file of decimal numbers (P2), read whole only
};

void PrintTo(const DeepInput& c, std::ostream* out) { *out << c.name; }

const std::vector<DeepInput>& DeepInputs() {
    static const std::vector<DeepInput> inputs{
        {"RawLittleEndian", "in.raw", {"--depth", "16"}, true, false},
        {"RawLittleEndianSaidSo", "in.raw", {"--depth=16", "--byte-order=little"}, true, false},
        {"RawBigEndian", "in.raw", {"--byte-order", "big", "--depth", "16"}, true, true},
        {"Pgm", "in.pgm", {}, false, true},
        {"PlainPgm", "in.pgm", {}, false, true, true},
    };
    return inputs;
}

std::string Bytes(const Samples& samples, bool bigEndian) {
    std::string bytes;
    bytes.reserve(samples.size() * 2);
    for (const std::uint16_t sample : samples) {
        const auto high = static_cast<char>(sample >> 8);
        const auto low = static_cast<char>(sample & 0xFF);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

// Writes `image` as `input` says, in `folder`; gives the file's path.
std::string WriteDeep(const TempFolder& folder, const DeepInput& input, const Image& image) {
    const std::string path = folder / input.file;
    if (input.raw) {
        WriteWhole(path, Bytes(image.samples, input.bigEndian));
        WriteWhole(fs::path(path).replace_extension(".txt"),
                   std::to_string(image.lines) + "\n" + std::to_string(image.columns) + "\n");
    } else if (input.plain) {
        std::string text = "P2\n" + std::to_string(image.columns) + " " +
                           std::to_string(image.lines) + "\n65535\n";
        for (std::size_t i = 0; i < image.samples.size(); ++i) {
            text.append(std::to_string(image.samples[i]));
            text.push_back((i + 1) % 16 == 0 ? '\n' : ' ');
        }
        WriteWhole(path, text);
    } else {
        WriteWhole(path, "P5\n" + std::to_string(image.columns) + " " +
                             std::to_string(image.lines) + "\n65535\n" +
                             Bytes(image.samples, true));
    }
    return path;
}

// The arguments of `verb` with `options`, then the input's own, then `files`.
std::vector<std::string> Command(const std::string& verb, const std::vector<std::string>& options,
                                 const DeepInput& input, const std::vector<std::string>& files) {
    std::vector<std::string> arguments{verb};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), input.options.begin(), input.options.end());
    arguments.insert(arguments.end(), files.begin(), files.end());
    return arguments;
}

// Samples over the whole 16-bit range with structure at every scale, so that the low bits matter.
Image Spread(std::int32_t lines, std::int32_t columns) {
    Image image{lines, columns, {}};
    const auto count = static_cast<std::size_t>(lines) * static_cast<std::size_t>(columns);
    image.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        image.samples[i] =
            static_cast<std::uint16_t>((i * 7919 + (i * i) % 1009 * 31 + i / 5) & 0xFFFF);
    }
    return image;
}

std::string Ends(const std::string& text) { return text.substr(text.find(" lines=")); }

const std::vector<std::vector<std::string>> kSettings{
    {},
    {"--vicinity", "8"},
    {"--saturation", "symmetric", "--percent", "3"},
    {"--vicinity", "8", "--saturation", "asymmetric", "--left", "1.5", "--right", "20"},
};

struct DeepSize {
    const char* name;
    std::int32_t lines;
    std::int32_t columns;
};

void PrintTo(const DeepSize& c, std::ostream* out) { *out << c.name; }

class DeepTreat : public ::testing::TestWithParam<DeepSize> {};

// Held whole (written to a stream, which takes no positioned writes) and band by band (into a raw
// file): the same pixels and the same report at 1 and many threads, from every way of giving the
// image, and a report that says the samples' depth.
TEST_P(DeepTreat, HeldWholeAndBandByBandGiveTheSameBytesAndReport) {
    const DeepSize& c = GetParam();
    TempFolder folder;
    const Image image = Spread(c.lines, c.columns);
    const std::size_t pixels = image.samples.size();
    std::map<std::size_t, std::string> firstResult;
    std::map<std::size_t, std::string> firstReport;
    for (const DeepInput& input : DeepInputs()) {
        const std::string in = WriteDeep(folder, input, image);
        for (std::size_t k = 0; k < kSettings.size(); ++k) {
            for (const std::string threads : {"1", "7"}) {
                std::vector<std::string> options = kSettings[k];
                options.insert(options.end(), {"--threads", threads});
                const std::string at = std::string(input.name) + ", settings " + std::to_string(k) +
                                       ", threads " + threads;

                std::vector<std::string> whole = options;
                whole.insert(whole.end(), {"--format", "raw"});
                const ChildResult held = RunBatch(Command("treat", whole, input, {in, "-"}));
                ASSERT_EQ(held.status, 0) << at << ": " << held.err;
                EXPECT_EQ(held.err, "") << at;
                ASSERT_EQ(held.out.size(), pixels) << at;

                std::vector<std::string> reported = options;
                reported.push_back("--report");
                const ChildResult streamed =
                    RunBatch(Command("treat", reported, input, {in, folder / "out.raw"}));
                ASSERT_EQ(streamed.status, 0) << at << ": " << streamed.err;
                EXPECT_EQ(streamed.err, "") << at;
                EXPECT_TRUE(ReadWhole(folder / "out.raw") == held.out) << at;
                EXPECT_EQ(ReadWhole(folder / "out.txt"), SavedDescriptor(c.lines, c.columns));

                // The 8-bit result into a PNG file band by band: the file of the image held whole.
                std::vector<std::string> wholePng = options;
                wholePng.insert(wholePng.end(), {"--format", "png"});
                const ChildResult heldPng = RunBatch(Command("treat", wholePng, input, {in, "-"}));
                ASSERT_EQ(heldPng.status, 0) << at << ": " << heldPng.err;
                const ChildResult streamedPng =
                    RunBatch(Command("treat", options, input, {in, folder / "out.png"}));
                ASSERT_EQ(streamedPng.status, 0) << at << ": " << streamedPng.err;
                EXPECT_TRUE(ReadWhole(folder / "out.png") == heldPng.out) << at;

                const ChildResult heldReport = RunBatch(
                    Command("treat", reported, input, {"--format", "raw", in, "/dev/null"}));
                ASSERT_EQ(heldReport.status, 0) << at << ": " << heldReport.err;
                EXPECT_EQ(heldReport.out, streamed.out) << at;
                const ChildResult report = RunBatch(Command("report", options, input, {in}));
                ASSERT_EQ(report.status, 0) << at << ": " << report.err;
                EXPECT_EQ(report.out, streamed.out) << at;
                EXPECT_EQ(Ends(report.out), " lines=" + std::to_string(c.lines) +
                                                " columns=" + std::to_string(c.columns) +
                                                " pixels=" + std::to_string(pixels) +
                                                " depth=16 sample_maximum=65535"
                                                " signed_by_order=0\n")
                    << at;

                // Every way of giving the image, and every thread count, gives the same.
                const auto [result, newResult] = firstResult.emplace(k, held.out);
                if (!newResult) {
                    EXPECT_TRUE(held.out == result->second) << at;
                }
                const auto [text, newReport] = firstReport.emplace(k, report.out);
                if (!newReport) {
                    EXPECT_EQ(report.out, text->second) << at;
                }
            }
        }
        fs::remove(in);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeepTreat,
                         ::testing::Values(DeepSize{"OnePixel", 1, 1}, DeepSize{"OneLine", 1, 9},
                                           DeepSize{"FiveBySeven", 5, 7},
                                           // More lines than one band of a streamed run holds.
                                           DeepSize{"SeveralBands", 700, 1501}),
                         [](const ::testing::TestParamInfo<DeepSize>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

class DeepInputCase : public ::testing::TestWithParam<DeepInput> {};

// Without saturation the stretch of an image whose samples are an 8-bit image's times 257 is the
// 8-bit image's: its sums and extremes are 257 times as large, and so is the whole range.
TEST_P(DeepInputCase, SamplesOfEightBitsTimes257TreatAsTheEightBitImage) {
    const DeepInput& input = GetParam();
    TempFolder folder;
    constexpr std::int32_t kLines = 31;
    constexpr std::int32_t kColumns = 45;
    const Pixels eight = Ramp(kLines * kColumns, 37, 11);
    WriteRaw(folder / "eight.raw", eight, "31 45");
    Image deep{kLines, kColumns, {}};
    for (const std::uint8_t pixel : eight) {
        deep.samples.push_back(static_cast<std::uint16_t>(pixel * 257));
    }
    const std::string in = WriteDeep(folder, input, deep);
    for (const std::string vicinity : {"4", "8"}) {
        const std::vector<std::string> options{"--vicinity", vicinity, "--format", "raw"};
        const ChildResult expected = RunBatch(Command(
            "treat", options, {"EightBit", "", {}, true, false}, {folder / "eight.raw", "-"}));
        ASSERT_EQ(expected.status, 0) << expected.err;
        for (const std::string output : {"-", "out.raw"}) {
            const std::string path = output == "-" ? output : std::string(folder / output);
            const ChildResult run = RunBatch(Command("treat", options, input, {in, path}));
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string result = output == "-" ? run.out : ReadWhole(path);
            EXPECT_TRUE(result == expected.out) << vicinity << " into " << output;
        }
        const ChildResult eightReport =
            RunBatch({"report", "--vicinity", vicinity, folder / "eight.raw"});
        const ChildResult deepReport =
            RunBatch(Command("report", {"--vicinity", vicinity}, input, {in}));
        ASSERT_EQ(deepReport.status, 0) << deepReport.err;
        std::int64_t smallest = 0;
        std::int64_t largest = 0;
        ASSERT_EQ(
            std::sscanf(eightReport.out.c_str(), "smallest=%ld largest=%ld", &smallest, &largest),
            2)
            << eightReport.out;
        EXPECT_TRUE(deepReport.out.starts_with("smallest=" + std::to_string(smallest * 257) +
                                               " largest=" + std::to_string(largest * 257) + " "))
            << deepReport.out;
    }
}

// tones counts the distinct 16-bit values: tones one apart, which 8 bits would merge, count apart.
TEST_P(DeepInputCase, TonesCountTheDistinctSixteenBitValues) {
    const DeepInput& input = GetParam();
    TempFolder folder;
    const Image image{2, 4, {1000, 1001, 1002, 1000, 0, 65535, 1001, 256}};
    const std::string in = WriteDeep(folder, input, image);
    const ChildResult tones = RunBatch(Command("tones", {}, input, {in}));
    ASSERT_EQ(tones.status, 0) << tones.err;
    EXPECT_EQ(tones.out, "6\n");
    EXPECT_EQ(tones.err, "");
    const ChildResult json = RunBatch(Command("tones", {"--json"}, input, {in}));
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, "{\"file\":\"" + in + "\",\"tones\":6}\n");
    const ChildResult named = RunBatch(Command("tones", {"--names"}, input, {in}));
    EXPECT_EQ(named.out, "6\t" + in + "\n");
}

// The histogram file holds one count per 16-bit tone: 65536 lines, each ending in CR LF, summing
// to the pixels; its JSON form the same 65536 counts.
TEST_P(DeepInputCase, HistogramHasOneCrLfLinePerSixteenBitTone) {
    const DeepInput& input = GetParam();
    TempFolder folder;
    const Image image = Spread(23, 41);
    const std::string in = WriteDeep(folder, input, image);
    std::vector<std::int64_t> expected(65536, 0);
    for (const std::uint16_t sample : image.samples) ++expected[sample];

    ASSERT_EQ(RunBatch(Command("histogram", {}, input, {in, folder / "h.xls"})).status, 0);
    const std::string text = ReadWhole(folder / "h.xls");
    std::vector<std::int64_t> counts;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "a line without CR LF after line " << counts.size();
        const std::string line = text.substr(at, end - at);
        ASSERT_FALSE(line.empty());
        ASSERT_TRUE(std::all_of(line.begin(), line.end(), [](char c) {
            return c >= '0' && c <= '9';
        })) << line;
        counts.push_back(std::stoll(line));
        at = end + 2;
    }
    EXPECT_EQ(counts.size(), 65536U);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::int64_t{0}),
              static_cast<std::int64_t>(image.samples.size()));
    EXPECT_EQ(counts, expected);

    ASSERT_EQ(RunBatch(Command("histogram", {"--json"}, input, {in, folder / "h.json"})).status, 0);
    std::string json = "{\"file\":\"" + in + "\",\"counts\":[";
    for (std::size_t tone = 0; tone < expected.size(); ++tone) {
        if (tone > 0) json.push_back(',');
        json.append(std::to_string(expected[tone]));
    }
    json.append("]}\n");
    EXPECT_TRUE(ReadWhole(folder / "h.json") == json);
}

// convert keeps the 16 bits in every format that holds them: the file written has the input's
// tones, in their places (the treatment of each gives the same bytes).
TEST_P(DeepInputCase, ConvertKeepsTheSixteenBits) {
    const DeepInput& input = GetParam();
    TempFolder folder;
    const Image image = Spread(19, 27);
    const std::string in = WriteDeep(folder, input, image);
    ASSERT_EQ(RunBatch(Command("histogram", {}, input, {in, folder / "in.xls"})).status, 0);
    const std::vector<std::string> settings{"--saturation", "symmetric", "--percent", "2",
                                            "--format",     "raw"};
    const ChildResult treated = RunBatch(Command("treat", settings, input, {in, "-"}));
    ASSERT_EQ(treated.status, 0) << treated.err;
    const DeepInput written{"Written", "", {}, false, false};
    for (const std::string name : {"out.pgm", "out.png", "out.tif", "out.tiff"}) {
        const std::string out = folder / name;
        const ChildResult run = RunBatch(Command("convert", {}, input, {in, out}));
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        EXPECT_EQ(run.err, "") << name;
        ASSERT_EQ(RunBatch({"histogram", out, folder / "out.xls"}).status, 0) << name;
        EXPECT_TRUE(ReadWhole(folder / "out.xls") == ReadWhole(folder / "in.xls")) << name;
        const ChildResult again = RunBatch(Command("treat", settings, written, {out, "-"}));
        ASSERT_EQ(again.status, 0) << name << ": " << again.err;
        EXPECT_TRUE(again.out == treated.out) << name;
        const ChildResult report = RunBatch({"report", out});
        EXPECT_NE(report.out.find(" depth=16 "), std::string::npos) << name << ": " << report.out;
    }
}

// A format of 8 bits a pixel cannot keep a 16-bit image: refused with the reason, nothing written,
// whether the output's name or --format says the format.
TEST_P(DeepInputCase, ConvertToBitmapOrRawIsRefused) {
    const DeepInput& input = GetParam();
    TempFolder folder;
    const std::string in = WriteDeep(folder, input, Spread(3, 4));
    const std::vector<std::string> before = folder.names();
    struct Output {
        std::vector<std::string> files;
        std::string format;  // as the reason names it
    };
    const std::vector<Output> outputs{
        {{in, folder / "out.bmp"}, "BMP"},
        {{in, folder / "out.raw"}, "a raw image"},
        {{"--format", "bmp", in, "-"}, "BMP"},
        {{"--format", "raw", in, "-"}, "a raw image"},
        {{"--format", "bmp", "--output-dir", folder / "dir", in}, "BMP"},
    };
    fs::create_directory(folder / "dir");
    for (const Output& output : outputs) {
        const ChildResult run = RunBatch(Command("convert", {}, input, output.files));
        const std::string at = output.files.back() + " as " + output.format;
        EXPECT_EQ(run.status, 1) << at;
        EXPECT_EQ(run.out, "") << at;
        EXPECT_NE(
            run.err.find("it is a 16-bit image, and " + output.format + " holds 8 bits a pixel;"),
            std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("or treat it, which gives an 8-bit image\n"), std::string::npos)
            << run.err;
        EXPECT_EQ(LineCountOf(run.err), 1U) << run.err;
        EXPECT_TRUE(fs::is_empty(folder / "dir")) << at;
    }
    fs::remove(folder / "dir");
    EXPECT_EQ(folder.names(), before);
}

// The standard input holds the two bytes of every sample: all of them are copied and read, with
// no note of bytes left out, past the first megabyte that tells the format too.
TEST_P(DeepInputCase, TheStandardInputGivesEverySample) {
    const DeepInput& input = GetParam();
    TempFolder folder;
    const Image image = Spread(700, 1000);
    const std::string in = WriteDeep(folder, input, image);
    std::string options;
    for (const std::string& option : input.options) options.append(" ").append(option);
    if (input.raw) options.append(" --size 700x1000");
    ASSERT_EQ(RunBatch(Command("histogram", {}, input, {in, folder / "file.xls"})).status, 0);
    const ChildResult run = RunShell(
        folder.path(), "\"$VESK_BATCH\" histogram" + options + " - piped.xls < " + input.file);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ReadWhole(folder / "piped.xls") == ReadWhole(folder / "file.xls"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, DeepInputCase, ::testing::ValuesIn(DeepInputs()),
                         [](const ::testing::TestParamInfo<DeepInput>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// 16-bit files that other programs wrote: PGM files of maximum 256, 1000 and 65535, binary and
// plain, and TIFF files of 9 to 16 bits, either byte order, strips and tiles, compressed,
// MinIsWhite and signed. Their samples are kept as stored (1000 stays 1000, 12 bits stay 0..4095,
// no scaling), so each treats and counts as the raw file of the samples beside it (most
// significant byte first) does, and the report says their depth, maximum and sign.
struct DeepFixture {
    std::string file;     // in tests/fixtures
    std::string samples;  // the samples as VESK is to read them, beside it
    unsigned depth;
    unsigned maximum;
    bool signedByOrder;
};

void PrintTo(const DeepFixture& c, std::ostream* out) { *out << c.file; }

std::vector<DeepFixture> DeepFixtures() {
    std::vector<DeepFixture> fixtures{
        {"pgm16/netpbm-p2-max256-37x23.pgm", "pgm16/netpbm-p2-max256-37x23.samples", 9, 256, false},
        {"pgm16/netpbm-p5-max1000-37x23.pgm", "pgm16/netpbm-p5-max1000-37x23.samples", 10, 1000,
         false},
        {"pgm16/netpbm-p5-max65535-37x23.pgm", "pgm16/netpbm-p5-max65535-37x23.samples", 16, 65535,
         false},
        {"pgm16/im-p2-16bit-37x23.pgm", "pgm16/im-p2-16bit-37x23.samples", 16, 65535, false},
        {"pgm16/im-p5-16bit-37x23.pgm", "pgm16/im-p5-16bit-37x23.samples", 16, 65535, false},
    };
    // NAME COLUMNS LINES BITS SIGNED, each a line: every one is 37 x 23.
    std::istringstream list(ReadWhole(fs::path(VESK_FIXTURES_DIR) / "tiff16" / "expected.txt"));
    std::string name;
    unsigned columns = 0;
    unsigned lines = 0;
    unsigned bits = 0;
    unsigned signedSamples = 0;
    while (list >> name >> columns >> lines >> bits >> signedSamples) {
        EXPECT_EQ(columns * lines, 37U * 23U) << name;
        fixtures.push_back({"tiff16/" + name, "tiff16/" + name + ".grey16", bits, (1U << bits) - 1,
                            signedSamples != 0});
    }
    return fixtures;
}

class DeepFixtureCase : public ::testing::TestWithParam<DeepFixture> {};

TEST_P(DeepFixtureCase, TreatsAndCountsAsItsSamplesAndSaysTheirDepth) {
    const DeepFixture& f = GetParam();
    const fs::path fixtures = VESK_FIXTURES_DIR;
    const std::string file = fixtures / f.file;
    const std::string samples = fixtures / f.samples;
    const DeepInput asStored{"File", "", {}, false, false};
    const DeepInput asRaw{
        "Samples", "", {"--depth", "16", "--byte-order", "big", "--size", "23x37"}, true, true};
    for (const std::vector<std::string>& settings : kSettings) {
        std::vector<std::string> words = settings;
        words.insert(words.end(), {"--format", "raw"});
        const ChildResult fromFile = RunBatch(Command("treat", words, asStored, {file, "-"}));
        ASSERT_EQ(fromFile.status, 0) << fromFile.err;
        const ChildResult fromSamples = RunBatch(Command("treat", words, asRaw, {samples, "-"}));
        ASSERT_EQ(fromSamples.status, 0) << fromSamples.err;
        EXPECT_EQ(fromFile.out.size(), 37U * 23U);
        EXPECT_TRUE(fromFile.out == fromSamples.out);
        const ChildResult report = RunBatch(Command("report", settings, asStored, {file}));
        ASSERT_EQ(report.status, 0) << report.err;
        EXPECT_TRUE(report.out.ends_with(
            " pixels=851 depth=" + std::to_string(f.depth) + " sample_maximum=" +
            std::to_string(f.maximum) + " signed_by_order=" + (f.signedByOrder ? "1" : "0") + "\n"))
            << report.out;
    }
    EXPECT_EQ(RunBatch(Command("tones", {}, asStored, {file})).out,
              RunBatch(Command("tones", {}, asRaw, {samples})).out);
    // The same sums and size; only what the samples are differs (a raw file's are 16 bits).
    const std::string fileReport = RunBatch(Command("report", {}, asStored, {file})).out;
    const std::string rawReport = RunBatch(Command("report", {}, asRaw, {samples})).out;
    EXPECT_EQ(fileReport.substr(0, fileReport.find(" depth=")),
              rawReport.substr(0, rawReport.find(" depth=")));
    TempFolder folder;
    ASSERT_EQ(RunBatch(Command("histogram", {}, asStored, {file, folder / "file.xls"})).status, 0);
    ASSERT_EQ(RunBatch(Command("histogram", {}, asRaw, {samples, folder / "raw.xls"})).status, 0);
    EXPECT_TRUE(ReadWhole(folder / "file.xls") == ReadWhole(folder / "raw.xls"));
}

INSTANTIATE_TEST_SUITE_P(Files, DeepFixtureCase, ::testing::ValuesIn(DeepFixtures()),
                         [](const ::testing::TestParamInfo<DeepFixture>& caseInfo) {
                             std::string name = caseInfo.param.file;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// --depth 8 is what a raw file has always been read as, and 8-bit files have no sample keys.
TEST(DeepOptions, DepthEightReadsRawAsWithoutTheOption) {
    TempFolder folder;
    const Pixels pixels = Ramp(6 * 11, 29, 3);
    WriteRaw(folder / "in.raw", pixels, "6 11");
    for (const std::vector<std::string>& settings : kSettings) {
        std::vector<std::string> plain{"report"};
        plain.insert(plain.end(), settings.begin(), settings.end());
        plain.push_back(folder / "in.raw");
        std::vector<std::string> eight = plain;
        eight.insert(eight.begin() + 1, {"--depth", "8"});
        const ChildResult expected = RunBatch(plain);
        ASSERT_EQ(expected.status, 0) << expected.err;
        EXPECT_EQ(expected.out.find("depth="), std::string::npos) << expected.out;
        EXPECT_EQ(RunBatch(eight).out, expected.out);
    }
    const ChildResult expected = RunBatch({"treat", "--format", "raw", folder / "in.raw", "-"});
    EXPECT_EQ(RunBatch({"treat", "--depth", "8", "--format", "raw", folder / "in.raw", "-"}).out,
              expected.out);
    EXPECT_EQ(RunBatch({"tones", "--depth=8", folder / "in.raw"}).out,
              RunBatch({"tones", folder / "in.raw"}).out);
}

// A file whose content records its samples is a usage error with --depth or --byte-order, found
// when it is read, whatever its name: the option would change nothing.
TEST(DeepOptions, DepthForAFileRecognisedByItsContentIsAUsageError) {
    TempFolder folder;
    WriteDeep(folder, DeepInputs().back(), Spread(2, 2));
    fs::rename(folder / "in.pgm", folder / "in.dat");
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--depth", "16"},
          std::vector<std::string>{"--depth", "16", "--byte-order", "big"},
          std::vector<std::string>{"--depth", "8"}}) {
        std::vector<std::string> arguments{"tones"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(folder / "in.dat");
        const ChildResult run = RunBatch(arguments);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err, "vesk-batch: --depth is for raw images; the PGM file " +
                               (folder / "in.dat").string() + " records the bits of its samples\n" +
                               kTryHelp);
        EXPECT_EQ(run.out, "");
    }
}

// The same bytes read as 8 bits and as 16 are two images: --depth 16 halves the pixels a
// descriptor's size takes from the file, so an 8-bit reading warns of the bytes left out.
TEST(DeepOptions, ADeepRawReadAsEightBitsWarnsOfTheBytesLeftOut) {
    TempFolder folder;
    const std::string in = WriteDeep(folder, DeepInputs().front(), Spread(4, 5));
    const ChildResult eight = RunBatch({"tones", in});
    EXPECT_EQ(eight.status, 0);
    EXPECT_NE(eight.err.find("the 20 bytes beyond them are left out"), std::string::npos)
        << eight.err;
    const ChildResult deep = RunBatch({"tones", "--depth", "16", in});
    EXPECT_EQ(deep.status, 0) << deep.err;
    EXPECT_EQ(deep.err, "");
}

}  // namespace
}  // namespace vesk::batchtest
