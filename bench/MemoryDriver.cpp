// Measures the memory of the whole program around its image commands. Three ways to run it:
//
//   vesk_memory_driver write-image PATH SIDE
//       writes a SIDE x SIDE raw image and its descriptor (done in a process of its own, so that
//       making the image costs the measured program nothing);
//   vesk_memory_driver write-deep-image PATH SIDE
//       writes a SIDE x SIDE 16-bit PGM image, likewise;
//   vesk_memory_driver program PATH OUTPUT
//       creates every window of the program offscreen, then opens PATH (a raw image, or a 16-bit
//       PGM image under the images entry when its name ends in .pgm), treats it twice and saves
//       the result as OUTPUT through the frame's own commands, its dialogs answered as a user
//       would, then opens and treats it once more (the result window showing the earlier result
//       while the new one is made); prints the resident memory at rest and the peak of each step,
//       beside the goals;
//   vesk_memory_driver measure PIXELS -- COMMAND...
//       runs COMMAND and prints its peak resident memory beside the goal of the command-line
//       program (kBatchBytesPerPixel bytes per pixel + 32 MiB).
//
// The resident set is read from /proc/self/statm, the peak from VmHWM in /proc/self/status, which
// is set back to the current size before each step (/proc/self/clear_refs); where that cannot be
// done the peak is the whole run's (getrusage), and the report says so.
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "FigureLine.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/GreyImageFile.h"
#include "core/formats/ImageFiles.h"
#include "ui/frame/ProgramWindows.h"
#include "ui/platform/PictureFileDialog.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

constexpr double kMiB = 1024.0 * 1024.0;
// Bytes a pixel beyond the toolkit's own: at rest the open image and the result, each shown by its
// window without a copy; at the peak, besides, the earlier result that the result window shows
// until the new one is made. The memory check must count at least the peak.
constexpr double kAtRestGoal = 2;
constexpr double kPeakGoal = 3;
// A 16-bit original holds two bytes a pixel where an 8-bit one holds one; the results are 8-bit.
// Another open holds the new original beside the old one until it has succeeded, so its peak
// holds that extra byte twice.
constexpr double kDeepExtra = 1;
constexpr double kBatchGoal = kBatchBytesPerPixel;
constexpr double kBatchAllowance = 32 * kMiB;

// A whole number in the C locale's digits, or -1.
long long Number(const char* text) {
    long long value = -1;
    const char* end = text + std::strlen(text);
    const auto [rest, error] = std::from_chars(text, end, value);
    return error == std::errc() && rest == end ? value : -1;
}

double PerPixel(std::uint64_t bytes, double base, double pixels) {
    return (static_cast<double>(bytes) - base) / pixels;
}

std::uint64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::uint64_t PeakSinceReset() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Sets the peak back to the current resident size; false where the system does not allow it.
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

struct Step {
    std::string label;
    std::uint64_t resident = 0;
    std::uint64_t peak = 0;
};

// Runs `action` (a command of the frame) with the modal windows it shows answered in order, then
// lets the windows paint; what memory it took.
Step Measure(const std::string& label, const std::vector<std::function<void(QWidget*)>>& answers,
             const std::function<void()>& action) {
    ResetPeak();
    std::size_t next = 0;
    EveryModalAnswer modal([&](QWidget* shown) {
        if (next < answers.size()) {
            answers[next++](shown);
        } else {
            std::fprintf(stderr, "an unexpected window came up (%s); it is closed\n",
                         shown->metaObject()->className());
            RejectDialog(shown);
        }
    });
    action();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    if (next != answers.size()) Fail(label + ": not every expected window came up");
    return {label, ResidentBytes(), PeakSinceReset()};
}

