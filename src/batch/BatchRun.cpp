#include "batch/BatchRun.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <unistd.h>

#include "batch/BatchJobs.h"
#include "batch/BatchPlan.h"
#include "batch/InputList.h"
#include "batch/ReportText.h"
#include "batch/StreamInput.h"
#include "core/common/PathNames.h"
#include "core/common/TextBuilding.h"
#include "core/common/Texts.h"
#include "core/files/MemoryBudget.h"
#include "core/files/SafeFile.h"
#include "core/formats/FileFormat.h"
#include "core/formats/FormatTable.h"
#include "core/formats/ImageFiles.h"
#include "core/formats/LineBands.h"
#include "core/formats/LineFiles.h"
#include "core/formats/OutputRoom.h"
#include "core/formats/PngFile.h"
#include "core/formats/RawImage.h"
#include "core/images/Raster.h"
#include "core/statistics/DeepToneCounts.h"
#include "core/statistics/ToneCounts.h"
#include "core/treatment/StreamedTreatment.h"
#include "core/treatment/Stretching.h"
#include "core/treatment/Treatment.h"

namespace vesk::batch {

namespace {

using texts::SizeText;

namespace fs = std::filesystem;

// Either an image (of 8 bits, or of 16 with what its samples are) or, when it could not be had,
// the reason (naming the file). An image may come with a warning about its file.
struct Outcome {
    std::optional<GreyRaster> image;
    std::string problem;
    std::string warning;
    bool usageError = false;  // the problem is one of the command line, found in the input
    std::optional<DeepRaster> deepImage;
    DeepSamples deepSamples;
    [[nodiscard]] bool any() const { return image.has_value() || deepImage.has_value(); }
};

Outcome Failed(std::string problem) {
    Outcome failed;
    failed.problem = std::move(problem);
    return failed;
}

// The input, read as what its content is; the note of an image read becomes its warning.
Outcome LoadInput(const BatchOptions& options) {
    const fs::path input(options.input);
    const RecognisedFormat format = RecogniseFile(input);
    if (format.readable() && format.format != FileFormat::Raw) {
        if (std::string problem = RawOptionProblem(options, format.name, options.input);
            !problem.empty()) {
            Outcome usage = Failed(std::move(problem));
            usage.usageError = true;
            return usage;
        }
    }
    ImageReadRequest request = ReadRequestOf(options);
    request.bytesPerPixel = kBatchBytesPerPixel;
    request.missingDescriptorAdvice = "give the size with --size LINESxCOLUMNS instead";
    LoadedImage loaded = LoadRecognisedImage(input, format, request);
    if (loaded.rgbRefusal) return Failed(FileProblem("cannot read", input, kColourBitmapReason));
    if (!loaded) return Failed(NamingFile(options.input, std::move(loaded.reason)));
    Outcome read;
    if (!loaded.note.empty()) read.warning = NamingFile(options.input, std::move(loaded.note));
    read.image = std::move(loaded.image);
    read.deepImage = std::move(loaded.deepImage);
    read.deepSamples = loaded.deepSamples;
    return read;
}

// The threads of one file's treatment: as many as --threads asks for, or else those the image's
// size is worth on the file's share of the processors.
TreatmentThreads ThreadsOfFile(const BatchOptions& options, unsigned processors,
                               std::int32_t columns, std::int32_t lines) {
    if (options.threads != 0) return {options.threads, 0};
    return ThreadsForImage(columns, lines, processors);
}

// The treatment holds the input and the result, and for each thread a line of sums and its
// counts; the input is released as soon as the result is made. A 16-bit input gives an 8-bit
// result as an 8-bit one does.
template <typename Input>
Outcome Treat(const BatchOptions& options, unsigned processors, Input input,
              StretchReport& report) {
    const std::int32_t lines = input.lines();
    const std::int32_t columns = input.columns();
    TreatedImage treated = TreatImage(input, {options.vicinity, options.stretch},
                                      ThreadsOfFile(options, processors, columns, lines));
    { Input released = std::move(input); }
    switch (treated.outcome.failure) {
    case TreatmentFailure::None:
        break;
    case TreatmentFailure::NoMemoryForResult:
        return Failed(options.input +
                      ": there is not enough memory for the result of an image of " +
                      SizeText(lines, columns));
    case TreatmentFailure::NoMemoryForSums:
    case TreatmentFailure::Unusable:
    case TreatmentFailure::LinesUnavailable:
        return Failed(options.input + ": there is not enough memory for the sums of an image of " +
                      SizeText(lines, columns));
    }
    report = treated.outcome.report;
    Outcome result;
    result.image = std::move(treated.image);
    return result;
}

// The pixels alone, top line first, as a raw file holds them.
WriteOutcome WriteRawPixels(const fs::path& output, const GreyRaster& image) {
    return WriteFileSafely(output, [&image](std::FILE* file) {
        const auto columns = static_cast<std::size_t>(image.columns());
        for (std::int32_t line = 0; line < image.lines(); ++line) {
            if (!WriteAll(file, image.row(line).data(), columns)) return false;
        }
        return true;
    });
}

// Writes `image` as the job's output: in the format the plan chose, or, where none was chosen,
// the one the output's name says. A raw image written to a stream is its pixels alone: there is
// no name beside a pipe for a descriptor.
WriteOutcome WriteJobOutput(const Job& job, const GreyRaster& image) {
    if (!job.outputFormat) return WriteImageFile(job.output, image);
    if (*job.outputFormat != FileFormat::Raw) {
        return WriteImageAs(*job.outputFormat, fs::path(job.output), &image, image.columns(),
                            image.lines());
    }
    if (job.streamOutput) return WriteRawPixels(fs::path(job.output), image);
    return WriteRawWithDescriptor(fs::path(job.output),
                                  fs::path(ReplaceExtension(job.output, ".txt")), &image,
                                  image.lines(), image.columns());
}

// The format the job's output is written in: the plan's, else the one its name says; none for a
// name that says no format.
std::optional<FileFormat> JobOutputFormat(const Job& job) {
    return job.outputFormat ? job.outputFormat : OutputFormatOf(job.output);
}

// Writes a 16-bit `image` as the job's output, keeping its 16 bits; a format that holds 8 bits is
// refused with the reason WriteDeepImageAs gives.
WriteOutcome WriteDeepJobOutput(const Job& job, const DeepRaster& image) {
    if (!job.outputFormat) return WriteDeepImageFile(job.output, image);
    return WriteDeepImageAs(*job.outputFormat, fs::path(job.output), image);
}

// Whether a 16-bit image may be written in the job's output format: false for the bitmap and the
// raw image, which hold 8 bits.
bool KeepsDeepImages(const Job& job) {
    const std::optional<FileFormat> format = JobOutputFormat(job);
    const FormatUnit* unit = format ? UnitOf(*format) : nullptr;
    return unit != nullptr && unit->writeDeep != nullptr;
}

// One file's work: reads the job's input, does the command's work, writes its output or its
// answer. `severalInputs` adds the file's name to each answer. `processors` is the file's share of
// them, which its treatment uses as far as the image's size is worth it, unless --threads says.
class Run {
public:
    // `processors` is the file's share of them; `progress` is told how far a treatment read band
    // by band is.
    Run(const BatchOptions& options, const Job& job, bool severalInputs, unsigned processors,
        std::FILE* out, std::FILE* err, BandProgress progress = {})
        : options_(options),
          job_(job),
          severalInputs_(severalInputs),
          processors_(processors),
          out_(out),
          err_(err),
          progress_(std::move(progress)) {}

