#pragma once
// What the fault tests need beyond the frame's fixtures: the whole program with every window,
// a picture of everything a failed command must leave as it was, and the faults themselves made
// real for the length of one command (a full disk, a folder that takes no file, a refused
// allocation, a file that goes away after it was chosen).

#include <QAction>
#include <QImage>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FrameFixture.h"
#include "ImagePicture.h"
#include "WarmThreadPool.h"
#include "support/Limits.h"
#include "support/Permissions.h"
#include "support/TempFolder.h"
#include "ui/frame/ProgramWindows.h"

namespace vesk::test {

using Answer = std::function<void(QWidget*)>;

// The names the commands record as soon as a file is chosen (the save commands record them
// before they write, as the program always has).
struct ChosenNames {
    std::string currentFileName, savePath, histogramFileName;
};

[[nodiscard]] ImagePicture TakeImagePicture(vesk::ui::ProgramWindows& windows);
[[nodiscard]] ChosenNames TakeNames(const vesk::ImageState& state);
void ExpectSameNames(const ChosenNames& before, const ChosenNames& after);

// The regular files under `folder` (names relative to it) with their bytes, and its folders with
// an empty text: a failed write that leaves a temporary, a truncated file or a new file shows.
[[nodiscard]] std::map<std::string, std::string> FolderContents(
    const std::filesystem::path& folder);

// The whole program, every window made once as at start, the frame shown; commands are started
// by its tool buttons.
class ProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    vesk::ui::TMainForm& Main() { return windows->MainForm; }
    vesk::ImageState& State() { return windows->MainForm.State; }

    // Presses the tool button of `action` and answers the modal windows it brings up, in order.
    // Returns how many were answered; a window beyond the answers is left to time out.
    int Press(QAction* action, std::vector<Answer> answers);

    // Opens a 40 x 30 raw image in the pattern and treats it (8 neighbours, no saturation), so
    // that both windows show a bitmap and both rasters hold pixels of their own.
    void OpenAndTreat();

    TempFolder folder;
    std::unique_ptr<vesk::ui::ProgramWindows> windows;
};

// An 8-bit bitmap whose header promises `columns` x `lines` pixels and whose file holds them all,
// as a sparse file: every pixel reads as 0 and the disk holds next to nothing.
void WriteSparseBitmap(const std::filesystem::path& path, std::uint32_t columns,
                       std::uint32_t lines);

// Chooses `fileName` under filter entry `entry` in a file dialog, and runs `afterChoice` once the
// dialog has taken the name, before the command goes on with it: the moment between a user's
// choice and the command's read.
[[nodiscard]] Answer ChooseFileThen(const QString& fileName, int entry,
                                    std::function<void()> afterChoice);

// Types the size into the image-size dialog's fields and presses its OK button.
[[nodiscard]] Answer TypeImageSize(const QString& lines, const QString& columns);

}  // namespace vesk::test
