// Output files that are never left half-written: temporaries, renames, links, permissions, and
// what happens when the disk is full or the folder is read-only.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <ostream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "core/files/SafeFile.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::ReadWhole;
using test::TempFolder;
using test::WriteWhole;

FileContentWriter Text(std::string text) {
    return [text = std::move(text)](std::FILE* file) {
        return WriteAll(file, text.data(), text.size());
    };
}

FileContentWriter Failing() {
    return [](std::FILE* file) {
        // Part of the content goes out before the failure, as when a disk fills up midway.
        return WriteAll(file, "partial", 7) && false;
    };
}

struct stat StatOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

unsigned ModeOf(const fs::path& path) { return StatOf(path).st_mode & 07777U; }

// Serialises an outcome for the tests that write in a child process.
std::string Answer(const WriteOutcome& outcome) {
    return (outcome.ok ? "ok|" : "failed|") + outcome.reason;
}

TEST(SafeFile, WritesANewFileAndLeavesNothingElse) {
    TempFolder folder;
    const fs::path path = folder / "new.raw";
    const WriteOutcome outcome = WriteFileSafely(path, Text("pixels"));
    ASSERT_TRUE(outcome) << outcome.reason;
    EXPECT_EQ(ReadWhole(path), "pixels");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"new.raw"});
}

TEST(SafeFile, EmptyContentGivesAnEmptyFile) {
    TempFolder folder;
    ASSERT_TRUE(WriteFileSafely(folder / "empty.raw", Text("")));
    EXPECT_EQ(fs::file_size(folder / "empty.raw"), 0U);
}

TEST(SafeFile, ReplacesByRenameSoAReaderKeepsTheOldContent) {
    TempFolder folder;
    const fs::path path = folder / "image.raw";
    WriteWhole(path, "old content");
    const ino_t before = StatOf(path).st_ino;
    ASSERT_TRUE(WriteFileSafely(path, Text("new")));
    EXPECT_EQ(ReadWhole(path), "new");
    // A new file took the name: whoever had the old one open still reads the old bytes.
    EXPECT_NE(StatOf(path).st_ino, before);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"image.raw"});
}

class KeptPermissions : public ::testing::TestWithParam<unsigned> {};

TEST_P(KeptPermissions, ReplacedFileKeepsItsMode) {
    TempFolder folder;
    const fs::path path = folder / "kept.bmp";
    WriteWhole(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), GetParam()), 0);
    ASSERT_TRUE(WriteFileSafely(path, Text("new")));
    EXPECT_EQ(ModeOf(path), GetParam());
    EXPECT_EQ(ReadWhole(path), "new");
}

INSTANTIATE_TEST_SUITE_P(Modes, KeptPermissions,
                         ::testing::Values(0600U, 0640U, 0644U, 0755U, 0606U, 0660U),
                         [](const auto& caseInfo) {
                             return "Mode0" + std::to_string(caseInfo.param / 64) +
                                    std::to_string(caseInfo.param / 8 % 8) +
                                    std::to_string(caseInfo.param % 8);
                         });

TEST(SafeFile, NewFileGetsTheUsualModeOfANewFile) {
    TempFolder folder;
    const mode_t mask = ::umask(022);
    const fs::path path = folder / "fresh.raw";
    const WriteOutcome outcome = WriteFileSafely(path, Text("x"));
    ::umask(mask);
    ASSERT_TRUE(outcome);
    // Not the 0600 of a private temporary: others may read it as they read any new file.
    EXPECT_EQ(ModeOf(path), 0644U);
}

// Where a link leads, set up in a scratch folder; the link is written through.
struct LinkCase {
    const char* name;
    // Makes the links; gives the path written and the file that must receive the content.
    std::function<std::pair<fs::path, fs::path>(const fs::path&)> setup;
};

class ThroughLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ThroughLinks, TargetIsReplacedAndTheLinkStays) {
    TempFolder folder;
    const auto [written, target] = GetParam().setup(folder.path());
    const bool existed = fs::exists(target);
    if (existed) ::chmod(target.c_str(), 0640);
    const WriteOutcome outcome = WriteFileSafely(written, Text("through the link"));
    ASSERT_TRUE(outcome) << outcome.reason;
    EXPECT_TRUE(fs::is_symlink(written));
    EXPECT_EQ(ReadWhole(target), "through the link");
    if (existed) {
        EXPECT_EQ(ModeOf(target), 0640U);
    }
    // No temporary left beside the link or beside the target.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThroughLinks,
    ::testing::Values(
        LinkCase{"AbsoluteTarget",
                 [](const fs::path& root) {
                     WriteWhole(root / "real.raw", "old");
                     fs::create_symlink(root / "real.raw", root / "link.raw");
                     return std::pair{root / "link.raw", root / "real.raw"};
                 }},
        LinkCase{"RelativeTargetInAnotherFolder",
                 [](const fs::path& root) {
                     fs::create_directory(root / "data");
                     fs::create_directory(root / "links");
                     WriteWhole(root / "data" / "real.raw", "old");
                     fs::create_symlink("../data/real.raw", root / "links" / "link.raw");
                     return std::pair{root / "links" / "link.raw", root / "data" / "real.raw"};
                 }},
        LinkCase{"ChainOfLinks",
                 [](const fs::path& root) {
                     WriteWhole(root / "real.raw", "old");
                     fs::create_symlink("real.raw", root / "second.raw");
                     fs::create_symlink("second.raw", root / "first.raw");
                     return std::pair{root / "first.raw", root / "real.raw"};
                 }},
        LinkCase{"DanglingLinkCreatesItsTarget",
                 [](const fs::path& root) {
                     fs::create_symlink("missing.raw", root / "link.raw");
                     return std::pair{root / "link.raw", root / "missing.raw"};
                 }}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(SafeFile, LoopOfLinksIsRefusedWithTheName) {
    TempFolder folder;
    fs::create_symlink("b.raw", folder / "a.raw");
    fs::create_symlink("a.raw", folder / "b.raw");
    const WriteOutcome outcome = WriteFileSafely(folder / "a.raw", Text("x"));
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.reason, "cannot create " + (folder / "a.raw").string() +
                                  ": Too many levels of symbolic links");
}

struct RefusalCase {
    const char* name;
    std::function<fs::path(const fs::path&)> setup;  // gives the path to write
    std::string why;                                 // after "cannot create <path>: "
};

class Refused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refused, NothingIsWrittenAndTheReasonNamesThePath) {
    TempFolder folder;
    const fs::path path = GetParam().setup(folder.path());
    const auto before = folder.names();
    const WriteOutcome outcome = WriteFileSafely(path, Text("content"));
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.reason, "cannot create " + path.string() + ": " + GetParam().why);
    EXPECT_EQ(folder.names(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(RefusalCase{"MissingFolder",
                                  [](const fs::path& root) { return root / "nowhere" / "y.raw"; },
                                  "No such file or directory"},
                      RefusalCase{"PathIsAFolder",
                                  [](const fs::path& root) {
                                      fs::create_directory(root / "sub.raw");
                                      return root / "sub.raw";
                                  },
                                  "it is a folder"},
                      RefusalCase{"FolderPartIsAFile",
                                  [](const fs::path& root) {
                                      WriteWhole(root / "plain", "x");
                                      return root / "plain" / "y.raw";
                                  },
                                  "Not a directory"},
                      RefusalCase{"EmptyPath", [](const fs::path&) { return fs::path(); },
                                  "No such file or directory"}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(SafeFile, FailedWriterLeavesTheOldFileAndNoTemporary) {
    TempFolder folder;
    const fs::path path = folder / "keep.raw";
    WriteWhole(path, "precious");
    const WriteOutcome outcome = WriteFileSafely(path, Failing());
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.reason.rfind("cannot write " + path.string() + ": ", 0), 0U)
        << outcome.reason;
    EXPECT_EQ(ReadWhole(path), "precious");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"keep.raw"});
}

TEST(SafeFile, ThrowingWriterLeavesTheOldFileAndNoTemporary) {
    TempFolder folder;
    const fs::path path = folder / "keep.raw";
    WriteWhole(path, "precious");
    const FileContentWriter throwing = [](std::FILE* file) -> bool {
        (void)WriteAll(file, "half", 4);
        throw std::runtime_error("out of memory midway");
    };
    EXPECT_THROW((void)WriteFileSafely(path, throwing), std::runtime_error);
    EXPECT_EQ(ReadWhole(path), "precious");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"keep.raw"});
}