    // One line on the error stream; gives the failure status.
    int fail(std::string problem) {
        tell(std::move(problem));
        return kExitFailure;
    }

    int operator()() {
        switch (options_.verb) {
        case Verb::Help:
            return answer(HelpText());
        case Verb::Version:
            return answer(VersionText());
        case Verb::Treat:
            return treatCommand();
        case Verb::Histogram:
            return histogramCommand();
        case Verb::Tones:
            return tonesCommand();
        case Verb::Convert:
            return convertCommand();
        case Verb::Report:
            return reportCommand();
        }
        return fail("unknown command");
    }

private:
    // One line "vesk-batch: TEXT" on the error stream, whatever the text holds.
    void tell(std::string text) {
        for (char& c : text) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        std::string line = "vesk-batch: ";
        line.append(text).push_back('\n');
        std::fputs(line.c_str(), err_);
        std::fflush(err_);
    }

    // The input, its warning told before the work begins.
    Outcome load() {
        Outcome input = LoadInput(options_);
        if (!input.warning.empty()) tell(std::move(input.warning));
        return input;
    }

    // An input that gave no image: a usage error found once the input was looked at is told as
    // one found in the words of the command line is.
    int refuse(Outcome input) {
        if (!input.usageError) return fail(std::move(input.problem));
        const std::string text = UsageErrorText(input.problem);
        std::fputs(text.c_str(), err_);
        std::fflush(err_);
        return kExitUsage;
    }