void PrintFigure(const char* label, std::uint64_t bytes, std::uint64_t base, double pixels,
                 double goalPerPixel) {
    // Judged as printed: a few hundred kilobytes of the toolkit's over a whole image is no miss.
    const double perPixel =
        std::round(PerPixel(bytes, static_cast<double>(base), pixels) * 100) / 100;
    std::printf("  %-44s %8.1f MiB = toolkit + %5.2f bytes a pixel   goal <= %.0f   %s\n", label,
                static_cast<double>(bytes) / kMiB, perPixel, goalPerPixel,
                perPixel <= goalPerPixel ? "met" : "MISSED");
    PrintFigureLine(std::string("memory of the program: ") + label,
                    NumberText("toolkit + %.2f B/px", perPixel) +
                        NumberText(" (%.1f MiB)", static_cast<double>(bytes) / kMiB),
                    NumberText("<= %.0f B/px", goalPerPixel), VerdictOf(perPixel <= goalPerPixel));
}

void Treat(ui::TMainForm& frame, const char* label, std::vector<Step>& steps) {
    auto choose = [](QWidget* shown) {
        auto* vesk = qobject_cast<ui::TVeskForm*>(shown);
        if (vesk == nullptr) return RejectDialog(shown);
        vesk->RadioButton2->click();  // 8 neighbours
        vesk->RadioButton4->click();  // symmetric saturation
        vesk->GlobPercEdit->setText(QStringLiteral("5"));
        vesk->BitBtn1->click();
    };
    steps.push_back(Measure(label, {choose, AcceptDialog}, [&] { frame.TreatmentClick(); }));
}

// A 16-bit image over most of the range: the photograph-like tones spread by 200, with a fine
// pattern in the low bits that 8 bits would lose.
vesk::DeepRaster DeepPhotoLike(std::int32_t columns, std::int32_t lines) {
    const GreyRaster photo = PhotoLike(columns, lines);
    std::optional<DeepRaster> deep = DeepRaster::allocate(columns, lines);
    if (!deep) Fail("no memory for the 16-bit image");
    for (std::int32_t line = 0; line < lines; ++line) {
        for (std::int32_t column = 0; column < columns; ++column) {
            deep->at(column, line) =
                static_cast<std::uint16_t>(photo.at(column, line) * 200 + (column ^ line) % 200);
        }
    }
    return std::move(*deep);
}

// Answers the open dialog with `path` under filter entry `entry`, once the dialog has listed the
// file's folder under that entry: until then its Open button may refuse a name its list has not
// seen (a user sees the list fill first). Waits a few seconds at most.
std::function<void(QWidget*)> ChooseImage(const std::filesystem::path& path, int entry) {
    return [path, entry](QWidget* shown) {
        auto* dialog = qobject_cast<QFileDialog*>(shown);
        if (dialog != nullptr) {
            dialog->selectNameFilter(dialog->nameFilters().value(entry - 1));
            dialog->setDirectory(QString::fromStdString(path.parent_path().string()));
            const QString name = QString::fromStdString(path.filename().string());
            auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
            QElapsedTimer since;
            since.start();
            while (since.elapsed() < 5000 && list != nullptr && list->model() != nullptr &&
                   list->model()
                       ->match(list->rootIndex().model() != nullptr
                                   ? list->model()->index(0, 0, list->rootIndex())
                                   : QModelIndex(),
                               Qt::DisplayRole, name, 1, Qt::MatchExactly)
                       .isEmpty()) {
                QTest::qWait(10);
            }
        }
        AnswerFileDialog(shown, QString::fromStdString(path.string()), entry);
    };
}

