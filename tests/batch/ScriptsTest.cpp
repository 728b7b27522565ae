// vesk-batch driven from shell scripts, as jq, xargs and GNU Parallel drive it: descriptors that
// a glob catches, answers whose shape does not change with the number of inputs, names that a
// line split at blanks still reads, a treatment used as a filter, and usage errors in two lines.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "BatchSupport.h"

namespace vesk::batchtest {
namespace {

// The files every case finds in its folder:
//   a.bmp, 5 x 6 with the 30 tones 0..29;  c d.bmp, 5 x 6 with the 30 tones 0, 2, ... 58;
//   in/x.raw with its descriptor in/x.txt (2 x 3), and in/y.bmp, a copy of a.bmp;
//   notes/y.bmp, a copy of a.bmp, and notes/read-me.txt, a text that describes no image.
void WriteFiles(const TempFolder& folder) {
    WriteBitmap(folder / "a.bmp", 5, 6, Ramp(30));
    WriteBitmap(folder / "c d.bmp", 5, 6, Ramp(30, 2));
    WriteRaw(folder.Folder("in") / "x.raw", Ramp(6, 40), "2 3");
    WriteBitmap(folder / "in" / "y.bmp", 5, 6, Ramp(30));
    WriteBitmap(folder.Folder("notes") / "y.bmp", 5, 6, Ramp(30));
    WriteWhole(folder / "notes" / "read-me.txt", "These images were taken on Tuesday.\n");
}

// The JSON histogram of a.bmp: one pixel of each tone 0..29.
std::string HistogramOfA() {
    std::string json = R"({"file":"a.bmp","counts":[)";
    for (int tone = 0; tone < 256; ++tone) {
        if (tone > 0) json += ',';
        json += tone < 30 ? '1' : '0';
    }
    return json + "]}\n";
}

struct ScriptCase {
    const char* name;
    std::string script;  // run in the folder of WriteFiles
    std::string out;
    std::string err;
    int status = 0;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class Scripts : public testing::TestWithParam<ScriptCase> {};

TEST_P(Scripts, GetWhatTheyCanRelyOn) {
    const ScriptCase& c = GetParam();
    TempFolder folder;
    WriteFiles(folder);
    const ChildResult run = RunShell(folder.path(), c.script);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
}

const std::string kUsageEnd = kTryHelp;

INSTANTIATE_TEST_SUITE_P(
    Cases, Scripts,
    testing::Values(
        // A glob catches a raw image's descriptor: it is read with its image, not as an image.
        ScriptCase{"DescriptorCaughtByAGlobIsLeftOut",
                   "mkdir o && \"$VESK_BATCH\" treat --output-dir o in/* && ls o",
                   "x.raw\nx.txt\ny.bmp\n",
                   "vesk-batch: in/x.txt is the descriptor of in/x.raw, read with it; left out\n"
                   "vesk-batch: 2 of 2 files written, 0 failed\n"},
        ScriptCase{"DescriptorLeftOutByTheTaskOfItsPart",
                   "mkdir o && \"$VESK_BATCH\" treat --part 2/2 --output-dir o in/x.raw in/x.txt"
                   " && ls o && \"$VESK_BATCH\" tones --part 2/2 in/x.raw in/x.txt",
                   "",
                   "vesk-batch: in/x.txt is the descriptor of in/x.raw, read with it; left out\n"
                   "vesk-batch: in/x.txt is the descriptor of in/x.raw, read with it; left out\n"},
        ScriptCase{"OtherTextFileIsRefusedAsText",
                   "mkdir o && \"$VESK_BATCH\" treat --output-dir o notes/*; echo $?; ls o",
                   "1\ny.bmp\n",
                   "vesk-batch: cannot read notes/read-me.txt: it is a text file, not an image; a "
                   "raw image is named by its own file, and its descriptor is read with it\n"
                   "vesk-batch: 1 of 2 files written, 1 failed\n"},
        ScriptCase{"DescriptorGivenAloneIsRefusedAsText", "\"$VESK_BATCH\" tones in/x.txt", "",
                   "vesk-batch: cannot read in/x.txt: it is a text file, not an image; a raw "
                   "image is named by its own file, and its descriptor is read with it\n",
                   1},
        // The same shape of answer for one input as for several.
        ScriptCase{"NamesForOneInputOfTones", "\"$VESK_BATCH\" tones --names a.bmp", "30\ta.bmp\n",
                   ""},
        ScriptCase{"NamesForOneInputOfTheReport",
                   "\"$VESK_BATCH\" report --names a.bmp | cut -d' ' -f1", "file=a.bmp\n", ""},
        ScriptCase{"NamesForTheReportOfTreat",
                   "\"$VESK_BATCH\" treat --report --names a.bmp t.bmp | cut -d' ' -f1",
                   "file=a.bmp\n", ""},
        ScriptCase{"TonesAsJson", "\"$VESK_BATCH\" tones --json --quiet a.bmp 'c d.bmp'",
                   "{\"file\":\"a.bmp\",\"tones\":30}\n{\"file\":\"c d.bmp\",\"tones\":30}\n", ""},
        ScriptCase{"HistogramAsJson", "\"$VESK_BATCH\" histogram --json a.bmp -", HistogramOfA(),
                   ""},
        ScriptCase{"HistogramsAsJsonIntoAFolder",
                   "mkdir o && \"$VESK_BATCH\" histogram --json --output-dir o a.bmp && ls o && "
                   "cat o/a.json",
                   "a.json\n" + HistogramOfA(), ""},
        // The report ends with the image's size, so that a script can tell the saturated share.
        ScriptCase{"ReportEndsWithTheSize",
                   "\"$VESK_BATCH\" report --saturation symmetric --percent 10 a.bmp | tr ' ' "
                   "'\\n' | tail -n 5",
                   "black=10\nwhite=10\nlines=5\ncolumns=6\npixels=30\n", ""},
        ScriptCase{"JsonReportEndsWithTheSize",
                   "\"$VESK_BATCH\" report --json a.bmp | grep -o '\"largest\".*'",
                   "\"largest\":138,\"lines\":5,\"columns\":6,\"pixels\":30}\n", ""},
        // Names on a line of text: one word a shell reads back; plain names as they are.
        ScriptCase{"NameWithABlankIsQuoted", "\"$VESK_BATCH\" tones --quiet a.bmp 'c d.bmp'",
                   "30\ta.bmp\n30\t'c d.bmp'\n", ""},
        ScriptCase{"NameWithAQuoteIsQuoted",
                   "cp a.bmp \"it's.bmp\" && \"$VESK_BATCH\" report --quiet \"it's.bmp\" a.bmp | "
                   "cut -d' ' -f1",
                   "file='it'\\''s.bmp'\nfile=a.bmp\n", ""},
        ScriptCase{"NameWithALineEndStaysOnItsLine",
                   "n=$(printf 'l\\nf.bmp') && cp a.bmp \"$n\" && \"$VESK_BATCH\" tones --names "
                   "\"$n\"",
                   "30\t$'l\\nf.bmp'\n", ""},
        ScriptCase{"NameThatIsNoUtf8KeepsItsBytesInJson",
                   "n=$(printf 'n\\377.bmp') && cp a.bmp \"$n\" && \"$VESK_BATCH\" tones --json "
                   "\"$n\"",
                   "{\"file\":\"n\\ufffd.bmp\",\"file_hex\":\"6eff2e626d70\",\"tones\":30}\n", ""},
        // A treatment between pipes writes the format it reads, as a filter does.
        ScriptCase{"FilterWritesTheFormatItReads",
                   "\"$VESK_BATCH\" convert a.bmp a.pgm && \"$VESK_BATCH\" treat a.pgm b.pgm && "
                   "\"$VESK_BATCH\" treat - - < a.pgm | cmp - b.pgm && echo same",
                   "same\n", ""},
        ScriptCase{"FilterOfARawImageWritesItsPixels",
                   "\"$VESK_BATCH\" treat --size 2x3 - - < in/x.raw | wc -c | tr -d ' '", "6\n",
                   ""},
        ScriptCase{
            "FilterFormatGivenWins",
            "\"$VESK_BATCH\" treat --format bmp - - < a.bmp | cat > b.bmp && \"$VESK_BATCH\" "
            "treat --format pgm - - < a.bmp | head -c 2 && \"$VESK_BATCH\" treat a.bmp "
            "c.bmp && cmp b.bmp c.bmp && echo same",
            "P5same\n", ""},
        ScriptCase{"ConvertToAStreamStillNeedsAFormat", "\"$VESK_BATCH\" convert - - < a.bmp", "",
                   "vesk-batch: OUTPUT the standard output (-) is not a regular file, so no name "
                   "says its format; give --format bmp, pgm, png, tif or raw\n" +
                       kUsageEnd,
                   2},
        // A usage error: its line and the way to the help.
        ScriptCase{"UsageErrorInTwoLines", "\"$VESK_BATCH\" tones --names --size 2 a.bmp", "",
                   "vesk-batch: --size must be LINESxCOLUMNS, two whole numbers of at least 1 "
                   "such as 64x32, not \"2\"\n" +
                       kUsageEnd,
                   2},
        ScriptCase{"UsageErrorFoundInAFileInTwoLines", "\"$VESK_BATCH\" tones --size 5x6 a.bmp", "",
                   "vesk-batch: --size is for raw images; the BMP file a.bmp records its own "
                   "size\n" +
                       kUsageEnd,
                   2}),
    [](const testing::TestParamInfo<ScriptCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vesk::batchtest