    int answer(const std::string& text) {
        const bool written = std::fwrite(text.data(), 1, text.size(), out_) == text.size();
        if (std::fflush(out_) != 0 || !written || std::ferror(out_) != 0) {
            return fail("cannot write to the standard output");
        }
        return kExitSuccess;
    }

    int written(const WriteOutcome& outcome) {
        if (!outcome) return fail(NamingFile(options_.output, outcome.reason));
        return kExitSuccess;
    }

    // Whether each answer names its file: always among several inputs, and with --names.
    [[nodiscard]] bool named() const { return severalInputs_ || options_.names; }

    // The report of one file of lines x columns, as a line of fields or a JSON object; for a
    // 16-bit image, with what its samples are.
    int answerReport(const StretchReport& report, std::int64_t lines, std::int64_t columns,
                     const std::optional<DeepSamples>& samples = std::nullopt) {
        const std::vector<ReportField> fields =
            ReportFields(report, options_.stretch.saturationMode, {lines, columns}, samples);
        if (options_.json) return answer(ReportJsonLine(fields, job_.shownInput));
        return answer(ReportTextLine(fields, named() ? job_.shownInput : std::string()));
    }

    [[nodiscard]] TreatmentSettings settings() const {
        return {options_.vicinity, options_.stretch};
    }
    [[nodiscard]] TreatmentThreads threads(std::int32_t columns, std::int32_t lines) const {
        return ThreadsOfFile(options_, processors_, columns, lines);
    }
    template <typename Source>
    [[nodiscard]] TreatmentThreads threads(const Source& source) const {
        return threads(source.columns(), source.lines());
    }

    // The job's input as lines read a band at a time, where its format allows it (OpenInputLines):
    // of 8 bits, or of 16 (deepSource).
    [[nodiscard]] LineSourceResult openLines() const {
        return OpenInputLines(options_, options_.input);
    }

    // The refusal of a streamed run of `work` whose buffers do not fit in the memory, told; none
    // when they fit.
    [[nodiscard]] std::optional<int> refusedForMemory(const LineSource& source, StreamedWork work) {
        return refusedForMemory(
            source.lines(), source.columns(),
            StreamedWorkingSet(work, source.columns(), source.lines(), settings(), threads(source),
                               source.readsRectangles()) +
                source.ownBytes(work == StreamedWork::Treat));
    }
    // The same for 16-bit lines, whose buffers hold two bytes a pixel.
    [[nodiscard]] std::optional<int> refusedForMemory(const DeepLineSource& source,
                                                      StreamedWork work) {
        return refusedForMemory(
            source.lines(), source.columns(),
            DeepStreamedWorkingSet(work, source.columns(), source.lines(), settings(),
                                   threads(source), source.readsRectangles()) +
                source.ownBytes(work == StreamedWork::Treat));
    }
    // The same for the treatment into `output`, with what the output's writer holds beside the
    // bands (StreamedTreatBytes).
    template <typename Source>
    [[nodiscard]] std::optional<int> refusedForTreatmentMemory(const Source& source,
                                                               FileFormat output) {
        constexpr bool kDeep = std::is_same_v<Source, DeepLineSource>;
        return refusedForMemory(
            source.lines(), source.columns(),
            StreamedTreatBytes(options_, output, kDeep, source.columns(), source.lines(),
                               threads(source), source.readsRectangles() && TakesTiles(output)));
    }
    [[nodiscard]] std::optional<int> refusedForMemory(std::int32_t lines, std::int32_t columns,
                                                      std::uint64_t needed) {
        std::string problem = CheckWorkingSetFits(lines, columns, needed, MemoryTheProcessMayUse());
        if (problem.empty()) return std::nullopt;
        return fail(NamingFile(options_.input, std::move(problem)));
    }

    // What the user may be told about a source opened (a raw file of another length), told once.
    void tellNote(LineSourceResult& opened) {
        if (!opened.note.empty()) tell(NamingFile(options_.input, std::exchange(opened.note, {})));
    }

    // Why a streamed run of the treatment or its report stopped.
    template <typename Source>
    [[nodiscard]] std::string streamedFailure(const StreamedOutcome& run,
                                              const Source& source) const {
        if (run.outcome.failure == TreatmentFailure::LinesUnavailable) return run.reason;
        return options_.input + ": there is not enough memory for the sums of an image of " +
               SizeText(source.lines(), source.columns());
    }

    // The format the job's output is written in line by line, where the output allows it
    // (StreamedOutputFormat); none otherwise: the image is then held.
    [[nodiscard]] std::optional<FileFormat> streamedOutputFormat() const {
        return StreamedOutputFormat(job_, options_.input);
    }

