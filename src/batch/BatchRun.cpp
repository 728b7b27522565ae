#include "batch/BatchRun.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/PathNames.h"
#include "core/common/TextBuilding.h"
#include "core/common/Texts.h"
#include "core/imaging/FileFormat.h"
#include "core/imaging/ImageFiles.h"
#include "core/imaging/MemoryBudget.h"
#include "core/imaging/Raster.h"
#include "core/statistics/ToneCounts.h"
#include "core/treatment/Stretching.h"
#include "core/treatment/Treatment.h"

namespace vesk::batch {

namespace {

using texts::SizeText;

namespace fs = std::filesystem;

// The reasons of the readers and writers name their file; the few that are about the image
// rather than the file (a colour bitmap, a size out of range) get the name put in front.
std::string NamingFile(std::string_view file, std::string reason) {
    if (reason.find(file) != std::string::npos) return reason;
    return FileProblem({}, file, reason);
}

template <typename Number>
void AppendField(std::string& text, std::string_view name, Number value) {
    if (!text.empty()) text.push_back(' ');
    text.append(name).push_back('=');
    AppendNumber(text, value);
}

// Either an image or, when it could not be had, the reason (naming the file). An image may come
// with a warning about its file.
struct Outcome {
    std::optional<GreyRaster> image;
    std::string problem;
    std::string warning;
    bool usageError = false;  // the problem is one of the command line, found in the input
};

Outcome Failed(std::string problem) { return {std::nullopt, std::move(problem), {}}; }

// The input, read as what its content is; the note of an image read becomes its warning.
Outcome LoadInput(const BatchOptions& options) {
    const fs::path input(options.input);
    const RecognisedFormat format = RecogniseFile(input);
    if (options.size && format.readable() && format.format != FileFormat::Raw) {
        Outcome usage = Failed("--size is for raw images; the " + format.name + " file " +
                               options.input + " records its own size");
        usage.usageError = true;
        return usage;
    }
    ImageReadRequest request;
    request.bytesPerPixel = kBatchBytesPerPixel;
    if (options.size) request.rawSize = RawSize{options.size->lines, options.size->columns};
    request.givenSizeSource = "the size given with --size";
    request.missingDescriptorAdvice = "give the size with --size LINESxCOLUMNS instead";
    LoadedImage loaded = LoadRecognisedImage(input, format, request);
    if (!loaded) return Failed(NamingFile(options.input, std::move(loaded.reason)));
    std::string warning;
    if (!loaded.note.empty()) warning = NamingFile(options.input, std::move(loaded.note));
    return {std::move(loaded.image), {}, std::move(warning)};
}

// The treatment holds the input and the result, and for each thread a line of sums and its
// counts; the input is released as soon as the result is made.
Outcome Treat(const BatchOptions& options, GreyRaster input, StretchReport& report) {
    const std::int32_t lines = input.lines();
    const std::int32_t columns = input.columns();
    const unsigned threads = options.threads != 0 ? options.threads : UsableProcessors();
    TreatedImage treated = TreatImage(input, {options.vicinity, options.stretch}, {threads, 0});
    { GreyRaster released = std::move(input); }
    switch (treated.outcome.failure) {
    case TreatmentFailure::None: break;
    case TreatmentFailure::NoMemoryForResult:
        return Failed(options.input + ": there is not enough memory for the result of an image of " +
                      SizeText(lines, columns));
    case TreatmentFailure::NoMemoryForSums:
    case TreatmentFailure::Unusable:
        return Failed(options.input + ": there is not enough memory for the sums of an image of " +
                      SizeText(lines, columns));
    }
    report = treated.outcome.report;
    return {std::move(treated.image), {}, {}};
}

std::string ReportLine(const StretchReport& report, SaturationMode saturationMode) {
    std::string line;
    AppendField(line, "smallest", report.smallest);
    AppendField(line, "largest", report.largest);
    if (IsSaturated(saturationMode)) {
        AppendField(line, "low_threshold", report.lowThreshold);
        AppendField(line, "high_threshold", report.highThreshold);
        AppendField(line, "low_cut", report.lowCut);
        AppendField(line, "high_cut", report.highCut);
        AppendField(line, "black", report.black);
        AppendField(line, "white", report.white);
    }
    line.push_back('\n');
    return line;
}

class Run {
public:
    Run(const BatchOptions& options, std::FILE* out, std::FILE* err)
        : options_(options), out_(out), err_(err) {}

