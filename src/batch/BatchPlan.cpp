#include "batch/BatchPlan.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <system_error>

#include <sys/stat.h>

#include "core/common/PathNames.h"
#include "core/files/MemoryBudget.h"
#include "core/files/SafeFile.h"
#include "core/formats/FormatTable.h"
#include "core/formats/HeaderSize.h"
#include "core/formats/ImageFiles.h"
#include "core/formats/LineFiles.h"
#include "core/formats/OutputRoom.h"
#include "core/formats/ReadingMemory.h"
#include "core/treatment/StreamedTreatment.h"
#include "core/treatment/Treatment.h"

namespace vesk::batch {

namespace fs = std::filesystem;

namespace {

// How --format names a format: its output extension without the dot ("tif").
std::string_view FormatWord(FileFormat format) { return ExtensionOf(format).substr(1); }

Plan Refusal(std::string problem, int status) {
    Plan plan;
    plan.problem = std::move(problem);
    plan.status = status;
    return plan;
}

// Room beside an output's bytes for what its file system adds: blocks rounded up, the entry in
// its folder, the temporary's name.
constexpr std::uint64_t kFileSystemAllowance = std::uint64_t{64} << 10;

// The size of the job's input from its header; none when it cannot be told.
std::optional<HeaderSize> InputSizeOf(const Job& job, FileFormat format,
                                      const BatchOptions& options) {
    std::optional<HeaderSize> given;
    if (options.size) given = HeaderSize{options.size->lines, options.size->columns};
    return ReadHeaderSize(job.input, format, given);
}

// The room the job's output takes on its disk.
std::uint64_t OutputBytesOf(const BatchOptions& options, const Job& job, HeaderSize size) {
    if (job.output.empty() || job.streamOutput || options.verb == Verb::Histogram) return 0;
    const std::optional<FileFormat> written =
        job.outputFormat ? job.outputFormat : OutputFormatOf(job.output);
    if (!written) return 0;
    const std::uint64_t bytes = OutputFileBytes(*written, size.lines, size.columns);
    return bytes == 0 ? 0 : bytes + kFileSystemAllowance;
}

// The same file whichever way it is named: two names of one existing file are equivalent, and
// names of files still to be made are compared in their absolute, normal form.
fs::path Identity(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? fs::absolute(path).lexically_normal() : canonical;
}

// The output named after its input, in the output folder.
std::string OutputInFolder(const BatchOptions& options, const std::string& input,
                           FileFormat format) {
    fs::path name = fs::path(input).stem();
    if (options.verb == Verb::Histogram) {
        name += options.json ? std::string_view(".json") : std::string_view(".xls");
    } else {
        name += ExtensionOf(format);
    }
    return (fs::path(options.outputFolder) / name).string();
}

// Decides the one output of the INPUT OUTPUT form. Empty on success, else the usage problem.
// `input` is what the input's content was recognised as.
std::string DecideOutput(const BatchOptions& options, const RecognisedFormat& input, Job& job) {
    job.shownOutput = options.output;
    job.streamOutput = IsStreamOutput(options.output);
    job.output = options.output == "-" ? std::string(kStandardOutputPath) : options.output;
    if (options.verb == Verb::Histogram) return {};
    const std::optional<FileFormat> named = OutputFormatOf(options.output);
    if (job.streamOutput) {
        job.outputFormat = options.format ? options.format : named;
        // A treatment into a stream is a filter: it gives what it was given, as netpbm's do.
        // An input that is no image is refused when it is read, and nothing is written.
        if (!job.outputFormat && options.verb == Verb::Treat) {
            job.outputFormat = input.readable() ? OwnOutputFormat(input.format) : FileFormat::Raw;
        }
        if (!job.outputFormat) {
            const std::string what =
                options.output == "-" ? std::string("the standard output (-)") : options.output;
            return "OUTPUT " + what +
                   " is not a regular file, so no name says its format; give --format bmp, pgm, "
                   "png, tif or raw";
        }
        return {};
    }
    // A regular file's extension says its format, and --format may only agree with it.
    if (std::string problem = OutputNameProblem(options.output); !problem.empty()) return problem;
    if (options.format && named && *named != *options.format) {
        return "OUTPUT " + options.output + " is named as a " + std::string(FormatWord(*named)) +
               " file, but --format asks for " + std::string(FormatWord(*options.format));
    }
    job.outputFormat = options.format;
    return {};
}

}  // namespace

bool IsStreamOutput(const std::string& output) {
    if (output == "-") return true;
    const fs::path resolved = ResolveLinks(output);
    if (resolved.empty()) return false;
    if (IsProcessFileLink(resolved)) return true;
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0) return false;
    return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

std::optional<FileFormat> StreamedOutputFormat(const Job& job, const std::string& input) {
    if (job.streamOutput) return std::nullopt;
    const std::optional<FileFormat> written =
        job.outputFormat ? job.outputFormat : OutputFormatOf(job.output);
    const FormatUnit* unit = written ? UnitOf(*written) : nullptr;
    if (unit == nullptr || LineWritingOf(unit->format) == LineWriting::Whole) return std::nullopt;
    const fs::path output(job.output);
    if (!TakesPositionedWrites(output) || SameFile(input, output) ||
        (unit->format == FileFormat::Raw &&
         SameFile(input, ReplaceExtension(job.output, ".txt")))) {
        return std::nullopt;
    }
    return unit->format;
}

bool TakesTiles(FileFormat output) { return LineWritingOf(output) == LineWriting::AtTheirPlaces; }

std::uint64_t StreamedTreatBytes(const BatchOptions& options, FileFormat output, bool deep,
                                 std::int32_t columns, std::int32_t lines, TreatmentThreads threads,
                                 bool rectangles) {
    const TreatmentSettings settings{options.vicinity, options.stretch};
    const std::uint64_t bands = deep ? DeepStreamedWorkingSet(StreamedWork::Treat, columns, lines,
                                                              settings, threads, rectangles)
                                     : StreamedWorkingSet(StreamedWork::Treat, columns, lines,
                                                          settings, threads, rectangles);
    return bands + LineWriterBytes(output, columns, lines, std::max(threads.threads, 1U));
}

ImageReadRequest ReadRequestOf(const BatchOptions& options) {
    ImageReadRequest request;
    if (options.size) request.rawSize = RawSize{options.size->lines, options.size->columns};
    request.givenSizeSource = "the size given with --size";
    request.acceptsDeep = true;
    request.rawDepth = options.depth.value_or(8);
    request.rawBigEndian = options.bigEndian.value_or(false);
    return request;
}

LineSourceResult OpenInputLines(const BatchOptions& options, const std::string& input) {
    const fs::path path(input);
    const RecognisedFormat recognised = RecogniseFile(path);
    const bool rawOptions = options.size || options.depth || options.bigEndian;
    if (rawOptions && recognised.format != FileFormat::Raw) return {};
    return OpenImageLines(path, recognised, ReadRequestOf(options));
}

bool TreatsBandByBand(const BatchOptions& options, const Job& job) {
    return options.verb == Verb::Treat && StreamedOutputFormat(job, job.input) &&
           static_cast<bool>(OpenInputLines(options, job.input));
}

std::uint64_t JobWorkingSet(const BatchOptions& options, const Job& job, FileFormat format,
                            std::int64_t lines, std::int64_t columns) {
    if (lines <= 0 || columns <= 0) return 0;
    constexpr std::int64_t kSide = 0x7fffffff;
    // A 16-bit input holds two bytes a pixel where an 8-bit one holds one, in its band buffers
    // as in its image; known here where its lines can be read band by band (a raw file of
    // --depth 16, a PGM file), whose header says so.
    const LineSourceResult opened = OpenInputLines(options, job.input);
    const bool deep = opened.deepSource != nullptr;
    const std::optional<FileFormat> streamed = StreamedOutputFormat(job, job.input);
    if (lines <= kSide && columns <= kSide && options.verb == Verb::Treat && opened && streamed) {
        // The most threads the job is given: the processors' share of each job is never more.
        const unsigned threads = options.threads != 0 ? options.threads : UsableProcessors();
        const auto side = [](std::int64_t count) { return static_cast<std::int32_t>(count); };
        const bool rectangles =
            (deep ? opened.deepSource->readsRectangles() : opened.source->readsRectangles()) &&
            TakesTiles(*streamed);
        return StreamedTreatBytes(options, *streamed, deep, side(columns), side(lines),
                                  {threads, 0}, rectangles) +
               (deep ? opened.deepSource->ownBytes(true) : opened.source->ownBytes(true)) +
               kJobOverheadBytes;
    }
    // The single-file check's own rule, with the reader's own bytes.
    const unsigned bytesPerPixel =
        deep ? DeepBytesPerPixel(kBatchBytesPerPixel) : kBatchBytesPerPixel;
    const std::uint64_t image =
        PeakReadBytes(lines, columns, bytesPerPixel, ReaderBytes(job.input, format));
    return image > std::numeric_limits<std::uint64_t>::max() - kJobOverheadBytes
               ? image
               : image + kJobOverheadBytes;
}

Plan MakePlan(const BatchOptions& options, const std::map<std::string, std::string>& copies) {
    const bool writes = options.verb == Verb::Treat || options.verb == Verb::Histogram ||
                        options.verb == Verb::Convert;
    const bool intoFolder = writes && !options.outputFolder.empty();
    if (intoFolder) {
        std::error_code error;
        const fs::file_status status = fs::status(options.outputFolder, error);
        if (!fs::exists(status)) {
            return Refusal(
                "the output folder " + options.outputFolder + " does not exist; make it first",
                kExitFailure);
        }
        if (!fs::is_directory(status)) {
            return Refusal("the output folder " + options.outputFolder + " is not a folder",
                           kExitFailure);
        }
    }

    Plan plan;
    plan.jobs.reserve(options.inputs.size());
    for (const std::string& input : options.inputs) {
        Job job;
        job.shownInput = input;
        const auto copy = copies.find(input);
        job.input = copy == copies.end() ? input : copy->second;
        const RecognisedFormat recognised = RecogniseFile(job.input);
        if (writes && !intoFolder) {
            if (std::string problem = DecideOutput(options, recognised, job); !problem.empty()) {
                return Refusal(std::move(problem), kExitUsage);
            }
        } else if (intoFolder) {
            // An input that is no image VESK reads is refused when it is read; its output name
            // is never written.
            const FileFormat format = options.format          ? *options.format
                                      : recognised.readable() ? OwnOutputFormat(recognised.format)
                                                              : FileFormat::Raw;
            job.outputFormat = format;
            job.output = OutputInFolder(options, input, format);
            job.shownOutput = job.output;
        }
        if (recognised.readable()) {
            if (const std::optional<HeaderSize> size =
                    InputSizeOf(job, recognised.format, options)) {
                job.workingSetBytes =
                    JobWorkingSet(options, job, recognised.format, size->lines, size->columns);
                job.outputBytes = OutputBytesOf(options, job, *size);
                job.pixels = static_cast<std::uint64_t>(size->lines) *
                             static_cast<std::uint64_t>(size->columns);
            }
        }
        plan.jobs.push_back(std::move(job));
    }
    if (!intoFolder) return plan;

    // Found before anything is written: two inputs writing one output, or an output replacing
    // an input that another job, or the job itself, still has to read.
    std::set<fs::path> inputs;
    for (const Job& job : plan.jobs) inputs.insert(Identity(job.shownInput));
    std::map<fs::path, const Job*> outputs;
    for (const Job& job : plan.jobs) {
        const fs::path identity = Identity(job.output);
        const auto [taken, added] = outputs.emplace(identity, &job);
        if (!added) {
            return Refusal("the inputs " + taken->second->shownInput + " and " + job.shownInput +
                               " would both be written to " + job.output +
                               "; treat them into separate folders",
                           kExitUsage);
        }
        if (inputs.contains(identity)) {
            return Refusal("the output " + job.output + " of " + job.shownInput +
                               " would replace an input; choose another output folder" +
                               (options.verb == Verb::Histogram ? "" : " or --format"),
                           kExitUsage);
        }
    }
    return plan;
}

}  // namespace vesk::batch