TEST(SafeFile, LongNameStillGoesThroughATemporary) {
    TempFolder folder;
    const fs::path path = folder / (std::string(250, 'n') + ".raw");  // 254 bytes, the limit is 255
    WriteWhole(path, "old");
    const ino_t before = StatOf(path).st_ino;
    const WriteOutcome outcome = WriteFileSafely(path, Text("new"));
    ASSERT_TRUE(outcome) << outcome.reason;
    EXPECT_EQ(ReadWhole(path), "new");
    EXPECT_NE(StatOf(path).st_ino, before);  // renamed into place, not written in place
    EXPECT_EQ(folder.names().size(), 1U);
}

TEST(SafeFile, PipeIsWrittenInPlaceNotReplaced) {
    TempFolder folder;
    const fs::path pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        const int fd = ::open(pipe.c_str(), O_RDONLY);
        char buffer[256];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
    });
    const WriteOutcome outcome = WriteFileSafely(pipe, Text("streamed"));
    reader.join();
    ASSERT_TRUE(outcome) << outcome.reason;
    EXPECT_EQ(received, "streamed");
    EXPECT_TRUE(S_ISFIFO(StatOf(pipe).st_mode));
}

TEST(SafeFile, TogetherWritesEveryFile) {
    TempFolder folder;
    WriteWhole(folder / "r.raw", "old raw");
    const std::array<PendingFile, 2> files{PendingFile{folder / "r.raw", Text("new raw")},
                                           PendingFile{folder / "r.txt", Text("2\r\n3\r\n")}};
    ASSERT_TRUE(WriteFilesTogether(files));
    EXPECT_EQ(ReadWhole(folder / "r.raw"), "new raw");
    EXPECT_EQ(ReadWhole(folder / "r.txt"), "2\r\n3\r\n");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"r.raw", "r.txt"}));
}

class TogetherFailing : public ::testing::TestWithParam<int> {};

// Whichever of the two fails, neither file is replaced and no temporary stays behind.
TEST_P(TogetherFailing, NoFileIsReplaced) {
    TempFolder folder;
    WriteWhole(folder / "r.raw", "old raw");
    WriteWhole(folder / "r.txt", "old descriptor");
    const int failing = GetParam();
    const std::array<PendingFile, 2> files{
        PendingFile{folder / "r.raw", failing == 0 ? Failing() : Text("new raw")},
        PendingFile{folder / "r.txt", failing == 1 ? Failing() : Text("new descriptor")}};
    const WriteOutcome outcome = WriteFilesTogether(files);
    EXPECT_FALSE(outcome);
    const fs::path named = failing == 0 ? folder / "r.raw" : folder / "r.txt";
    EXPECT_EQ(outcome.reason.rfind("cannot write " + named.string() + ":", 0), 0U)
        << outcome.reason;
    EXPECT_EQ(ReadWhole(folder / "r.raw"), "old raw");
    EXPECT_EQ(ReadWhole(folder / "r.txt"), "old descriptor");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"r.raw", "r.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, TogetherFailing, ::testing::Values(0, 1), [](const auto& caseInfo) {
    return caseInfo.param == 0 ? "RawFails" : "DescriptorFails";
});

TEST(SafeFile, TogetherRefusalOfTheSecondWritesNothing) {
    TempFolder folder;
    const std::array<PendingFile, 2> files{PendingFile{folder / "r.raw", Text("new raw")},
                                           PendingFile{folder / "gone" / "r.txt", Text("x")}};
    EXPECT_FALSE(WriteFilesTogether(files));
    EXPECT_TRUE(folder.names().empty());
}

// A full disk: a file size limit makes every write past it fail, as ENOSPC would.
TEST(SafeFileFullDisk, OldFileUnchangedAndNoTemporary) {
    TempFolder folder;
    const fs::path path = folder / "big.raw";
    const std::string old(10000, 'o');  // larger than the limit: it was written before
    WriteWhole(path, old);
    const std::string answer = test::RunInChild([&] {
        test::LimitFileSize(4096);
        return Answer(WriteFileSafely(path, Text(std::string(100000, 'n'))));
    });
    EXPECT_EQ(answer, "failed|cannot write " + path.string() + ": File too large");
    EXPECT_EQ(ReadWhole(path), old);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"big.raw"});
}