    [[nodiscard]] fs::path outputDescriptor() const {
        return fs::path(ReplaceExtension(job_.output, ".txt"));
    }

    // Writes the job's output line by line from what `fill` gives, lines of the size of
    // `source`'s: the status, the failure told.
    template <typename Source>
    int writeLines(FileFormat format, const Source& source, const LineFiller& fill) {
        const WriteOutcome outcome =
            WriteLinesSafely(fs::path(job_.output), outputDescriptor(), format, source.columns(),
                             source.lines(), fill);
        if (!outcome) {
            // A read that failed names the input; everything else is about the output.
            const bool aboutInput = outcome.reason.find(options_.input) != std::string::npos;
            return fail(aboutInput ? outcome.reason : NamingFile(options_.output, outcome.reason));
        }
        return kExitSuccess;
    }

    // The treatment band by band, file to file, where both files allow it: its memory does not
    // grow with the image, and a raw image far larger than the memory is treated. None when a
    // file must be held whole (run-length or colour bitmaps, a PNG input or a PNG output of level
    // 9, plain PGM; an output that is not a regular file or is the input itself) or is refused:
    // the caller then holds the image, or gives the reason, as before.
    std::optional<int> treatStreamed() {
        const std::optional<FileFormat> format = streamedOutputFormat();
        if (!format) return std::nullopt;
        LineSourceResult opened = openLines();
        if (!opened) return std::nullopt;
        if (opened.deepSource) return treatDeepStreamed(*format, opened);
        LineSource& source = *opened.source;
        if (const std::optional<int> refused = refusedForTreatmentMemory(source, *format)) {
            return refused;
        }
        StretchReport report;
        const int status = writeLines(*format, source, [&](LineSink& sink) -> std::string {
            // Once the output is known to take the image, as the image held whole warns once it
            // is read.
            tellNote(opened);
            const StreamedOutcome treated =
                TreatStreamed(source, sink, settings(), threads(source), progress_);
            if (!treated) return streamedFailure(treated, source);
            report = treated.outcome.report;
            return {};
        });
        if (status != kExitSuccess) return status;
        if (options_.report) return answerReport(report, source.lines(), source.columns());
        return kExitSuccess;
    }

    // The same for 16-bit lines: an 8-bit result, and the report with what the samples are.
    int treatDeepStreamed(FileFormat format, LineSourceResult& opened) {
        DeepLineSource& source = *opened.deepSource;
        if (const std::optional<int> refused = refusedForTreatmentMemory(source, format)) {
            return *refused;
        }
        StretchReport report;
        const int status = writeLines(format, source, [&](LineSink& sink) -> std::string {
            tellNote(opened);
            const StreamedOutcome treated =
                TreatStreamed(source, sink, settings(), threads(source), progress_);
            if (!treated) return streamedFailure(treated, source);
            report = treated.outcome.report;
            return {};
        });
        if (status != kExitSuccess) return status;
        if (options_.report) {
            return answerReport(report, source.lines(), source.columns(), opened.deepSamples);
        }
        return kExitSuccess;
    }

    // The report from the treatment's first pass over the file read band by band, where it
    // allows it: nothing is written, and the memory is a few bands.
    std::optional<int> reportStreamed() {
        LineSourceResult opened = openLines();
        if (!opened) return std::nullopt;
        if (opened.deepSource) {
            DeepLineSource& source = *opened.deepSource;
            if (const std::optional<int> refused = refusedForMemory(source, StreamedWork::Report)) {
                return refused;
            }
            tellNote(opened);
            const StreamedOutcome counted =
                ReportStreamed(source, settings(), threads(source), progress_);
            if (!counted) return fail(streamedFailure(counted, source));
            return answerReport(counted.outcome.report, source.lines(), source.columns(),
                                opened.deepSamples);
        }
        LineSource& source = *opened.source;
        if (const std::optional<int> refused = refusedForMemory(source, StreamedWork::Report)) {
            return refused;
        }
        tellNote(opened);
        const StreamedOutcome counted =
            ReportStreamed(source, settings(), threads(source), progress_);
        if (!counted) return fail(streamedFailure(counted, source));
        return answerReport(counted.outcome.report, source.lines(), source.columns());
    }

