#pragma once
// What the window-level benchmarks share: figures printed as the ratio of two times measured in
// the same run (absolute times drift from one machine and one load to the next; the ratio to a
// plain memory-bound baseline much less), the toolkit on its offscreen platform, answers to the
// modal dialogs that the commands show, test images and temporary folders.

#include <benchmark/benchmark.h>

#include <QObject>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/imaging/Raster.h"

class QWidget;

namespace vesk::bench {

// One figure: the time of the benchmark `work` over the time of the benchmark `baseline`.
struct Figure {
    std::string label;
    std::string work;
    std::string baseline;
    double goal = 0;  // the ratio is to be at most this
};

// Keeps each benchmark's time (the median when repeated, otherwise the one measurement) while
// printing the usual table.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    [[nodiscard]] std::map<std::string, double> Times() const;
    // The benchmarks that stopped with an error, and why.
    [[nodiscard]] const std::map<std::string, std::string>& Errors() const { return errors_; }

private:
    std::map<std::string, std::string> errors_;
    std::map<std::string, double> singles_;
    std::map<std::string, double> medians_;
};

// Runs the registered benchmarks (the command line may narrow or repeat them as usual), then
// prints every figure with its goal. A figure whose benchmarks were not selected is left out. The
// status is 1 when a benchmark stopped with an error, 0 otherwise: a missed goal is printed, not
// failed.
[[nodiscard]] int RunFigures(int argc, char** argv, const std::string& heading,
                             const std::vector<Figure>& figures);

// Sets QT_QPA_PLATFORM to offscreen unless the caller chose a platform; call before the
// application object is made.
void UseOffscreenPlatform();

// Runs `action` on every window that is shown modally from now on while this lives, from the
// event loop of its showing (so after the window is up and before anything else happens in it).
class ModalAnswers : public QObject {
public:
    explicit ModalAnswers(std::function<void(QWidget*)> action);
    ~ModalAnswers() override;
    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;
    void SetAction(std::function<void(QWidget*)> action);
    [[nodiscard]] int Answered() const { return answered_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(QWidget*)> action_;
    int answered_ = 0;
};

// Presses the accept button of a file dialog after choosing filter entry `filterEntry` (from 1)
// and typing the absolute path's file name in its folder; anything else that is modal is
// rejected.
void ChooseFileIn(QWidget* modal, const std::filesystem::path& file, int filterEntry);
// OK of a message box, accept() of any other dialog.
void Accept(QWidget* modal);
void Reject(QWidget* modal);

using Clock = std::chrono::steady_clock;
[[nodiscard]] double SecondsSince(Clock::time_point start);

// Something like a photograph: broad gradients and waves, textured by noise, with flat areas
// where many equal sums meet. Every page is touched.
[[nodiscard]] GreyRaster PhotoLike(std::int32_t columns, std::int32_t lines);
// A raster of that size with every page touched (so no measured run pays for fresh memory).
[[nodiscard]] GreyRaster Touched(std::int32_t columns, std::int32_t lines);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes a raw image file and its two-line descriptor; exits with a message on failure.
void WriteRawImage(const std::filesystem::path& raw, const GreyRaster& image);

// Stops the program with a message: a benchmark that cannot set itself up measures nothing.
[[noreturn]] void Fail(const std::string& message);

}  // namespace vesk::bench