TEST(SafeFileFullDisk, TogetherNeitherFileReplaced) {
    TempFolder folder;
    WriteWhole(folder / "r.raw", "old raw");
    WriteWhole(folder / "r.txt", "old descriptor");
    const std::string answer = test::RunInChild([&] {
        test::LimitFileSize(4096);
        // The small descriptor fits; the raw file does not.
        const std::array<PendingFile, 2> files{
            PendingFile{folder / "r.txt", Text("5\r\n6\r\n")},
            PendingFile{folder / "r.raw", Text(std::string(50000, 'p'))}};
        return Answer(WriteFilesTogether(files));
    });
    EXPECT_EQ(answer, "failed|cannot write " + (folder / "r.raw").string() + ": File too large");
    EXPECT_EQ(ReadWhole(folder / "r.raw"), "old raw");
    EXPECT_EQ(ReadWhole(folder / "r.txt"), "old descriptor");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"r.raw", "r.txt"}));
}

// A folder that takes no new file. As root permissions do not bind, so the writes run in a child
// that gave up root.
class ReadOnlyFolder : public ::testing::Test {
protected:
    void SetUp() override {
        shut_ = folder_ / "shut";
        fs::create_directory(shut_);
    }
    // Runs `body` as an unprivileged user once the folder is read-only.
    std::string RunShut(const std::function<std::string()>& body) {
        ::chmod(shut_.c_str(), 0555);
        std::string answer = test::RunInChild([&] {
            if (!test::DropRoot()) return std::string("no unprivileged user");
            return body();
        });
        ::chmod(shut_.c_str(), 0755);
        return answer;
    }
    // "r.raw" in the folder that will be shut, holding `old` and writable by anyone, while the
    // test's own folder is opened to anyone: the raw file's path.
    fs::path WritableRawInShut(const std::string& old) {
        const fs::path raw = shut_ / "r.raw";
        WriteWhole(raw, old);
        ::chmod(raw.c_str(), 0666);
        ::chmod(folder_.path().c_str(), 0777);
        return raw;
    }
    TempFolder folder_;
    fs::path shut_;
};

TEST_F(ReadOnlyFolder, NewFileIsRefusedWithPermissionDenied) {
    const fs::path path = shut_ / "y.raw";
    const std::string answer = RunShut([&] { return Answer(WriteFileSafely(path, Text("x"))); });
    if (answer == "no unprivileged user") GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "failed|cannot create " + path.string() + ": Permission denied");
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ReadOnlyFolder, WritableFileIsWrittenInPlace) {
    const fs::path path = shut_ / "open.raw";
    WriteWhole(path, "old content that is longer");
    ::chmod(path.c_str(), 0666);
    const ino_t before = StatOf(path).st_ino;
    const std::string answer = RunShut([&] {
        // Told before the write, while the old content is still whole.
        std::string told;
        SetInPlaceNotice([&](const std::string& text) { told = text + "|" + ReadWhole(path); });
        return Answer(WriteFileSafely(path, Text("new"))) + "|" + told;
    });
    if (answer == "no unprivileged user") GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "ok||" + path.string() +
                          " is written over in place, as its folder takes no new file (Permission "
                          "denied); an interruption or a failed write would leave it truncated|old "
                          "content that is longer");
    EXPECT_EQ(ReadWhole(path), "new");  // truncated: nothing of the old content is left
    EXPECT_EQ(StatOf(path).st_ino, before);
    EXPECT_EQ(ModeOf(path), 0666U);
    EXPECT_EQ(fs::directory_iterator(shut_)->path().filename(), "open.raw");
}

TEST_F(ReadOnlyFolder, TogetherWritesInPlaceFilesOnlyAfterTheTemporaries) {
    // The raw file can only be written in place; the descriptor lives in a writable folder and
    // fails. The in-place file must not have been touched.
    const fs::path raw = WritableRawInShut("old raw");
    const fs::path descriptor = folder_ / "r.txt";
    const std::string answer = RunShut([&] {
        const std::array<PendingFile, 2> files{PendingFile{raw, Text("new raw")},
                                               PendingFile{descriptor, Failing()}};
        return Answer(WriteFilesTogether(files));
    });
    ::chmod(folder_.path().c_str(), 0755);
    if (answer == "no unprivileged user") GTEST_SKIP() << answer;
    EXPECT_EQ(answer.rfind("failed|cannot write " + descriptor.string(), 0), 0U) << answer;
    EXPECT_EQ(ReadWhole(raw), "old raw");
    EXPECT_FALSE(fs::exists(descriptor));
}