int RunProgram(const std::filesystem::path& raw, const std::filesystem::path& output) {
    const bool deep = raw.extension() == ".pgm";
    const int entry = deep ? ui::kImagesFilterEntry : ui::kRawFilterEntry;
    UseOffscreenPlatform();
    int argc = 1;
    char name[] = "vesk";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VESK"));
    ui::ProgramWindows windows;
    ui::TMainForm& frame = windows.MainForm;
    frame.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

    // Every dialog the run uses is shown once and cancelled first, so that what the toolkit
    // keeps for them counts as its own, not as the image's.
    std::vector<Step> warm;
    warm.push_back(Measure("open dialog", {RejectDialog}, [&] { frame.OpenClick(); }));
    warm.push_back(Measure("treatment dialog", {[](QWidget* shown) {
                               if (auto* vesk = qobject_cast<ui::TVeskForm*>(shown))
                                   vesk->BitBtn2->click();
                               else RejectDialog(shown);
                           }},
                           [&] { frame.TreatmentClick(); }));
    warm.push_back(
        Measure("save dialog", {RejectDialog}, [&] { frame.SaveBinarSpeedButtonClick(); }));
    // A small image opened and treated once, so that what a first treatment makes once counts as
    // the program's own. It is treated on one thread, as its size is worth: the stacks and arenas
    // of a large image's threads (about 2 MiB whatever the image) count as that image's.
    std::filesystem::path small = output;
    small += "-warm.raw";
    WriteRawImage(small, PhotoLike(64, 64));
    warm.push_back(Measure("small open", {[&](QWidget* shown) {
                               AnswerFileDialog(shown, QString::fromStdString(small.string()),
                                                ui::kRawFilterEntry);
                           }},
                           [&] { frame.OpenClick(); }));
    Treat(frame, "small treatment", warm);
    const bool resettable = ResetPeak();
    const std::uint64_t toolkit = ResidentBytes();

    std::vector<Step> steps;
    steps.push_back(Measure("open", {ChooseImage(raw, entry)}, [&] { frame.OpenClick(); }));
    if (deep ? !frame.State.DeepOriginalImage : !frame.State.OriginalImage)
        Fail("the image was not opened");
    const std::int32_t columns =
        deep ? frame.State.DeepOriginalImage->columns() : frame.State.OriginalImage->columns();
    const std::int32_t lines =
        deep ? frame.State.DeepOriginalImage->lines() : frame.State.OriginalImage->lines();
    const double pixels = static_cast<double>(columns) * static_cast<double>(lines);
    const double atRestGoal = kAtRestGoal + (deep ? kDeepExtra : 0);
    const double peakGoal = kPeakGoal + (deep ? kDeepExtra : 0);
    const double reopenGoal = kPeakGoal + (deep ? 2 * kDeepExtra : 0);
    const unsigned checkedBytes =
        deep ? DeepBytesPerPixel(kProgramBytesPerPixel) : kProgramBytesPerPixel;
    Treat(frame, "treatment", steps);
    Treat(frame, "second treatment", steps);
    steps.push_back(Measure("save", {[&](QWidget* shown) {
                                AnswerFileDialog(shown, QString::fromStdString(output.string()),
                                                 ui::kRawFilterEntry);
                            }},
                            [&] { frame.SaveBinarSpeedButtonClick(); }));
    steps.push_back(Measure("open again", {ChooseImage(raw, entry)}, [&] { frame.OpenClick(); }));
    Treat(frame, "treatment after it", steps);
    std::filesystem::path written = output;
    written += ".raw";
    if (!std::filesystem::exists(written)) Fail("the result was not saved as " + written.string());

    std::printf("Memory of the program (whole process), %d x %d %s image (%.0f pixels):\n", columns,
                lines, deep ? "16-bit" : "8-bit", pixels);
    std::printf(
        "  toolkit's own (every window made, each dialog shown once, a 64 x 64 image treated)  %.1f MiB\n",
        static_cast<double>(toolkit) / kMiB);
    if (!resettable) {
        std::printf("  (the peak cannot be set back here: each peak is the whole run's so far)\n");
    }
    const Step& open = steps[0];
    const Step& treatment = steps[1];
    const Step& second = steps[2];
    const Step& save = steps[3];
    const Step& again = steps[4];
    const Step& afterAgain = steps[5];
    const std::string depth = deep ? " (16-bit)" : "";
    PrintFigure(("after open and treatment, at rest" + depth).c_str(), treatment.resident, toolkit,
                pixels, atRestGoal);
    PrintFigure(("peak during the treatment" + depth).c_str(), treatment.peak, toolkit, pixels,
                peakGoal);
    PrintFigure(("peak during a second treatment" + depth).c_str(), second.peak, toolkit, pixels,
                peakGoal);
    PrintFigure(("peak of a treatment after another open" + depth).c_str(), afterAgain.peak,
                toolkit, pixels, peakGoal);
    PrintFigure(("peak of that open" + depth).c_str(), again.peak, toolkit, pixels, reopenGoal);
    PrintFigure(("highest peak, against the memory check" + depth).c_str(),
                std::max({open.peak, treatment.peak, second.peak, again.peak, afterAgain.peak}),
                toolkit, pixels, checkedBytes);
    std::printf("  and, for reference:\n");
    const double base = static_cast<double>(toolkit);
    for (const Step* step : {&open, &treatment, &second, &save, &again, &afterAgain}) {
        std::printf(
            "    %-18s at rest %8.1f MiB (toolkit + %5.2f a pixel), peak %8.1f MiB (toolkit + %5.2f a pixel)\n",
            step->label.c_str(), static_cast<double>(step->resident) / kMiB,
            PerPixel(step->resident, base, pixels), static_cast<double>(step->peak) / kMiB,
            PerPixel(step->peak, base, pixels));
    }
    std::fflush(stdout);
    const auto within = [&](std::uint64_t bytes, double goal) {
        return std::round(PerPixel(bytes, base, pixels) * 100) / 100 <= goal;
    };
    const bool met = within(treatment.resident, atRestGoal) && within(treatment.peak, peakGoal) &&
                     within(second.peak, peakGoal) && within(afterAgain.peak, peakGoal) &&
                     within(again.peak, reopenGoal);
    return met ? 0 : 1;
}