    // The tones counted in one read of the file band by band, where it allows it: kExitSuccess
    // with `counts` (256, or 65536 for a 16-bit image), or the status of the failure, told; none
    // when the image must be held.
    std::optional<int> countStreamed(std::vector<std::int64_t>& counts) {
        LineSourceResult opened = openLines();
        if (!opened) return std::nullopt;
        // The same steps for 8-bit and 16-bit lines: the memory, the note, one counting read.
        const auto countFrom = [&](auto& source, const auto& countLines) -> std::optional<int> {
            if (const std::optional<int> refused = refusedForMemory(source, StreamedWork::Read)) {
                return refused;
            }
            tellNote(opened);
            auto counted = countLines(source);
            if (!counted) return fail(NamingFile(options_.input, std::move(counted.problem)));
            counts.assign(counted.counts.begin(), counted.counts.end());
            return kExitSuccess;
        };
        if (opened.deepSource) {
            return countFrom(*opened.deepSource,
                             [](DeepLineSource& source) { return CountDeepToneLines(source); });
        }
        return countFrom(*opened.source, [](LineSource& source) { return CountToneLines(source); });
    }

    // A copy into another format band by band, where both files allow it. The formats written
    // so hold 8 bits: a 16-bit image read band by band is refused for those that cannot keep its
    // 16 bits before it is read, and held whole for the others. Only into a file laid out: a
    // stream (PNG) is compressed on the threads that give its lines, and a copy gives them from
    // one, where the image held whole is compressed on every processor.
    std::optional<int> convertStreamed() {
        const std::optional<FileFormat> format = streamedOutputFormat();
        if (!format || LineWritingOf(*format) != LineWriting::AtTheirPlaces) return std::nullopt;
        LineSourceResult opened = openLines();
        if (!opened) return std::nullopt;
        if (opened.deepSource) {
            if (KeepsDeepImages(job_)) return std::nullopt;
            // The writer refuses such a format before it looks at any pixel: its reason is said
            // once, where it is written.
            return written(WriteDeepJobOutput(job_, DeepRaster()));
        }
        LineSource& source = *opened.source;
        if (const std::optional<int> refused = refusedForMemory(source, StreamedWork::Read)) {
            return refused;
        }
        return writeLines(*format, source, [&](LineSink& sink) {
            tellNote(opened);
            return CopyLines(source, sink);
        });
    }

    // Loads the job's input and treats it into `result`, the input released before the answer:
    // kExitSuccess with the treated image in `result`, or the status of the failure, told.
    int loadTreated(Outcome& result, StretchReport& report) {
        Outcome input = load();
        if (!input.any()) return refuse(std::move(input));
        if (input.deepImage) {
            result = Treat(options_, processors_, std::move(*input.deepImage), report);
            result.deepSamples = input.deepSamples;
            deepSamples_ = input.deepSamples;
        } else {
            result = Treat(options_, processors_, std::move(*input.image), report);
        }
        input.image.reset();
        input.deepImage.reset();
        if (!result.image) return fail(std::move(result.problem));
        return kExitSuccess;
    }

    int treatCommand() {
        if (const std::optional<int> streamed = treatStreamed()) return *streamed;
        Outcome result;
        StretchReport report;
        if (const int status = loadTreated(result, report); status != kExitSuccess) return status;
        if (const int status = written(WriteJobOutput(job_, *result.image));
            status != kExitSuccess) {
            return status;
        }
        if (options_.report) {
            return answerReport(report, result.image->lines(), result.image->columns(),
                                deepSamples_);
        }
        return kExitSuccess;
    }

    // The report from the first pass alone: read band by band where the file allows it, else
    // over the image held whole, without a result raster.
    int reportCommand() {
        if (const std::optional<int> streamed = reportStreamed()) return *streamed;
        Outcome input = load();
        if (!input.any()) return refuse(std::move(input));
        if (input.deepImage) {
            const DeepRaster& image = *input.deepImage;
            const TreatmentOutcome counted =
                ReportImage(image, settings(), threads(image.columns(), image.lines()));
            if (!counted) {
                return fail(options_.input +
                            ": there is not enough memory for the sums of an image of " +
                            SizeText(image.lines(), image.columns()));
            }
            return answerReport(counted.report, image.lines(), image.columns(), input.deepSamples);
        }
        const TreatmentOutcome counted = ReportImage(
            *input.image, settings(), threads(input.image->columns(), input.image->lines()));
        if (!counted) {
            return fail(options_.input +
                        ": there is not enough memory for the sums of an image of " +
                        SizeText(input.image->lines(), input.image->columns()));
        }
        return answerReport(counted.report, input.image->lines(), input.image->columns());
    }