// A raw file and its descriptor side by side in a folder that takes no new file, some of them
// there (writable) beforehand: the pair cannot be replaced together, so nothing is written.
struct ShutPairCase {
    const char* name;
    std::vector<const char*> existing;
    std::string why;  // the whole reason, "RAW" and "TXT" standing for the two paths
};
void PrintTo(const ShutPairCase& c, std::ostream* os) { *os << c.name; }

class ShutPair : public ReadOnlyFolder, public ::testing::WithParamInterface<ShutPairCase> {};

TEST_P(ShutPair, NothingIsWrittenAndTheReasonNamesTheFile) {
    const ShutPairCase& c = GetParam();
    const fs::path raw = shut_ / "r.raw";
    const fs::path descriptor = shut_ / "r.txt";
    std::map<std::string, std::string> before;
    for (const char* name : c.existing) {
        const std::string old = std::string("old ") + name + ", longer than the new content";
        WriteWhole(shut_ / name, old);
        ::chmod((shut_ / name).c_str(), 0666);
        before[name] = old;
    }
    const std::string answer = RunShut([&] {
        const std::array<PendingFile, 2> files{PendingFile{raw, Text("new raw")},
                                               PendingFile{descriptor, Text("2\r\n3\r\n")}};
        return Answer(WriteFilesTogether(files));
    });
    if (answer == "no unprivileged user") GTEST_SKIP() << answer;
    std::string expected = "failed|" + c.why;
    for (const auto& [mark, path] : {std::pair{"RAW", raw}, std::pair{"TXT", descriptor}}) {
        if (const auto at = expected.find(mark); at != std::string::npos) {
            expected.replace(at, 3, path.string());
        }
    }
    EXPECT_EQ(answer, expected);
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(shut_)) {
        after[entry.path().filename().string()] = ReadWhole(entry.path());
    }
    EXPECT_EQ(after, before) << "a file was written or left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShutPair,
    ::testing::Values(
        ShutPairCase{"RawThereDescriptorNot", {"r.raw"}, "cannot create TXT: Permission denied"},
        ShutPairCase{"DescriptorThereRawNot", {"r.txt"}, "cannot create RAW: Permission denied"},
        ShutPairCase{"NeitherThere", {}, "cannot create RAW: Permission denied"},
        ShutPairCase{"BothThere",
                     {"r.raw", "r.txt"},
                     "cannot replace RAW and TXT together: their folder takes no new file "
                     "(Permission denied), and writing them in place one after the other could "
                     "leave one new and one old"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(ReadOnlyFolder, TogetherWritesTheInPlaceFileLastOnceTheOthersAreReplaced) {
    // The raw file can only be written in place (a writable file in the shut folder); the
    // descriptor goes through a temporary in a writable folder. Both are written.
    const fs::path raw = WritableRawInShut("old raw, longer than the new");
    const fs::path descriptor = folder_ / "r.txt";
    WriteWhole(descriptor, "old descriptor");
    ::chmod(descriptor.c_str(), 0666);
    const ino_t rawBefore = StatOf(raw).st_ino;
    const std::string answer = RunShut([&] {
        const std::array<PendingFile, 2> files{PendingFile{raw, Text("new raw")},
                                               PendingFile{descriptor, Text("2\r\n3\r\n")}};
        return Answer(WriteFilesTogether(files));
    });
    ::chmod(folder_.path().c_str(), 0755);
    if (answer == "no unprivileged user") GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "ok|");
    EXPECT_EQ(ReadWhole(raw), "new raw");
    EXPECT_EQ(StatOf(raw).st_ino, rawBefore) << "written in place";
    EXPECT_EQ(ReadWhole(descriptor), "2\r\n3\r\n");
}

TEST_F(ReadOnlyFolder, TogetherFailingInPlaceFileIsReported) {
    // The in-place file is the last step: when its own write fails (a full disk), the reason
    // names it.
    const fs::path raw = WritableRawInShut("old raw");
    const fs::path descriptor = folder_ / "r.txt";
    const std::string answer = RunShut([&] {
        test::LimitFileSize(4096);
        const std::array<PendingFile, 2> files{PendingFile{raw, Text(std::string(50000, 'p'))},
                                               PendingFile{descriptor, Text("2\r\n3\r\n")}};
        return Answer(WriteFilesTogether(files));
    });
    ::chmod(folder_.path().c_str(), 0755);
    if (answer == "no unprivileged user") GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "failed|cannot write " + raw.string() + ": File too large");
}

