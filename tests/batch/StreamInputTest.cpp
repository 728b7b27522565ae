// vesk-batch with inputs that can be read only once (the standard input, a named pipe, a device):
// each is copied into the temporary folder only as far as its reader looks, follows the rules of
// a regular file of its name, and leaves no copy behind, whatever the outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BatchSupport.h"

namespace vesk::batchtest {
namespace {

namespace fs = std::filesystem;

// Every script runs with its own temporary folder, which must be empty at the end.
std::string Guarded(const std::string& script) { return "export TMPDIR=\"$PWD/tmp\"; " + script; }

// Before a stream that never ends: a limit on the size of a file (in blocks of 512 bytes or a
// kilobyte, as the shell counts them), so that a copy that would not stop is ended by the limit
// instead of filling the disk.
const std::string kEndless = "ulimit -f 100000; ";

struct StreamInputCase {
    const char* name;
    std::string script;
    int status;
    std::string out;
    std::string err;  // the whole error stream
};

void PrintTo(const StreamInputCase& c, std::ostream* out) { *out << c.name; }

class StreamInput : public ::testing::TestWithParam<StreamInputCase> {
protected:
    void SetUp() override {
        fs::create_directory(folder_ / "tmp");
        WriteBitmap(folder_ / "in.bmp", 3, 5, Ramp(15, 17, 3));
        WriteWhole(folder_ / "pixels", Ramp(15, 17, 3));
        ASSERT_EQ(RunBatch({"convert", folder_ / "in.bmp", folder_ / "in.png"}).status, 0);
        ASSERT_EQ(RunBatch({"convert", folder_ / "in.bmp", folder_ / "ref.bmp"}).status, 0);
    }
    TempFolder folder_;
};

TEST_P(StreamInput, IsCopiedOnlyAsFarAsItsReaderLooksAndLeavesNoCopy) {
    const StreamInputCase& c = GetParam();
    const ChildResult run = RunShell(folder_.path(), Guarded(c.script));
    EXPECT_FALSE(run.signalled) << run.err;
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(NamesIn(folder_ / "tmp"), std::vector<std::string>{}) << "a copy was left";
}

// The signature and IHDR chunk of a PNG file of 2147483647 x 2147483647 grey pixels, its check
// sum right.
const std::string kHugePngHeader =
    "printf '\\211PNG\\r\\n\\032\\n\\000\\000\\000\\015IHDR\\177\\377\\377\\377"
    "\\177\\377\\377\\377\\010\\000\\000\\000\\000\\061\\242\\124\\272'";
// A PGM header of 2000000 x 2000000 pixels: more than any machine's memory holds, less than a
// file system takes.
const std::string kLargePgmHeader = "printf 'P5\\n2000000 2000000\\n255\\n'";

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamInput,
    ::testing::Values(
        // Bytes of no format, without a size: the first bytes tell, and nothing more is read.
        StreamInputCase{"EndlessZerosWithoutASize", kEndless + "\"$VESK_BATCH\" tones /dev/zero", 1,
                        "",
                        "vesk-batch: cannot read the descriptor /dev/zero.txt: No such file or "
                        "directory (the descriptor of /dev/zero; give the size with --size "
                        "LINESxCOLUMNS instead)\n"},
        StreamInputCase{"EndlessRandomBytesWithoutASize",
                        kEndless + "\"$VESK_BATCH\" tones /dev/urandom", 1, "",
                        "vesk-batch: cannot read the descriptor /dev/urandom.txt: No such file or "
                        "directory (the descriptor of /dev/urandom; give the size with --size "
                        "LINESxCOLUMNS instead)\n"},
        // A raw image is its size and no byte more.
        StreamInputCase{"EndlessZerosOfAGivenSize",
                        kEndless + "\"$VESK_BATCH\" tones --size 10x10 /dev/zero", 0, "1\n",
                        "vesk-batch: /dev/zero goes on past the 100 bytes of 10 lines x 10 "
                        "columns (the size given with --size); the rest is not read\n"},
        StreamInputCase{"AStandardInputOfItsSize", "\"$VESK_BATCH\" tones --size 3x5 - < pixels", 0,
                        "15\n", ""},
        StreamInputCase{
            "ARawPipeBesideItsDescriptor",
            kEndless + "mkfifo in.raw && printf '3 5' > in.txt && (cat pixels /dev/zero > in.raw "
                       "2>/dev/null &) && \"$VESK_BATCH\" convert in.raw out.bmp && cmp out.bmp "
                       "ref.bmp",
            0, "",
            "vesk-batch: in.raw goes on past the 15 bytes of 3 lines x 5 columns (the "
            "size in in.txt); the rest is not read\n"},
        // A file in an image format is no longer than an image of its header's size can take.
        StreamInputCase{"AnImageFollowedByEndlessZeros",
                        kEndless + "cat in.png /dev/zero | \"$VESK_BATCH\" tones -", 1, "",
                        "vesk-batch: cannot read the standard input: it goes on past the 1 MB that "
                        "a file of an image of 3 lines x 5 columns can take\n"},
        // An image too large for the memory is refused from its header, as one read band by
        // band is (a grey PNG, as a PGM).
        StreamInputCase{"APngHeaderClaimingMoreThanTheMemory",
                        kEndless + "(" + kHugePngHeader +
                            "; cat /dev/zero) | \"$VESK_BATCH\" tones - 2>&1 |"
                            " sed 's/this machine has .*/this machine has M./'",
                        0,
                        "vesk-batch: the standard input: An image of 2147483647 "
                        "lines x 2147483647 columns needs about 9.2 EB of memory; this machine "
                        "has M.\n",
                        ""},
        StreamInputCase{"APgmHeaderClaimingMoreThanTheMemory",
                        "(" + kLargePgmHeader +
                            "; head -c 50000000 /dev/zero) | \"$VESK_BATCH\" tones - 2>&1 |"
                            " sed 's/this machine has .*/this machine has M./'",
                        0,
                        "vesk-batch: the standard input: An image of 2000000 lines x 2000000 "
                        "columns needs about 8 TB of memory; this machine has M.\n",
                        ""},
        // Refused while copied, a stream is one failed file of several, as a file is.
        StreamInputCase{"ARefusedStreamAmongFiles",
                        kEndless + "cat in.png /dev/zero | \"$VESK_BATCH\" tones --quiet - in.bmp",
                        1, "15\tin.bmp\n",
                        "vesk-batch: cannot read the standard input: it goes on past the 1 MB that "
                        "a file of an image of 3 lines x 5 columns can take\n"
                        "vesk-batch: 1 of 2 files read, 1 failed\n"}),
    [](const ::testing::TestParamInfo<StreamInputCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

struct NameRuleCase {
    const char* name;
    const char* fileName;
    std::string content;  // written by the test: "pixels" or "in.png"
};

void PrintTo(const NameRuleCase& c, std::ostream* out) { *out << c.name; }

class StreamNameRule : public ::testing::TestWithParam<NameRuleCase> {};

// A named pipe is what a regular file of its name would be: the same status and the same words,
// whether its name claims a format its bytes are not, or makes bytes raw that another name would
// not.
TEST_P(StreamNameRule, IsTheRuleOfARegularFileOfItsName) {
    const NameRuleCase& c = GetParam();
    TempFolder folder;
    WriteBitmap(folder / "in.bmp", 3, 5, Ramp(15, 17, 3));
    ASSERT_EQ(RunBatch({"convert", folder / "in.bmp", folder / "in.png"}).status, 0);
    WriteWhole(folder / "pixels", Ramp(15, 17, 3));
    WriteWhole(folder / "in.txt", std::string("3 5"));
    fs::create_directory(folder / "file");
    fs::create_directory(folder / "pipe");
    fs::create_directory(folder / "file" / "tmp");
    fs::create_directory(folder / "pipe" / "tmp");
    fs::copy_file(folder / c.content, folder / "file" / c.fileName);
    WriteWhole(folder / "file" / "in.txt", std::string("3 5"));
    WriteWhole(folder / "pipe" / "in.txt", std::string("3 5"));
    const std::string name = c.fileName;
    const ChildResult file = RunShell(folder / "file", Guarded("\"$VESK_BATCH\" tones " + name));
    const ChildResult pipe =
        RunShell(folder / "pipe", Guarded("mkfifo " + name + " && (cat ../" + c.content + " > " +
                                          name + " &) && \"$VESK_BATCH\" tones " + name));
    EXPECT_EQ(pipe.status, file.status) << pipe.err;
    EXPECT_EQ(pipe.out, file.out);
    EXPECT_EQ(pipe.err, file.err);
    EXPECT_EQ(NamesIn(folder / "pipe" / "tmp"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Names, StreamNameRule,
                         ::testing::Values(NameRuleCase{"RawBytesNamedAsPng", "g.png", "pixels"},
                                           NameRuleCase{"RawBytesNamedAsJpeg", "g.jpg", "pixels"},
                                           NameRuleCase{"RawBytesOfAnotherName", "g.data",
                                                        "pixels"},
                                           NameRuleCase{"RawBytesNamedRaw", "in.raw", "pixels"},
                                           NameRuleCase{"APngNamedAsABitmap", "g.bmp", "in.png"},
                                           NameRuleCase{"APngNamedRaw", "in.raw", "in.png"}),
                         [](const ::testing::TestParamInfo<NameRuleCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

}  // namespace
}  // namespace vesk::batchtest