    // Loads the job's input and counts its tones into `counts`, the input released before the
    // answer: kExitSuccess, or the status of the refusal, told.
    int loadCounted(std::vector<std::int64_t>& counts) {
        if (const std::optional<int> streamed = countStreamed(counts)) return *streamed;
        Outcome input = load();
        if (!input.any()) return refuse(std::move(input));
        if (input.deepImage) {
            counts = CountDeepTones(*input.deepImage);
            input.deepImage.reset();
            return kExitSuccess;
        }
        const ToneCountTable eight =
            CountTones(&*input.image, input.image->lines(), input.image->columns());
        counts.assign(eight.begin(), eight.end());
        input.image.reset();
        return kExitSuccess;
    }

    int histogramCommand() {
        std::vector<std::int64_t> counts;
        if (const int status = loadCounted(counts); status != kExitSuccess) return status;
        if (!options_.json) return written(WriteHistogramFile(fs::path(options_.output), counts));
        std::string text(1, '{');
        text.append(JsonFileKeys(job_.shownInput)).append(",\"counts\":[");
        for (std::size_t tone = 0; tone < counts.size(); ++tone) {
            if (tone > 0) text.push_back(',');
            AppendNumber(text, counts[tone]);
        }
        text.append("]}\n");
        return written(WriteFileSafely(fs::path(options_.output), [&text](std::FILE* file) {
            return WriteAll(file, text.data(), text.size());
        }));
    }

    int tonesCommand() {
        std::vector<std::int64_t> counts;
        if (const int status = loadCounted(counts); status != kExitSuccess) return status;
        const auto distinct = static_cast<std::uint64_t>(std::count_if(
            counts.begin(), counts.end(), [](std::int64_t count) { return count > 0; }));
        std::string line;
        if (options_.json) {
            line.push_back('{');
            line.append(JsonFileKeys(job_.shownInput)).append(",\"tones\":");
            AppendNumber(line, distinct);
            line.append("}\n");
            return answer(line);
        }
        AppendNumber(line, distinct);
        if (named()) line.append("\t").append(ShellWord(job_.shownInput));
        line.push_back('\n');
        return answer(line);
    }

    int convertCommand() {
        if (const std::optional<int> streamed = convertStreamed()) return *streamed;
        Outcome input = load();
        if (!input.any()) return refuse(std::move(input));
        if (input.deepImage) return written(WriteDeepJobOutput(job_, *input.deepImage));
        return written(WriteJobOutput(job_, *input.image));
    }

    const BatchOptions& options_;
    const Job& job_;
    bool severalInputs_;
    unsigned processors_;
    std::FILE* out_;
    std::FILE* err_;
    BandProgress progress_;
    // What the samples of a 16-bit input treated whole are, for its report.
    std::optional<DeepSamples> deepSamples_;
};

// A stream that collects what a job writes, so that the answers of jobs running together are
// told whole and in the order of the inputs.
class MemoryStream {
public:
    MemoryStream() : file_(::open_memstream(&data_, &size_)) {
        if (file_ == nullptr) throw std::bad_alloc();
    }
    ~MemoryStream() {
        if (file_ != nullptr) std::fclose(file_);
        std::free(data_);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    [[nodiscard]] std::FILE* file() const { return file_; }
    [[nodiscard]] std::string take() {
        std::fflush(file_);
        return data_ == nullptr ? std::string() : std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// Every occurrence of `from` in `text` replaced by `to`.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty() || from == to) return;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A usage error found once the files were looked at, told as one of the command line's words.
int UsageProblem(const std::string& problem, std::FILE* err) {
    const std::string text = UsageErrorText(problem);
    std::fputs(text.c_str(), err);
    std::fflush(err);
    return kExitUsage;
}

int FileProblemStatus(const std::string& problem, std::FILE* err) {
    const std::string text = "vesk-batch: " + problem + "\n";
    std::fputs(text.c_str(), err);
    std::fflush(err);
    return kExitFailure;
}

// A working set, and a count of pixels, from which one image's treatment takes long enough to be
// worth a progress line.
constexpr std::uint64_t kLargeWorkingSet = std::uint64_t{256} << 20;
constexpr std::uint64_t kLargeImagePixels = std::uint64_t{128} << 20;

// How the processors are shared: files at once, and the processors of each file's treatment,
// which uses them as far as its image's size is worth it (ThreadsForImage) unless --threads gives
// its threads. Together they never ask for more processors than the process may use.
struct Sharing {
    unsigned jobs = 1;
    unsigned threads = 1;
};

Sharing ShareProcessors(const BatchOptions& options, std::size_t files) {
    const unsigned processors = std::max(1U, UsableProcessors());
    const unsigned asked = options.jobs != 0 ? options.jobs : processors;
    const unsigned threadsAsked = std::max(1U, options.threads);
    const unsigned fit = std::max(1U, processors / threadsAsked);
    Sharing sharing;
    sharing.jobs =
        static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>({asked, fit, files})));
    sharing.threads =
        options.threads != 0 ? options.threads : std::max(1U, processors / sharing.jobs);
    return sharing;
}

std::string_view DoneWord(Verb verb) {
    switch (verb) {
    case Verb::Tones:
        return "read";
    case Verb::Report:
        return "reported";
    default:
        return "written";
    }
}

// Runs the parsed command over every input.
class Batch {
public:
    Batch(const BatchOptions& options, std::FILE* out, std::FILE* err)
        : options_(options), out_(out), err_(err) {}

