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
#include "core/imaging/Bmp.h"
#include "core/imaging/ImageLoading.h"
#include "core/imaging/MemoryBudget.h"
#include "core/imaging/RawImage.h"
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
};

Outcome Failed(std::string problem) { return {std::nullopt, std::move(problem), {}}; }

// "1 byte", "12 bytes".
std::string Counted(std::uint64_t count, std::string_view unit) {
    std::string text = NumberText(count);
    text.append(" ").append(unit);
    if (count != 1) text.push_back('s');
    return text;
}

// A raw file holds no size of its own, so one whose length is not lines x columns bytes is
// read as the program reads it, from its first byte, to the size given: a 16-bit file, a
// descriptor of another image or a truncated file still gives an image. The warning says so,
// with both numbers; empty when the length matches or cannot be known.
std::string SizeMismatchWarning(const std::string& input, std::int64_t fileBytes,
                                GivenSize size, std::string_view sizeSource) {
    const std::int64_t wanted = std::int64_t{size.lines} * size.columns;
    if (fileBytes < 0 || fileBytes == wanted) return {};
    std::string text = input + " holds " + Counted(static_cast<std::uint64_t>(fileBytes), "byte") +
                       ", but " + SizeText(size.lines, size.columns) + " (" +
                       std::string(sizeSource) + ") make " +
                       Counted(static_cast<std::uint64_t>(wanted), "byte");
    if (fileBytes > wanted) {
        const auto extra = static_cast<std::uint64_t>(fileBytes - wanted);
        text += extra == 1 ? std::string("; the byte beyond them is left out")
                           : "; the " + NumberText(extra) + " bytes beyond them are left out";
    } else {
        const auto missing = static_cast<std::uint64_t>(wanted - fileBytes);
        text += missing == 1 ? std::string("; the missing pixel is read as 0")
                             : "; the " + NumberText(missing) + " missing pixels are read as 0";
    }
    return text;
}

Outcome LoadInput(const BatchOptions& options) {
    const fs::path input(options.input);
    if (EndsWithIgnoringCase(options.input, ".bmp")) {
        LoadedImage loaded = LoadBitmapImage(input, kBatchBytesPerPixel);
        if (!loaded) return Failed(NamingFile(options.input, std::move(loaded.reason)));
        return {std::move(loaded.image), {}, {}};
    }

    GivenSize size;
    std::string sizeSource;
    if (options.size) {
        size = *options.size;
        sizeSource = "the size given with --size";
    } else {
        const std::string descriptor = DescriptorNameForOpen(options.input);
        DescriptorResult read = ReadDescriptor(descriptor);
        if (read.status == DescriptorStatus::Missing) {
            return Failed(NamingFile(descriptor, std::move(read.reason)) +
                          " (the descriptor of " + options.input +
                          "; give the size with --size LINESxCOLUMNS instead)");
        }
        if (read.status != DescriptorStatus::Read) {
            return Failed(NamingFile(descriptor, std::move(read.reason)));
        }
        if (std::string problem = CheckImageSize(read.lines, read.columns, kBatchBytesPerPixel);
            !problem.empty()) {
            return Failed("the descriptor " + descriptor + " of " + options.input +
                          " gives a size that cannot be used: " + problem);
        }
        size = {read.lines, read.columns};
        sizeSource = "the size in " + descriptor;
    }
    LoadedImage loaded = LoadRawImage(input, size.lines, size.columns, kBatchBytesPerPixel);
    if (!loaded) return Failed(NamingFile(options.input, std::move(loaded.reason)));
    return {std::move(loaded.image), {},
            SizeMismatchWarning(options.input, FileSizeOf(input), size, sizeSource)};
}

// Writes `image` as OUTPUT: a bitmap for a ".bmp" name, otherwise a raw file with its descriptor.
WriteOutcome WriteOutput(const std::string& output, const GreyRaster& image) {
    if (EndsWithIgnoringCase(output, ".bmp")) {
        return WriteBmp(fs::path(output), &image, image.columns(), image.lines());
    }
    return WriteRawWithDescriptor(fs::path(output), fs::path(ReplaceExtension(output, ".txt")),
                                  &image, image.lines(), image.columns());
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
        if (!input.image) return Fail(std::move(input.problem));
        StretchReport report;
        Outcome result = Treat(options_, std::move(*input.image), report);
        input.image.reset();
        if (!result.image) return Fail(std::move(result.problem));
        if (const int status = Written(WriteOutput(options_.output, *result.image)); status != kExitSuccess) {
            return status;
        }
        if (options_.report) return Answer(ReportLine(report, options_.stretch.saturationMode));
        return kExitSuccess;
    }

    int HistogramCommand() {
        Outcome input = Load();
        if (!input.image) return Fail(std::move(input.problem));
        const ToneCountTable counts =
            CountTones(&*input.image, input.image->lines(), input.image->columns());
        input.image.reset();
        return Written(WriteHistogramFile(fs::path(options_.output), counts));
    }

    int TonesCommand() {
        Outcome input = Load();
        if (!input.image) return Fail(std::move(input.problem));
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
        if (!input.image) return Fail(std::move(input.problem));
        return Written(WriteOutput(options_.output, *input.image));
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
