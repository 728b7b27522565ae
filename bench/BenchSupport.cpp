/*
 * Runs benchmarks and prints the ratio of chosen pairs of times, and makes the images and files
 * they work on. RunFigures passes the runs through a RecordingReporter, which files times and
 * errors by run name, and looks both names of a figure up afterwards. PhotoLike fills a raster
 * from Touched, and WriteRawImage stores a raster as bare cells plus a text descriptor. Set-up
 * that cannot go on ends in Fail, which exits the process. UseOffscreenPlatform leaves its message
 * filter installed for the rest of the run.
 */
#include "BenchSupport.h"
#include "FigureLine.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace vesk::bench {

// ---------------------------------------------------------------------------------------------
// Figures

void RecordingReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        const std::string name = run.run_name.str();
        if (run.error_occurred) {
            errors_[name] = run.error_message;
            continue;
        }
        // The run name carries no "_median" suffix, so the median lands under the same key as its
        // repetitions; the other aggregates are passed over.
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
            medians_[name] = run.GetAdjustedRealTime();
        } else if (run.run_type == Run::RT_Iteration) {
            // Repetitions overwrite one another here; the median above then takes over.
            singles_[name] = run.GetAdjustedRealTime();
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

std::map<std::string, double> RecordingReporter::Times() const {
    std::map<std::string, double> times = singles_;
    // Assigning replaces the single time of the same name; a benchmark run once has no median and
    // keeps its single one.
    for (const auto& [name, time] : medians_) times[name] = time;
    return times;
}

int RunFigures(int argc, char** argv, const std::string& heading,
               const std::vector<Figure>& figures) {
    // Initialize takes the flags it knows out of argc and argv, so whatever remains is an argument
    // nobody understood.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::map<std::string, double> times = reporter.Times();
    // Every time is in the unit its benchmark reports in; the two of a figure share one.
    std::printf("\n%s\n", heading.c_str());
    // An error in any benchmark that ran sets the status, even one that no figure names.
    int status = reporter.Errors().empty() ? 0 : 1;
    for (const Figure& figure : figures) {
        const auto work = times.find(figure.work);
        const auto baseline = times.find(figure.baseline);
        // Testing for a baseline above zero also keeps the division below defined.
        if (work == times.end() || baseline == times.end() || baseline->second <= 0) {
            const bool failed = reporter.Errors().count(figure.work) > 0 ||
                                reporter.Errors().count(figure.baseline) > 0;
            if (failed) {
                std::printf("  %-34s not measured (a benchmark of it failed)   goal <= %.2f\n",
                            figure.label.c_str(), figure.goal);
            }
            continue;
        }
        // The verdict uses the unrounded ratio: 12.52 over 5 is 2.504, which prints as 2.50 and
        // still misses a goal of 2.50.
        const double ratio = work->second / baseline->second;
        std::printf("  %-34s %9.3f / %9.3f = %5.2f   goal <= %.2f   %s\n", figure.label.c_str(),
                    work->second, baseline->second, ratio, figure.goal,
                    ratio <= figure.goal ? "met" : "MISSED");
        PrintFigureLine(figure.label, RatioText(ratio, work->second, baseline->second),
                        NumberText("<= %.2f", figure.goal), VerdictOf(ratio <= figure.goal));
    }
    std::fflush(stdout);
    return status;
}

namespace {
QtMessageHandler previousHandler = nullptr;

// The offscreen platform says at every window that it cannot do what only a screen does; that
// says nothing about the figures and would bury them.
void QuietPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QStringLiteral("This plugin does not support")))
        return;
    if (previousHandler != nullptr) previousHandler(type, context, message);
}
}  // namespace

void UseOffscreenPlatform() {
    // A variable that is set but empty counts as not chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    previousHandler = qInstallMessageHandler(QuietPlatformNotes);
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------------------------
// Images and files

GreyRaster Touched(std::int32_t columns, std::int32_t lines) {
    std::optional<GreyRaster> raster = AllocGreyRaster(columns, lines);
    if (!raster) Fail("not enough memory for a benchmark image");
    // Writing to the cells makes the system back the pages with real memory now; allocation alone
    // may not.
    std::memset(raster->data(), 1, raster->cellCount());
    return std::move(*raster);
}

GreyRaster PhotoLike(std::int32_t columns, std::int32_t lines) {
    GreyRaster image = Touched(columns, lines);
    std::vector<int> across(static_cast<std::size_t>(columns));
    std::vector<int> down(static_cast<std::size_t>(lines));
    // A ramp from 0 to 89 plus steps of 0 to 40. With 1000 columns, c = 500 gives 45 + (9 % 6) * 8
    // = 69. The product is 64-bit so that no width can overflow it.
    for (std::int32_t c = 0; c < columns; ++c) {
        across[static_cast<std::size_t>(c)] =
            static_cast<int>(std::int64_t{c} * 90 / columns) + ((c / 53) % 6) * 8;
    }
    for (std::int32_t l = 0; l < lines; ++l) {
        down[static_cast<std::size_t>(l)] =
            static_cast<int>(std::int64_t{l} * 70 / lines) + ((l / 37) % 4) * 10;
    }
    // A fixed seed makes the same size give the same image in every run. It must not be zero,
    // since shifts and xors would then yield zero for ever.
    std::uint32_t noise = 2463534242U;
    for (std::int32_t l = 0; l < lines; ++l) {
        std::uint8_t* row = image.row(l).data();
        // Flat patches (sky, shadow): about one area in six has no texture.
        const bool flatBand = (l / 700) % 3 == 1;
        for (std::int32_t c = 0; c < columns; ++c) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const bool flat = flatBand && (c / 900) % 2 == 0;
            // The remainder is cast before 14 is taken off, as an unsigned subtraction would wrap;
            // the result is -14 to 14.
            const int texture = flat ? 0 : static_cast<int>(noise % 29) - 14;
            // The sum lies between 21 and 277, so only the upper clamp can act.
            const int value = 35 + across[static_cast<std::size_t>(c)] +
                              down[static_cast<std::size_t>(l)] + texture;
            row[c] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
        }
    }
    return image;
}

void WriteRawImage(const std::filesystem::path& raw, const GreyRaster& image) {
    {
        // The inner block closes the raw file before the descriptor is begun.
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.cellCount()));
        if (!out) Fail("cannot write " + raw.string());
    }
    std::filesystem::path descriptor = raw;
    descriptor.replace_extension(".txt");
    std::ofstream text(descriptor, std::ios::binary);
    // Lines come before columns: 3 lines of 4 columns give "3\r\n4\r\n". Binary mode keeps these
    // line ends the same on every platform.
    text << image.lines() << "\r\n" << image.columns() << "\r\n";
    if (!text) Fail("cannot write " + descriptor.string());
}

// std::exit does not unwind the stack, so destructors of the callers' local objects do not run.
void Fail(const std::string& message) {
    std::fprintf(stderr, "benchmark set-up failed: %s\n", message.c_str());
    std::exit(1);
}

}  // namespace vesk::bench
