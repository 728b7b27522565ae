// The open command, run from the frame's tool button, meeting files that let it down: a file that
// goes away (or turns into a folder) between the user's choice and the read, a descriptor that is
// a folder, files it may not read, and images too large for the machine. Each time the message
// names the file and says why, and the image that was open, its counts, both windows and the
// files on disk are exactly as they were.

#include <QMessageBox>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "FaultSupport.h"
#include "ModalHelper.h"
#include "PictureDialogAnswer.h"
#include "core/files/MemoryBudget.h"
#include "ui/platform/Cursors.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRaw = 1;
constexpr int kBitmap = 2;

// An image of 100000 x 100000 pixels needs 70 GB for the program's working set. The refusal
// ends with "this machine has Y." or, under a control group's limit, "this process may use Y,".
constexpr std::uint64_t kHugeWorkingSet = 100000ULL * 100000ULL * vesk::kProgramBytesPerPixel;
constexpr const char* kHugeRefusal =
    "An image of 100000 lines x 100000 columns needs about 40 GB of memory; this ";

struct OpenFaultCase {
    const char* name;
    int entry;
    // Makes the files in `folder` and gives the one the user chooses.
    std::function<fs::path(const fs::path& folder)> setup = {};
    // What happens to the chosen file once the dialog has taken its name; nothing when empty.
    std::function<void(const fs::path& chosen)> afterChoice = {};
    // The size typed in the image-size dialog, which must come up when these are given.
    const char* typedLines = nullptr;
    const char* typedColumns = nullptr;
    const char* named = "";   // the file the message names, in the folder
    const char* reason = "";  // the part of the message that says why
    bool permissionsBind = false;
    bool refusedForItsSize = false;
};
void PrintTo(const OpenFaultCase& c, std::ostream* os) { *os << c.name; }

fs::path RawWithDescriptor(const fs::path& folder, const std::string& descriptor) {
    WriteRawImage(folder / "r.raw", 10, 8, descriptor);
    return folder / "r.raw";
}

fs::path RawAlone(const fs::path& folder) {
    WriteRawImage(folder / "r.raw", 10, 8, "");
    return folder / "r.raw";
}

fs::path GreyBitmap(const fs::path& folder) {
    WriteGreyBitmap(folder / "r.bmp", 20, 20);
    return folder / "r.bmp";
}

void Remove(const fs::path& chosen) { fs::remove(chosen); }

void ReplaceByAFolder(const fs::path& chosen) {
    fs::remove(chosen);
    fs::create_directory(chosen);
}

template <typename Make>
std::function<fs::path(const fs::path&)> Unreadable(Make make, const char* name) {
    return [make, name](const fs::path& folder) {
        const fs::path chosen = make(folder);
        fs::permissions(folder / name, fs::perms::none);
        return chosen;
    };
}

fs::path RawAndItsDescriptor(const fs::path& folder) {
    return RawWithDescriptor(folder, "10\r\n8\r\n");
}

const OpenFaultCase kOpenFaults[] = {
    // Gone, or no longer a file, between the user's choice and the read.
    {.name = "RawRemovedAfterItWasChosen",
     .entry = kRaw,
     .setup = RawAndItsDescriptor,
     .afterChoice = Remove,
     .named = "r.raw",
     .reason = "No such file or directory"},
    {.name = "RawWithoutDescriptorRemovedAfterItWasChosen",
     .entry = kRaw,
     .setup = RawAlone,
     .afterChoice = Remove,
     .typedLines = "10",
     .typedColumns = "8",
     .named = "r.raw",
     .reason = "No such file or directory"},
    {.name = "RawReplacedByAFolderAfterItWasChosen",
     .entry = kRaw,
     .setup = RawAndItsDescriptor,
     .afterChoice = ReplaceByAFolder,
     .named = "r.raw",
     .reason = "it is a folder, not a file"},
    {.name = "BitmapRemovedAfterItWasChosen",
     .entry = kBitmap,
     .setup = GreyBitmap,
     .afterChoice = Remove,
     .named = "r.bmp",
     .reason = "No such file or directory"},
    // There, but not to be read.
    {.name = "DescriptorIsAFolder",
     .entry = kRaw,
     .setup =
         [](const fs::path& f) {
             fs::create_directory(f / "r.txt");
             return RawAlone(f);
         },
     .named = "r.txt",
     .reason = "it is a folder, not a file"},
    {.name = "DescriptorWithoutReadPermission",
     .entry = kRaw,
     .setup = Unreadable(RawAndItsDescriptor, "r.txt"),
     .named = "r.txt",
     .reason = "Permission denied",
     .permissionsBind = true},
    {.name = "RawWithoutReadPermission",
     .entry = kRaw,
     .setup = Unreadable(RawAndItsDescriptor, "r.raw"),
     .named = "r.raw",
     .reason = "Permission denied",
     .permissionsBind = true},
    {.name = "BitmapWithoutReadPermission",
     .entry = kBitmap,
     .setup = Unreadable(GreyBitmap, "r.bmp"),
     .named = "r.bmp",
     .reason = "Permission denied",
     .permissionsBind = true},
    // Refused by the memory check before anything is allocated.
    {.name = "DescriptorOfAnImageTooLargeForMemory",
     .entry = kRaw,
     .setup = [](const fs::path& f) { return RawWithDescriptor(f, "100000\r\n100000\r\n"); },
     .named = "r.raw",
     .reason = kHugeRefusal,
     .refusedForItsSize = true},
    {.name = "TypedSizeTooLargeForMemory",
     .entry = kRaw,
     .setup = RawAlone,
     .typedLines = "100000",
     .typedColumns = "100000",
     .named = "r.raw",
     .reason = kHugeRefusal,
     .refusedForItsSize = true},
    {.name = "BitmapTooLargeForMemory",
     .entry = kBitmap,
     .setup =
         [](const fs::path& f) {
             WriteSparseBitmap(f / "huge.bmp", 100000, 100000);
             return f / "huge.bmp";
         },
     .named = "huge.bmp",
     .reason = kHugeRefusal,
     .refusedForItsSize = true},
};