int RunMeasured(double pixels, char** command) {
    const pid_t child = ::fork();
    if (child < 0) Fail("cannot start the command");
    if (child == 0) {
        ::execvp(command[0], command);
        std::fprintf(stderr, "cannot run %s: %s\n", command[0], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) Fail("lost the command");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not succeed\n", command[0]);
        return 1;
    }
    const auto peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    const double perPixel = PerPixel(peak, kBatchAllowance, pixels);
    std::printf("Memory of vesk-batch treat (whole process), %.0f pixels:\n", pixels);
    std::printf("  %-44s %8.1f MiB = 32 MiB + %5.2f bytes a pixel   goal <= %.0f   %s\n", "peak",
                static_cast<double>(peak) / kMiB, perPixel, kBatchGoal,
                perPixel <= kBatchGoal ? "met" : "MISSED");
    // A streamed run takes less than the allowance: its figure is then the size alone.
    PrintFigureLine("memory of vesk-batch treat, peak",
                    NumberText("%.1f MiB", static_cast<double>(peak) / kMiB) +
                        (perPixel >= 0 ? NumberText(" = 32 MiB + %.2f B/px", perPixel)
                                       : std::string(" (under the 32 MiB allowance)")),
                    NumberText("<= 32 MiB + %.0f B/px", kBatchGoal),
                    VerdictOf(perPixel <= kBatchGoal));
    return perPixel <= kBatchGoal ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: vesk_memory_driver write-image PATH SIDE\n"
                 "       vesk_memory_driver write-deep-image PATH.pgm SIDE\n"
                 "       vesk_memory_driver program PATH OUTPUT\n"
                 "       vesk_memory_driver measure PIXELS -- COMMAND...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string mode = argv[1];
    if (mode == "write-image" && argc == 4) {
        const long long side = Number(argv[3]);
        if (side <= 0 || side > 65535) return Usage();
        WriteRawImage(argv[2],
                      PhotoLike(static_cast<std::int32_t>(side), static_cast<std::int32_t>(side)));
        return 0;
    }
    if (mode == "write-deep-image" && argc == 4) {
        const long long side = Number(argv[3]);
        if (side <= 0 || side > 65535) return Usage();
        const WriteOutcome written = WriteDeepImageFile(
            argv[2],
            DeepPhotoLike(static_cast<std::int32_t>(side), static_cast<std::int32_t>(side)));
        if (!written) Fail(written.reason);
        return 0;
    }
    if (mode == "program" && argc == 4) return RunProgram(argv[2], argv[3]);
    if (mode == "measure" && argc >= 5 && std::strcmp(argv[3], "--") == 0) {
        const long long pixels = Number(argv[2]);
        if (pixels <= 0) return Usage();
        return RunMeasured(static_cast<double>(pixels), argv + 4);
    }
    return Usage();
}