    // One line on the error stream; gives the failure status.
    int Fail(std::string problem) {
        Tell(std::move(problem));
        return kExitFailure;
    }

    int operator()() {
        switch (options_.verb) {
        case Verb::Help: return Answer(HelpText());
        case Verb::Version: return Answer(VersionText());
        case Verb::Treat: return TreatCommand();
        case Verb::Histogram: return HistogramCommand();
        case Verb::Tones: return TonesCommand();
        case Verb::Convert: return ConvertCommand();
        }
        return Fail("unknown command");
    }

private:
    // One line "vesk-batch: TEXT" on the error stream, whatever the text holds.
    void Tell(std::string text) {
        for (char& c : text) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        std::string line = "vesk-batch: ";
        line.append(text).push_back('\n');
        std::fputs(line.c_str(), err_);
        std::fflush(err_);
    }

    // The input, its warning told before the work begins.
    Outcome Load() {
        Outcome input = LoadInput(options_);
        if (!input.warning.empty()) Tell(std::move(input.warning));
        return input;
    }

    // An input that gave no image: a usage error found once the input was looked at is told with
    // the synopsis, as one found in the words of the command line is.
    int Refuse(Outcome input) {
        if (!input.usageError) return Fail(std::move(input.problem));
        std::string text = "vesk-batch: ";
        text.append(input.problem).push_back('\n');
        text.append(UsageText());
        std::fputs(text.c_str(), err_);
        std::fflush(err_);
        return kExitUsage;
    }

    int Answer(const std::string& text) {
        const bool written = std::fwrite(text.data(), 1, text.size(), out_) == text.size();
        if (std::fflush(out_) != 0 || !written || std::ferror(out_) != 0) {
            return Fail("cannot write to the standard output");
        }
        return kExitSuccess;
    }

    int Written(const WriteOutcome& outcome) {
        if (!outcome) return Fail(NamingFile(options_.output, outcome.reason));
        return kExitSuccess;
    }

    int TreatCommand() {
        Outcome input = Load();
        if (!input.image) return Refuse(std::move(input));
        StretchReport report;
        Outcome result = Treat(options_, std::move(*input.image), report);
        input.image.reset();
        if (!result.image) return Fail(std::move(result.problem));
        if (const int status = Written(WriteImageFile(options_.output, *result.image)); status != kExitSuccess) {
            return status;
        }
        if (options_.report) return Answer(ReportLine(report, options_.stretch.saturationMode));
        return kExitSuccess;
    }

    int HistogramCommand() {
        Outcome input = Load();
        if (!input.image) return Refuse(std::move(input));
        const ToneCountTable counts =
            CountTones(&*input.image, input.image->lines(), input.image->columns());
        input.image.reset();
        return Written(WriteHistogramFile(fs::path(options_.output), counts));
    }

    int TonesCommand() {
        Outcome input = Load();
        if (!input.image) return Refuse(std::move(input));
        const ToneCountTable counts =
            CountTones(&*input.image, input.image->lines(), input.image->columns());
        input.image.reset();
        std::string line;
        AppendNumber(line, DistinctTones(counts));
        line.push_back('\n');
        return Answer(line);
    }

    int ConvertCommand() {
        Outcome input = Load();
        if (!input.image) return Refuse(std::move(input));
        return Written(WriteImageFile(options_.output, *input.image));
    }

    const BatchOptions& options_;
    std::FILE* out_;
    std::FILE* err_;
};

}  // namespace

int RunBatch(const BatchOptions& options, std::FILE* out, std::FILE* err) {
    Run run(options, out, err);
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return run.Fail(options.input + ": there is not enough memory");
    } catch (const std::exception& error) {
        return run.Fail(options.input + ": " + error.what());
    }
}

}  // namespace vesk::batch