class OpenFault : public ProgramTest, public ::testing::WithParamInterface<OpenFaultCase> {};

TEST_P(OpenFault, MessageNamesTheFileAndNothingIsLost) {
    const OpenFaultCase& c = GetParam();
    if (c.refusedForItsSize && vesk::MemoryTheProcessMayUse().bytes >= kHugeWorkingSet) {
        GTEST_SKIP() << "this machine could hold an image of 100000 x 100000 pixels";
    }
    OpenAndTreat();
    const ImagePicture before = TakeImagePicture(*windows);
    const ChosenNames namesBefore = TakeNames(State());

    const fs::path cases = folder.Folder("cases");
    const fs::path chosen = c.setup(cases);
    // The folder as the command finds it: after the setup, and after what befalls the chosen file.
    auto found = FolderContents(folder.path());
    std::function<void()> afterChoice;
    if (c.afterChoice) {
        afterChoice = [&] {
            c.afterChoice(chosen);
            found = FolderContents(folder.path());
        };
    }

    std::vector<SeenModal> messages;
    std::vector<Answer> answers{ChooseFileThen(Q(chosen), c.entry, afterChoice)};
    if (c.typedLines != nullptr) {
        answers.push_back(
            TypeImageSize(QString::fromLatin1(c.typedLines), QString::fromLatin1(c.typedColumns)));
    }
    answers.push_back(NoteMessage(messages));
    if (c.entry == kBitmap) answers.push_back(RejectDialog);  // the dialog comes back: cancelled
    const int expected = static_cast<int>(answers.size());
    int answered = 0;
    {
        std::optional<PermissionsBind> binding;
        if (c.permissionsBind) {
            binding.emplace();
            if (!binding->ok()) GTEST_SKIP() << "file permissions cannot be made to bind here";
        }
        answered = Press(Main().OpenSpeedButton, std::move(answers));
    }

    EXPECT_EQ(answered, expected);
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].className, "QMessageBox");
    EXPECT_EQ(messages[0].title, QStringLiteral("CAUTION"));
    EXPECT_TRUE(messages[0].text.contains(Q(cases / c.named))) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains(QString::fromUtf8(c.reason)))
        << messages[0].text.toStdString();

    ExpectSameImage(before, TakeImagePicture(*windows));
    ExpectSameNames(namesBefore, TakeNames(State()));
    EXPECT_EQ(FolderContents(folder.path()), found) << "a file was written, changed or removed";
    EXPECT_EQ(vesk::ui::CurrentAppCursor(), vesk::ui::AppCursor::Arrow);
}

INSTANTIATE_TEST_SUITE_P(Files, OpenFault, ::testing::ValuesIn(kOpenFaults),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// After a refusal the program goes on: the next open of a good file works as ever.
using AfterAFault = ProgramTest;

TEST_F(AfterAFault, TheNextOpenOfAGoodFileWorks) {
    OpenAndTreat();
    const fs::path gone = folder / "gone.raw";
    WriteRawImage(gone, 5, 5, "5 5");
    // In a folder of its own: the dialog has not listed it yet under another filter entry.
    const fs::path next = folder.Folder("later") / "next.bmp";
    WriteGreyBitmap(next, 7, 3);
    std::vector<SeenModal> messages;
    ASSERT_EQ(
        Press(Main().OpenSpeedButton,
              {ChooseFileThen(Q(gone), kRaw, [&] { fs::remove(gone); }), NoteMessage(messages)}),
        2);
    ASSERT_EQ(messages.size(), 1U);

    ASSERT_EQ(Press(Main().OpenSpeedButton, {ChooseFile(Q(next), kBitmap)}), 1);
    EXPECT_EQ(State().ImagePath, next.string());
    EXPECT_EQ(State().LineCount, 3);
    EXPECT_EQ(State().ColumnCount, 7);
    ASSERT_TRUE(State().OriginalImage.has_value());
    EXPECT_EQ(State().OriginalImage->at(6, 2), PatternPixel(6, 2));
    EXPECT_EQ(windows->ImageForm.windowTitle(), QString::fromStdString(" 1.- " + next.string()));
    ASSERT_NE(windows->ImageForm.ImageBitmap(), nullptr);
    EXPECT_EQ(windows->ImageForm.ImageBitmap()->size(), QSize(7, 3));
}

}  // namespace
}  // namespace vesk::test