    int operator()() {
        if (options_.verb == Verb::Help) return answer(HelpText());
        if (options_.verb == Verb::Version) return answer(VersionText());
        if (const int status = copyStreams(); status != kExitSuccess) return status;
        // A PNG output is compressed on the file's share of the processors too; its level, which
        // decides whether it is written band by band, is known to the plan.
        SetPngWriting({options_.pngLevel.value_or(kPngDefaultLevel),
                       ShareProcessors(options_, options_.inputs.size()).threads});
        const Plan plan = MakePlan(options_, copyPaths_);
        if (!plan) {
            return plan.status == kExitUsage ? UsageProblem(plan.problem, err_)
                                             : FileProblemStatus(plan.problem, err_);
        }
        return runPlan(plan);
    }

private:
    int answer(const std::string& text) {
        const bool written = std::fwrite(text.data(), 1, text.size(), out_) == text.size();
        if (std::fflush(out_) != 0 || !written || std::ferror(out_) != 0) {
            return FileProblemStatus("cannot write to the standard output", err_);
        }
        return kExitSuccess;
    }

    // Inputs read from the front only (the standard input, pipes) are copied first.
    int copyStreams() {
        for (const std::string& input : options_.inputs) {
            if (!IsStreamInput(input)) continue;
            StreamCopy copy;
            const unsigned sampleBytes = options_.depth.value_or(8) / 8;
            if (std::string problem = copy.make(input, options_.size, sampleBytes);
                !problem.empty()) {
                return FileProblemStatus(problem, err_);
            }
            if (!copy.note().empty()) {
                const std::string line = "vesk-batch: " + copy.note() + "\n";
                std::fputs(line.c_str(), err_);
                std::fflush(err_);
            }
            if (input == "-" && copy.raw() && !options_.size) {
                return UsageProblem(
                    "the standard input holds no format VESK recognises by its content (BMP, "
                    "PGM, PNG, TIFF); a raw image there needs --size LINESxCOLUMNS",
                    err_);
            }
            if (!copy.refusal().empty()) refusals_.emplace(input, copy.refusal());
            copyPaths_.emplace(input, copy.path());
            copies_.push_back(std::move(copy));
        }
        return kExitSuccess;
    }

