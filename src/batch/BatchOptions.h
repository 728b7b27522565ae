#pragma once
// The command line of vesk-batch: what to do, to which files, with which treatment parameters.
// Parsing only looks at the words; files are opened later, by the run.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/FileFormat.h"
#include "core/treatment/NeighbourhoodSums.h"
#include "core/treatment/Stretching.h"

namespace vesk::batch {

enum class Verb { Treat, Histogram, Tones, Convert, Report, Help, Version };

// Exit statuses.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // an input refused, a file not read or not written
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

struct GivenSize {
    std::int32_t lines = 0;
    std::int32_t columns = 0;
};

// --part K/N: the K-th (from 1) of N nearly equal slices of the inputs.
struct InputPart {
    std::uint32_t index = 1;
    std::uint32_t count = 1;
};

struct BatchOptions {
    Verb verb = Verb::Help;
    Vicinity vicinity = Vicinity::Four;
    StretchParameters stretch;
    bool report = false;
    // Threads of the treatment; 0 for every processor the process may use.
    unsigned threads = 0;
    // The size of a raw INPUT; when given, no descriptor is read.
    std::optional<GivenSize> size;
    // The bits of a raw INPUT's samples, 8 or 16 (--depth); none for 8, as a raw image has
    // always been read. 16-bit samples are in the byte order of --byte-order, little-endian
    // when it is not given.
    std::optional<unsigned> depth;
    std::optional<bool> bigEndian;
    // Files at once; 0 for as many as there are processors the process may use.
    unsigned jobs = 0;
    // The format of the outputs: Bmp, Pgm, Png, Tiff or Raw; none for the format the output's
    // name says or, in an output folder, the input's own format.
    std::optional<FileFormat> format;
    // The compression of PNG outputs, 0 to 9 (PngFile.h); none for the writer's fast default.
    std::optional<int> pngLevel;
    // The answers as one JSON object per file: a line on the standard output for the report and
    // the tones, the whole file for a histogram.
    bool json = false;
    // The name of the file on each answer of tones and of the report, one input or several.
    bool names = false;
    // No progress line.
    bool quiet = false;
    // Every INPUT, in the order given; "-" is the standard input.
    std::vector<std::string> inputs;
    // A file naming more inputs, one a line (NUL-separated with --null); "-" for the standard
    // input. Its names follow those of the command line; the run reads it.
    std::string filesFrom;
    bool nullSeparated = false;
    // Only this slice of the inputs is worked on.
    std::optional<InputPart> part;
    // An output that exists and is at least as new as what it is made from is not made again.
    bool skipExisting = false;
    // Where the outputs of several inputs go, each named after its input; empty for the
    // one-input form INPUT OUTPUT.
    std::string outputFolder;
    // The file of one job: the input it reads, the output it writes ("-" for the standard
    // output).
    std::string input;
    std::string output;
};

struct ParsedCommandLine {
    std::optional<BatchOptions> options;
    std::string problem;  // on a usage error: what is wrong, in one line
    explicit operator bool() const { return options.has_value(); }
};

// `arguments` are the words after the program's name.
[[nodiscard]] ParsedCommandLine ParseCommandLine(std::span<const std::string_view> arguments);

// The most threads --threads takes, and the most files --jobs runs at once.
inline constexpr unsigned kMostThreads = 1024;
inline constexpr unsigned kMostJobs = 1024;

// The format a --format word names: an extension of a format VESK writes, without its dot ("bmp",
// "pgm", "png", "tif", "tiff", "raw"). The extension an output of a format is given is the
// format table's (ExtensionOf, FormatTable.h).
[[nodiscard]] std::optional<FileFormat> FormatNamed(std::string_view word);

// "LINESxCOLUMNS": two counts of at least 1 within the 32-bit range, digits only. Empty on
// success, else what is wrong.
[[nodiscard]] std::string ParseGivenSize(std::string_view text, GivenSize& size);

// The checks of the INPUT names that need no file opened: no empty name, the standard input
// at most once and not into an output folder, no --size, --depth or --byte-order for a name
// claiming a format. Empty when they hold, else the usage problem.
[[nodiscard]] std::string CheckInputNames(const BatchOptions& options);

// What a usage error prints after its line, as GNU tools do: the way to the help.
inline constexpr std::string_view kTryHelp = "Try 'vesk-batch --help' for more information.\n";

// The problem of --size, --depth or --byte-order given for an input that records its own size and
// samples (`format` names its format: "PNG"); empty when none of them is given.
[[nodiscard]] std::string RawOptionProblem(const BatchOptions& options, std::string_view format,
                                           std::string_view input);

// The whole text of a usage error: "vesk-batch: PROBLEM" and kTryHelp.
[[nodiscard]] std::string UsageErrorText(std::string_view problem);

// The synopsis, which begins the text of --help.
[[nodiscard]] std::string_view UsageText();
[[nodiscard]] std::string HelpText();
[[nodiscard]] std::string VersionText();

}  // namespace vesk::batch
