#pragma once
// What the window-level benchmarks share: figures printed as the ratio of two times measured in
// the same run (absolute times drift from one machine and one load to the next; the ratio to a
// plain memory-bound baseline much less), the toolkit on its offscreen platform and test images.
// The answers to the commands' modal dialogs and the temporary folders are the tests' own.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ModalHelper.h"
#include "PictureDialogAnswer.h"
#include "core/images/Raster.h"
#include "support/TempFolder.h"

namespace vesk::bench {

using test::AcceptDialog;
using test::AnswerFileDialog;
using test::EveryModalAnswer;
using test::RejectDialog;
using test::TempFolder;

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

using Clock = std::chrono::steady_clock;
[[nodiscard]] double SecondsSince(Clock::time_point start);

// Something like a photograph: broad gradients and waves, textured by noise, with flat areas
// where many equal sums meet. Every page is touched.
[[nodiscard]] GreyRaster PhotoLike(std::int32_t columns, std::int32_t lines);
// A raster of that size with every page touched (so no measured run pays for fresh memory).
[[nodiscard]] GreyRaster Touched(std::int32_t columns, std::int32_t lines);

// Writes a raw image file and its two-line descriptor; exits with a message on failure.
void WriteRawImage(const std::filesystem::path& raw, const GreyRaster& image);

// Stops the program with a message: a benchmark that cannot set itself up measures nothing.
[[noreturn]] void Fail(const std::string& message);

}  // namespace vesk::bench
