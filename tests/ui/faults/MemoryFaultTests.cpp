// The open command when memory runs out: an image small enough for the machine's memory, so the
// size check lets it through, opened under an address-space limit that leaves room for only part
// of what the open makes. Wherever the allocation is refused, a message names the file and says
// the memory is lacking, and the previous image and both windows stay exactly as they were. The
// open makes two rasters of the image's size and no more: the image window shows the image's own
// rows, so with room for those two the open goes through.

#include <QString>

#include <filesystem>
#include <optional>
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

constexpr std::int32_t kSide = 12000;
constexpr std::uint64_t kImageBytes = static_cast<std::uint64_t>(kSide) * kSide;  // 144 MB

struct MemoryCase {
    const char* name;
    // Room left, in halves of one raster of the image: the open makes the image and the
    // zero-filled result, one raster's worth each.
    unsigned halves;
};
void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

const MemoryCase kMemoryCases[] = {
    {"NoRoomForTheImage", 1},
    {"RoomForTheImageOnly", 3},
};

class OpenUnderAddressSpaceLimit : public ProgramTest,
                                   public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(OpenUnderAddressSpaceLimit, MessageNamesTheFileAndNothingIsLost) {
    if (kUnderAddressSanitizer)
        GTEST_SKIP() << "address-space limits cannot be combined with AddressSanitizer";
    ASSERT_TRUE(vesk::CheckImageFitsInMemory(kSide, kSide, vesk::kProgramBytesPerPixel).empty())
        << "the image must pass the size check, to be refused by the allocation itself";
    OpenAndTreat();
    const ImagePicture before = TakeImagePicture(*windows);
    const ChosenNames namesBefore = TakeNames(State());

    // The descriptor gives the size; a short raw file leaves the rest of the image black.
    const fs::path raw = folder / "large.raw";
    WriteRawImage(raw, 1, 16, std::to_string(kSide) + "\r\n" + std::to_string(kSide) + "\r\n");
    const auto files = FolderContents(folder.path());

    std::optional<AddressSpaceLimit> limit;
    bool limited = false;
    std::vector<SeenModal> messages;
    int answered = 0;
    {
        WarmThreadPool threads;
        answered = Press(Main().OpenSpeedButton,
                         {ChooseFileThen(Q(raw), 1,
                                         [&] {
                                             limit.emplace(GetParam().halves * kImageBytes / 2);
                                             limited = limit->ok();
                                         }),
                          [&](QWidget* modal) {
                              // The command has met its limit by the time it speaks; the message is
                              // shown with the memory back.
                              if (limit) limit->Restore();
                              NoteMessage(messages)(modal);
                          }});
        limit.reset();
    }
    ASSERT_TRUE(limited) << "the address-space limit could not be set";
    EXPECT_EQ(answered, 2);
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].title, QStringLiteral("CAUTION"));
    EXPECT_TRUE(messages[0].text.contains(Q(raw))) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("not enough memory")))
        << messages[0].text.toStdString();

    ExpectSameImage(before, TakeImagePicture(*windows));
    ExpectSameNames(namesBefore, TakeNames(State()));
    EXPECT_EQ(FolderContents(folder.path()), files);
    EXPECT_EQ(vesk::ui::CurrentAppCursor(), vesk::ui::AppCursor::Arrow);
}

INSTANTIATE_TEST_SUITE_P(Room, OpenUnderAddressSpaceLimit, ::testing::ValuesIn(kMemoryCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// With room for the image and the result, and not for a third raster of the image's size, the
// image opens and shows.
using OpenWithRoomForTwoRasters = ProgramTest;

TEST_F(OpenWithRoomForTwoRasters, TheImageOpensAndItsWindowShowsItsRows) {
    if (kUnderAddressSanitizer)
        GTEST_SKIP() << "address-space limits cannot be combined with AddressSanitizer";
    const fs::path raw = folder / "large.raw";
    WriteRawImage(raw, 1, 16, std::to_string(kSide) + " " + std::to_string(kSide));
    {
        std::optional<AddressSpaceLimit> limit;
        WarmThreadPool threads;
        std::vector<SeenModal> messages;
        EXPECT_EQ(Press(Main().OpenSpeedButton,
                        {ChooseFileThen(Q(raw), 1, [&] { limit.emplace(5 * kImageBytes / 2); }),
                         [&](QWidget* modal) {
                             if (limit) limit->Restore();
                             NoteMessage(messages)(modal);
                         }}),
                  1);
        ASSERT_TRUE(limit && limit->ok()) << "the address-space limit could not be set";
        EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    }
    ASSERT_TRUE(State().OriginalImage.has_value());
    ASSERT_EQ(State().OriginalImage->lines(), kSide);
    const QImage* bitmap = windows->ImageForm.ImageBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->size(), QSize(kSide, kSide));
    EXPECT_EQ(bitmap->constBits(), State().OriginalImage->data());
    EXPECT_EQ(bitmap->pixel(15, 0),
              qRgb(PatternPixel(15, 0), PatternPixel(15, 0), PatternPixel(15, 0)));
}

// With the memory back, the same file opens: the refusal was the memory's, not the file's.
using AfterAFault = ProgramTest;

TEST_F(AfterAFault, TheImageRefusedForWantOfMemoryOpensWhenThereIsRoom) {
    if (kUnderAddressSanitizer)
        GTEST_SKIP() << "address-space limits cannot be combined with AddressSanitizer";
    const fs::path raw = folder / "large.raw";
    WriteRawImage(raw, 1, 16, std::to_string(kSide) + " " + std::to_string(kSide));
    {
        std::optional<AddressSpaceLimit> limit;
        WarmThreadPool threads;
        std::vector<SeenModal> messages;
        ASSERT_EQ(Press(Main().OpenSpeedButton,
                        {ChooseFileThen(Q(raw), 1, [&] { limit.emplace(kImageBytes / 2); }),
                         [&](QWidget* modal) {
                             if (limit) limit->Restore();
                             NoteMessage(messages)(modal);
                         }}),
                  2);
        ASSERT_EQ(messages.size(), 1U);
    }
    EXPECT_FALSE(State().OriginalImage.has_value());
    ASSERT_EQ(Press(Main().OpenSpeedButton, {ChooseFile(Q(raw), 1)}), 1);
    ASSERT_TRUE(State().OriginalImage.has_value());
    EXPECT_EQ(State().OriginalImage->lines(), kSide);
    EXPECT_EQ(State().OriginalImage->columns(), kSide);
    EXPECT_EQ(State().OriginalImage->at(15, 0), PatternPixel(15, 0));
    EXPECT_EQ(State().OriginalImage->at(kSide - 1, kSide - 1), 0);
    ASSERT_NE(windows->ImageForm.ImageBitmap(), nullptr);
    EXPECT_EQ(windows->ImageForm.ImageBitmap()->size(), QSize(kSide, kSide));
}

}  // namespace
}  // namespace vesk::test