TEST_F(ReadOnlyFolder, ReadOnlyFileInAWritableFolderIsNotReplaced) {
    // A rename could replace it; opening it for writing would not: the file's own protection wins.
    ::chmod(folder_.path().c_str(), 0777);
    const fs::path path = folder_ / "locked.raw";
    WriteWhole(path, "locked");
    ::chmod(path.c_str(), 0444);
    const std::string answer = RunShut([&] { return Answer(WriteFileSafely(path, Text("new"))); });
    ::chmod(folder_.path().c_str(), 0755);
    if (answer == "no unprivileged user") GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "failed|cannot create " + path.string() + ": Permission denied");
    EXPECT_EQ(ReadWhole(path), "locked");
}

TEST(SafeFile, WriteAllReportsAShortWrite) {
    TempFolder folder;
    const std::string answer = test::RunInChild([&] {
        test::LimitFileSize(10);
        std::FILE* file = std::fopen((folder / "f").c_str(), "wb");
        std::setvbuf(file, nullptr, _IONBF, 0);
        const bool fits = WriteAll(file, "0123456789", 10);
        const bool beyond = WriteAll(file, "x", 1);
        std::fclose(file);
        return std::string(fits ? "fits" : "lost") + "," + (beyond ? "beyond" : "refused");
    });
    EXPECT_EQ(answer, "fits,refused");
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// The flush of a folder after a rename left to the caller: the file is in place at once, its
// folder waits once, whatever the number of files written there, and only on the thread that
// took the flushes on.
TEST(FolderFlushDeferral, WritesLeaveTheirFoldersOnceToTheCaller) {
    TempFolder folder;
    const fs::path other = folder / "other";
    fs::create_directory(other);
    FolderFlushes flushes;
    {
        const DeferFolderFlushes deferred(flushes);
        ASSERT_TRUE(WriteFileSafely(folder / "a.bmp", Text("a")));
        ASSERT_TRUE(WriteFileSafely(folder / "b.bmp", Text("b")));
        const std::array<PendingFile, 2> pair{PendingFile{other / "c.raw", Text("pixels")},
                                              PendingFile{other / "c.txt", Text("size")}};
        ASSERT_TRUE(WriteFilesTogether(pair));
        // Another thread's write flushes its own folder as before.
        std::thread([&] {
            ASSERT_TRUE(WriteFileSafely(folder / "other" / "d.bmp", Text("d")));
        }).join();
        EXPECT_EQ(ReadWhole(folder / "a.bmp"), "a");
        EXPECT_EQ(ReadWhole(other / "c.txt"), "size");
        EXPECT_EQ(flushes.waiting(), (std::vector<fs::path>{folder.path(), other}));
    }
    // Once the deferral is gone, the writes of this thread flush their folders themselves.
    ASSERT_TRUE(WriteFileSafely(folder / "e.bmp", Text("e")));
    EXPECT_EQ(flushes.waiting().size(), 2U);
    flushes.flush();
    EXPECT_TRUE(flushes.waiting().empty());
}

// A write that fails renames nothing and leaves no folder to flush; one written without flushes
// to the disk leaves none either.
TEST(FolderFlushDeferral, NothingRenamedLeavesNothingToFlush) {
    TempFolder folder;
    FolderFlushes flushes;
    const DeferFolderFlushes deferred(flushes);
    EXPECT_FALSE(WriteFileSafely(folder / "a.bmp", Failing()));
    ASSERT_TRUE(WriteFileSafely(folder / "b.bmp", Text("b"), {false}));
    EXPECT_TRUE(flushes.waiting().empty());
}

}  // namespace
}  // namespace vesk