    int runPlan(const Plan& plan) {
        const std::size_t count = plan.jobs.size();
        const bool several = count > 1;
        const Sharing sharing = ShareProcessors(options_, count);
        BatchOptions each = options_;
        each.inputs.clear();

        // A treatment band by band takes little memory whatever the image's size: its pixels
        // tell how long it takes.
        const bool large = std::any_of(plan.jobs.begin(), plan.jobs.end(), [](const Job& job) {
            return job.workingSetBytes >= kLargeWorkingSet || job.pixels >= kLargeImagePixels;
        });
        const bool terminal = ::isatty(::fileno(err_)) == 1;
        ProgressLine progress(err_, count, terminal && !options_.quiet && (several || large));

        // Outputs a resumed run finds made are done before any job starts.
        std::vector<char> made(count, 0);
        std::size_t alreadyThere = 0;
        if (options_.skipExisting) {
            for (std::size_t i = 0; i < count; ++i) {
                made[i] = AlreadyMade(options_, plan.jobs[i]) ? 1 : 0;
                alreadyThere += static_cast<std::size_t>(made[i]);
            }
        }

        std::size_t failed = 0;
        int status = kExitSuccess;
        bool outFailed = false;
        JobSchedule schedule;
        schedule.count = count;
        schedule.workers = sharing.jobs;
        schedule.memoryBytes = MemoryForJobs();
        schedule.workingSet = [&plan, &made](std::size_t i) {
            return made[i] != 0 ? 0 : plan.jobs[i].workingSetBytes;
        };
        schedule.outputBytes = [&plan, &made](std::size_t i) {
            return made[i] != 0 ? 0 : plan.jobs[i].outputBytes;
        };
        schedule.diskRoom = [&plan](std::size_t i) { return RoomOnDiskOf(plan.jobs[i].output); };
        // Every output is flushed before its rename; the folders of a run of many files are
        // flushed once, after the last rename of the run, instead of after each file (a one-file
        // run flushes its folder as every save does).
        FolderFlushes folderFlushes;
        schedule.run = [&](std::size_t i) {
            if (made[i] != 0) return JobResult{};
            std::optional<DeferFolderFlushes> deferred;
            if (several) deferred.emplace(folderFlushes);
            const Job& job = plan.jobs[i];
            BatchOptions options = each;
            options.input = job.input;
            options.output = job.output;
            MemoryStream out;
            MemoryStream err;
            JobResult result;
            // One file alone: the progress line counts its bands instead of files.
            BandProgress bands;
            if (!several) {
                bands = [&progress](std::uint64_t done, std::uint64_t total) {
                    progress.bandsDone(done, total);
                };
            }
            Run run(options, job, several, sharing.threads, out.file(), err.file(),
                    std::move(bands));
            try {
                const auto refused = refusals_.find(job.shownInput);
                std::string refusal = refused != refusals_.end()
                                          ? refused->second
                                          : TextFileRefusal(job.shownInput, job.input);
                result.status = !refusal.empty() ? run.fail(std::move(refusal)) : run();
            } catch (const std::bad_alloc&) {
                result.status = run.fail(job.input + ": there is not enough memory");
            } catch (const std::exception& error) {
                result.status = run.fail(job.input + ": " + error.what());
            }
            result.out = out.take();
            result.err = err.take();
            // The names the user gave, not those of the copies and links they were read from.
            if (job.input != job.shownInput) {
                if (job.shownInput != "-") {
                    ReplaceAll(result.err, DescriptorNameForOpen(job.input),
                               DescriptorNameForOpen(job.shownInput));
                }
                ReplaceAll(result.err, job.input, StreamName(job.shownInput));
            }
            if (job.shownOutput == "-") {
                ReplaceAll(result.err, kStandardOutputPath, "the standard output");
            }
            return result;
        };
        schedule.deliver = [&](std::size_t, JobResult& result) {
            if (!result.err.empty()) progress.print(result.err);
            if (!result.out.empty() && !outFailed) {
                const bool written =
                    std::fwrite(result.out.data(), 1, result.out.size(), out_) == result.out.size();
                if (std::fflush(out_) != 0 || !written || std::ferror(out_) != 0) {
                    outFailed = true;
                    progress.print("vesk-batch: cannot write to the standard output\n");
                    result.status = std::max(result.status, kExitFailure);
                }
            }
            if (result.status != kExitSuccess) ++failed;
            status = std::max(status, result.status);
            progress.fileDone();
        };
        RunJobs(schedule);
        folderFlushes.flush();

        if (several && (failed > 0 || !options_.quiet)) {
            std::string summary = "vesk-batch: ";
            AppendNumber(summary, count - failed);
            summary.append(" of ");
            AppendNumber(summary, count);
            summary.append(" files ").append(DoneWord(options_.verb)).append(", ");
            AppendNumber(summary, failed);
            summary.append(" failed");
            if (options_.skipExisting) {
                summary.append(", ");
                AppendNumber(summary, alreadyThere);
                summary.append(" already there");
            }
            summary.push_back('\n');
            progress.print(summary);
        }
        return status;
    }

    const BatchOptions& options_;
    std::FILE* out_;
    std::FILE* err_;
    std::vector<StreamCopy> copies_;
    std::map<std::string, std::string> copyPaths_;
    // The stream inputs refused while they were copied, by the names the user gave.
    std::map<std::string, std::string> refusals_;
};

}  // namespace

int RunBatch(const BatchOptions& options, std::FILE* out, std::FILE* err) {
    BatchOptions gathered = options;
    std::vector<std::string> notes;
    if (const InputsProblem problem = GatherInputs(gathered, stdin, notes)) {
        return problem.status == kExitUsage ? UsageProblem(problem.text, err)
                                            : FileProblemStatus(problem.text, err);
    }
    for (const std::string& note : notes) {
        const std::string line = "vesk-batch: " + note + "\n";
        std::fputs(line.c_str(), err);
    }
    std::fflush(err);
    Batch batch(gathered, out, err);
    return batch();
}

}  // namespace vesk::batch
