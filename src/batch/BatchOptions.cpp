/*
 * Turns the words of the command line into a BatchOptions or into one line of text saying what is
 * wrong. ParseCommandLine walks the words once: an option is looked up by OptionNamed, checked
 * against the bit of the chosen command and stored by Apply, while file names are set aside. What
 * depends on several options waits until the walk is over, so that their order on the line does
 * not matter: first the treatment's parameters, then the options that need one another, then the
 * file names in TakeFiles. The first problem met ends the parse. The usage and help texts at the
 * end are fixed strings written by hand beside the tables.
 */
#include "batch/BatchOptions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <vector>

#include "core/common/LeadingNumber.h"
#include "core/formats/FileFormat.h"
#include "core/formats/FormatTable.h"
#include "core/formats/ImageFiles.h"
#include "core/treatment/TreatmentParameters.h"

#ifndef VESK_VERSION
#error "VESK_VERSION must be defined by the build"
#endif

namespace vesk::batch {

namespace {

// Every line of the usage and of the help fits in 80 columns.
constexpr std::string_view kUsage =
    "Usage:\n"
    "vesk-batch treat [--vicinity 4|8] [--saturation none|symmetric|asymmetric]\n"
    "                 [--percent P] [--left P] [--right P] [--size LINESxCOLUMNS]\n"
    "                 [--report [--json] [--names]] [--threads N] [--format F]\n"
    "                 [--png-level L] INPUT OUTPUT | --output-dir DIR INPUT...\n"
    "vesk-batch histogram [--size LINESxCOLUMNS] [--json]\n"
    "                     INPUT OUTPUT | --output-dir DIR INPUT...\n"
    "vesk-batch convert [--size LINESxCOLUMNS] [--format F] [--png-level L]\n"
    "                   INPUT OUTPUT | --output-dir DIR INPUT...\n"
    "vesk-batch tones [--size LINESxCOLUMNS] [--json] [--names] INPUT...\n"
    "vesk-batch report [treatment options of treat] [--json] [--names] INPUT...\n"
    "Every command takes [--depth 8|16 [--byte-order little|big]] for raw inputs;\n"
    "every command on several files also takes [--jobs N] [--quiet] [--part K/N]\n"
    "[--files-from FILE [--null]]; treat, histogram and convert [--skip-existing].\n"
    "vesk-batch --help | -h | --version\n";

// The key on which Apply chooses what to store. The order of the values carries no meaning, but a
// new one needs its case in Apply: without it the option would be accepted and have no effect.
enum class OptionName {
    Vicinity,
    Saturation,
    Percentage,  // any of the treatment's percentages, by its name
    Size,
    Report,
    Threads,
    OutputFolder,
    Format,
    Jobs,
    Json,
    Quiet,
    FilesFrom,
    Null,
    Part,
    SkipExisting,
    Names,
    PngLevel,
    Depth,
    ByteOrder
};

// The commands an option applies to, as a set of bits.
enum VerbBits : unsigned {
    // One bit for each command, so that an option's row can hold a whole set of commands in one
    // number and the parser can test it with a single "and".
    kTreatBit = 1U << 0,
    kHistogramBit = 1U << 1,
    kTonesBit = 1U << 2,
    kConvertBit = 1U << 3,
    kReportBit = 1U << 4,
};
constexpr unsigned kTreatmentVerbs = kTreatBit | kReportBit;
constexpr unsigned kWritingVerbs = kTreatBit | kHistogramBit | kConvertBit;
// A new command's bit has to reach this set, directly or through kWritingVerbs; otherwise options
// such as --quiet and --size would be refused for that command.
constexpr unsigned kEveryVerb = kWritingVerbs | kTonesBit | kReportBit;

// What the parser must know of an option before it looks at the value: whether the command takes
// it and whether a value follows. The name is a view: on the rows of kOptions it points to a
// literal, on a percentage to the word of the command line, which must outlive the spec.
struct OptionSpec {
    std::string_view name;
    OptionName option;
    // Decides whether the next word is consumed as the value; set wrongly, it would turn a value
    // into a file name or a file name into a value.
    bool takesValue;
    unsigned verbs;
    // Null on the rows of the table and set by OptionNamed for a percentage. Apply follows it
    // without a test, so OptionName::Percentage must not be given to a spec that leaves it null.
    const PercentageUse* percentage = nullptr;  // the percentage an OptionName::Percentage sets
};

// How the treatment's parameters are named in the reasons of the command line: --left,
// --saturation symmetric.
constexpr ParameterSpelling kCommandLineSpelling{"--", " ", ""};

// The percentages are not in this table: each percentage of the treatment's description is the
// option of its name (--percent, --left, --right), so a new one needs no line here.
constexpr std::array<OptionSpec, 18> kOptions{{
    {"--vicinity", OptionName::Vicinity, true, kTreatmentVerbs},
    {"--saturation", OptionName::Saturation, true, kTreatmentVerbs},
    {"--size", OptionName::Size, true, kEveryVerb},
    {"--depth", OptionName::Depth, true, kEveryVerb},
    {"--byte-order", OptionName::ByteOrder, true, kEveryVerb},
    {"--report", OptionName::Report, false, kTreatBit},
    {"--threads", OptionName::Threads, true, kTreatmentVerbs},
    {"--output-dir", OptionName::OutputFolder, true, kWritingVerbs},
    {"--format", OptionName::Format, true, kTreatBit | kConvertBit},
    {"--png-level", OptionName::PngLevel, true, kTreatBit | kConvertBit},
    {"--jobs", OptionName::Jobs, true, kEveryVerb},
    {"--json", OptionName::Json, false, kTreatmentVerbs | kTonesBit | kHistogramBit},
    {"--names", OptionName::Names, false, kTreatmentVerbs | kTonesBit},
    {"--quiet", OptionName::Quiet, false, kEveryVerb},
    {"--files-from", OptionName::FilesFrom, true, kEveryVerb},
    {"--null", OptionName::Null, false, kEveryVerb},
    {"--part", OptionName::Part, true, kEveryVerb},
    {"--skip-existing", OptionName::SkipExisting, false, kWritingVerbs},
}};

// One command: the word that calls it, the value stored in the options, its bit for the option
// table and the shape of its file arguments, which TakeFiles reads from `writes`.
struct VerbSpec {
    std::string_view name;
    Verb verb;
    unsigned bit;
    bool writes;  // INPUT OUTPUT, or INPUT... into an output folder; otherwise INPUT...
};

// The order of the rows is the order in which VerbsText lists commands in a message. The size must
// match the number of rows: a spare entry would have an empty name, which an empty first word
// would match.
constexpr std::array<VerbSpec, 5> kVerbs{{
    {"treat", Verb::Treat, kTreatBit, true},
    {"histogram", Verb::Histogram, kHistogramBit, true},
    {"tones", Verb::Tones, kTonesBit, false},
    {"convert", Verb::Convert, kConvertBit, true},
    {"report", Verb::Report, kReportBit, false},
}};

// "treat only", "treat and report only", "treat, histogram and convert only".
std::string VerbsText(unsigned verbs) {
    // The names are gathered before they are joined because the last one takes " and " in place of
    // a comma, and which one is last is known once all the bits are tested.
    std::vector<std::string_view> names;
    for (const VerbSpec& spec : kVerbs) {
        if ((verbs & spec.bit) != 0) names.push_back(spec.name);
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With three names, i = 1 puts ", " before the second and i = 2, where i + 1 equals the
        // size, puts " and " before the third: "treat, histogram and convert". A single name gets
        // no separator.
        if (i > 0) text.append(i + 1 == names.size() ? " and " : ", ");
        text.append(names[i]);
    }
    return text + " only";
}

// The option `name` names (the word before any "="): one of kOptions, or a percentage of the
// treatment's description. Its name is then `name` itself.
std::optional<OptionSpec> OptionNamed(std::string_view name) {
    // The table is searched first, so a percentage that had the name of one of its rows would be
    // hidden by that row.
    const auto spec = std::find_if(kOptions.begin(), kOptions.end(),
                                   [name](const OptionSpec& s) { return s.name == name; });
    if (spec != kOptions.end()) return *spec;
    // The prefix test also guards the substr below, which throws when its start lies beyond the
    // end of the text. A word such as "-p" stops here as unknown.
    if (!name.starts_with(kCommandLineSpelling.prefix)) return std::nullopt;
    const PercentageUse* use = PercentageNamed(name.substr(kCommandLineSpelling.prefix.size()));
    if (use == nullptr) return std::nullopt;
    // The row is built on the spot with the same rights as --vicinity: it takes a value and goes
    // with treat and report. Its name is the caller's own view, not a copy.
    return OptionSpec{name, OptionName::Percentage, true, kTreatmentVerbs, use};
}

// The failing form of the result: no options, just the reason, which main prints through
// UsageErrorText before it returns kExitUsage.
ParsedCommandLine Problem(std::string text) { return {std::nullopt, std::move(text)}; }

// Compares the whole word, so "--help=1" does not ask for the help and goes on to be looked up as
// an option.
bool AsksForHelp(std::string_view word) { return word == "--help" || word == "-h"; }

// The quotes make an empty or blank value visible in a message: an empty --depth is told as: not
// "".
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    quoted.append(text).append("\"");
    return quoted;
}

// The test for emptiness is needed because all_of is true of an empty range. Comparing with '0'
// and '9' keeps the answer independent of the locale and refuses signs, blanks and points.
bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A count of the size option: digits only, 1 to the 32-bit maximum.
std::optional<std::int32_t> Count(std::string_view text) {
    // from_chars would read a minus sign into a signed value and would stop quietly at the first
    // character that is no digit; this test refuses both beforehand. Leading zeros pass: "007" is
    // 7.
    if (!AllDigits(text)) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits too many even for 64 bits end here with an out-of-range error, while a value such as
    // 2147483648 is read correctly and refused by the range test below.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value < 1 || value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// "K/N" with 1 <= K <= N, digits only.
std::optional<InputPart> PartNamed(std::string_view text) {
    // Splitting at the first slash is enough: "3/8/2" leaves "8/2" as the count, which is not all
    // digits, and "/8" leaves an empty index. "3/8" gives {3, 8}; "9/8" fails because 9 is greater
    // than 8.
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::optional<std::int32_t> index = Count(text.substr(0, slash));
    const std::optional<std::int32_t> count = Count(text.substr(slash + 1));
    if (!index || !count || *index > *count) return std::nullopt;
    return InputPart{static_cast<std::uint32_t>(*index), static_cast<std::uint32_t>(*count)};
}

// Applies one option of `verb` with its value: the treatment's parameters into `treatment`,
// checked once every option is read, the others into `options`. Empty on success, else the
// problem.
std::string Apply(const OptionSpec& spec, std::string_view value, BatchOptions& options,
                  GivenTreatment& treatment) {
    // The parser has already checked that the command takes this option; `value` is empty for one
    // that takes none. The cases that assign straight into `options` let the last of several uses
    // win.
    switch (spec.option) {
    case OptionName::Vicinity:
        return GiveVicinity(value, kCommandLineSpelling, treatment);
    case OptionName::Saturation:
        return GiveSaturationMode(value, kCommandLineSpelling, treatment);
    case OptionName::Percentage: {
        // Refuses what is no number at once, while the option's name and the word are at hand.
        // Whether the percentage goes with the saturation mode is left to CheckTreatment, as
        // --saturation may still come later on the line.
        const std::optional<double> percent = WholePercentage(value);
        if (!percent) {
            return std::string(spec.name) + " must be a number such as 5, 2.5 or 1e1, not " +
                   Quoted(value);
        }
        // `given` is a pointer to a member, and -> binds tighter than .*, so this reads as
        // treatment.*(spec.percentage->given). That is how one case fills the right field for
        // --percent, --left and --right alike.
        treatment.*spec.percentage->given = *percent;
        return {};
    }
    case OptionName::Size: {
        // Parsed into a local so that options.size stays unset unless the text is good: a size
        // that is present means that --size was given, which RawOptionProblem relies on.
        GivenSize size;
        if (std::string problem = ParseGivenSize(value, size); !problem.empty()) return problem;
        options.size = size;
        return {};
    }
    case OptionName::Depth:
        if (value != "8" && value != "16") return "--depth must be 8 or 16, not " + Quoted(value);
        options.depth = value == "16" ? 16U : 8U;
        return {};
    case OptionName::ByteOrder:
        if (value != "little" && value != "big") {
            return "--byte-order must be little or big, not " + Quoted(value);
        }
        // Assigned for both words, so that a later "--byte-order little" undoes an earlier "big".
        options.bigEndian = value == "big";
        return {};
    case OptionName::Report:
        options.report = true;
        return {};
    case OptionName::OutputFolder:
        // An empty folder name is what TakeFiles and CheckInputNames take to mean that no folder
        // was given. Accepted here, "--output-dir=" would be treated as if the option were absent.
        if (value.empty()) return "--output-dir needs the name of a folder";
        options.outputFolder = value;
        return {};
    case OptionName::Format: {
        const std::optional<FileFormat> format = FormatNamed(value);
        if (!format) return "--format must be bmp, pgm, png, tif or raw, not " + Quoted(value);
        options.format = format;
        return {};
    }
    case OptionName::Jobs: {
        const std::optional<std::int32_t> jobs = Count(value);
        // Count gives at least 1, so the cast to unsigned keeps the value and only the upper limit
        // remains to be tested.
        if (!jobs || static_cast<unsigned>(*jobs) > kMostJobs) {
            return "--jobs must be a whole number from 1 to " + std::to_string(kMostJobs) +
                   ", not " + Quoted(value);
        }
        options.jobs = static_cast<unsigned>(*jobs);
        return {};
    }
    case OptionName::Json:
        options.json = true;
        return {};
    case OptionName::Quiet:
        options.quiet = true;
        return {};
    case OptionName::Names:
        options.names = true;
        return {};
    case OptionName::FilesFrom:
        // As with the folder, an empty filesFrom stands for no list at all, so an empty name has
        // to be refused before it is stored.
        if (value.empty())
            return "--files-from needs the name of a file, or - for the standard input";
        options.filesFrom = value;
        return {};
    case OptionName::Null:
        options.nullSeparated = true;
        return {};
    case OptionName::Part:
        // Stored before it is tested; a failed parse leaves the field empty, but the returned
        // problem ends the whole parse and these options go no further.
        options.part = PartNamed(value);
        if (!options.part) {
            return "--part must be K/N, two whole numbers with K from 1 to N, such as 3/8, not " +
                   Quoted(value);
        }
        return {};
    case OptionName::SkipExisting:
        options.skipExisting = true;
        return {};
    case OptionName::Threads: {
        const std::optional<std::int32_t> threads = Count(value);
        if (!threads || static_cast<unsigned>(*threads) > kMostThreads) {
            return "--threads must be a whole number from 1 to " + std::to_string(kMostThreads) +
                   ", not " + Quoted(value);
        }
        options.threads = static_cast<unsigned>(*threads);
        return {};
    }
    case OptionName::PngLevel:
        // Exactly one character is asked for, so "10" and "05" are both refused, and the
        // subtraction below gives 0 to 9: '7' - '0' is 7.
        if (value.size() != 1 || value[0] < '0' || value[0] > '9') {
            return "--png-level must be a whole number from 0 to 9, not " + Quoted(value);
        }
        options.pngLevel = value[0] - '0';
        return {};
    }
    // Reached just by an option that has no case above; every case returns by itself.
    return {};
}

// Sorts the file names of the command line into INPUT, OUTPUT or INPUT... and checks what can
// be checked without opening any. Empty on success, else the problem.
std::string TakeFiles(const VerbSpec& verb, const std::vector<std::string_view>& files,
                      BatchOptions& options) {
    // The names in the list are not read here, so an empty `files` is no mistake when a list is
    // given.
    const bool listed = !options.filesFrom.empty();
    if (files.empty() && !listed) return "INPUT is missing";
    const bool intoFolder = !options.outputFolder.empty();
    // This test and the one on --part come before the names are counted. Otherwise "--files-from
    // list a.bmp" without a folder would be told that OUTPUT is missing, which hides the real
    // mistake.
    if (verb.writes && !intoFolder && listed) {
        return "--files-from names inputs for an output folder: give --output-dir DIR";
    }
    if (verb.writes && !intoFolder && options.part) {
        return "--part takes a slice of several inputs: give --output-dir DIR";
    }
    // Without a folder a writing command takes exactly two names, the first read and the second
    // written. A third is quoted in the message, since it is often an input the user meant to
    // treat as well.
    if (verb.writes && !intoFolder) {
        if (files.size() < 2) return "OUTPUT is missing";
        if (files.size() > 2) {
            return "unexpected argument " + Quoted(files[2]) +
                   "; several inputs need --output-dir DIR";
        }
        options.inputs.assign(files.begin(), files.begin() + 1);
        options.output = files[1];
        if (options.output.empty()) return "OUTPUT is an empty name";
    } else {
        // Either the outputs go to a folder or the command writes no file; both ways every name is
        // an input. The vector may stay empty here when the names come from --files-from.
        options.inputs.assign(files.begin(), files.end());
    }
    if (std::string problem = CheckInputNames(options); !problem.empty()) return problem;
    // front() on an empty vector is undefined, and the vector is empty when every name is to come
    // from the list.
    if (!options.inputs.empty()) options.input = options.inputs.front();
    // Both would go to the same stream, and the text of the report would end up among the bytes of
    // the image.
    if (options.output == "-" && options.report) {
        return "--report prints to the standard output, where OUTPUT - writes the image; "
               "write the image to a file, or use the report command";
    }
    return {};
}

}  // namespace

// Works on the options alone, so every field it reads, the folder, the list's name and the raw
// options, must be set before the call. TakeFiles calls it once the inputs are assigned. Empty
// when all names can stand, else the first problem found.
std::string CheckInputNames(const BatchOptions& options) {
    const bool intoFolder = !options.outputFolder.empty();
    const auto streams = std::count(options.inputs.begin(), options.inputs.end(), "-");
    if (streams > 1) return "the standard input (-) can be read only once";
    // One stream cannot serve as the list of names and as the pixels of an image: whichever were
    // read first would take the bytes of the other.
    if (streams > 0 && options.filesFrom == "-") {
        return "the standard input (-) holds the list of --files-from; it cannot be an INPUT too";
    }
    for (const std::string& input : options.inputs) {
        if (input.empty()) return "INPUT is an empty name";
        // Outputs in a folder are named after their inputs, and a stream has no name to give.
        if (input == "-" && intoFolder) {
            return "the standard input (-) has no name to name its output after; give INPUT "
                   "OUTPUT instead of --output-dir";
        }
        // A name that claims an image format is read as that format or refused, never as raw.
        if (std::string problem = RawOptionProblem(options, ClaimedFormatOf(input), input);
            !problem.empty()) {
            return problem;
        }
    }
    return {};
}

// Tells why an option meant for raw images cannot go with a file of the named format. An empty
// format means that none is known, and then nothing is refused. With format "PNG", input "a.png"
// and a size given, the reason is "--size is for raw images; the PNG file a.png records its own
// size". Just the first of several such options is told.
std::string RawOptionProblem(const BatchOptions& options, std::string_view format,
                             std::string_view input) {
    if (format.empty()) return {};
    const std::string file = "the " + std::string(format) + " file " + std::string(input);
    if (options.size) return "--size is for raw images; " + file + " records its own size";
    if (options.depth) {
        return "--depth is for raw images; " + file + " records the bits of its samples";
    }
    if (options.bigEndian) {
        return "--byte-order is for raw images; " + file + " records the order of its bytes";
    }
    return {};
}

std::optional<FileFormat> FormatNamed(std::string_view word) {
    // The extensions of the formats written, without their dot, in lower case as they stand.
    std::string extension = ".";
    extension.append(word);
    // The lookup goes by extension, so the words of --format follow the format table instead of a
    // list kept here. Two extensions of one unit give the same format.
    const FormatUnit* unit = UnitWithExtension(extension);
    // A unit without writeWhole has no writer to offer for --format. Raw is let through whether or
    // not it has that function. The null test must stay first, since the rest reads through the
    // pointer.
    if (unit == nullptr || (unit->writeWhole == nullptr && unit->format != FileFormat::Raw)) {
        return std::nullopt;
    }
    return unit->format;
}

// Gives LINES first, then COLUMNS: "64x32" is 64 lines of 32 columns. `size` is written on success
// alone, and the returned text is then empty.
std::string ParseGivenSize(std::string_view text, GivenSize& size) {
    // The cut is at the first x of either case. In "64x32x2" the second part is "32x2", which
    // Count refuses, so extra parts are not passed over.
    const std::size_t cross = text.find_first_of("xX");
    std::string wrong =
        "--size must be LINESxCOLUMNS, two whole numbers of at least 1 such as 64x32, not " +
        Quoted(text);
    if (cross == std::string_view::npos) return wrong;
    const std::optional<std::int32_t> lines = Count(text.substr(0, cross));
    const std::optional<std::int32_t> columns = Count(text.substr(cross + 1));
    if (!lines || !columns) return wrong;
    size = {*lines, *columns};
    return {};
}

// The words are views that are kept in `files` and in the option specs during the parse, so the
// text they point to must live until it returns. Exactly one half of the result is filled: the
// options on success, the problem otherwise.
ParsedCommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
    // Has to come before front(), which is undefined on an empty span.
    if (arguments.empty()) return Problem("no command given");
    const std::string_view first = arguments.front();
    if (first == "--version") {
        if (arguments.size() > 1) return Problem("--version takes no arguments");
        BatchOptions options;
        options.verb = Verb::Version;
        return {options, {}};
    }
    // --help or -h among the options asks for the help, whatever else the line holds; after "--"
    // the words are file names.
    const auto optionsEnd = std::find(arguments.begin(), arguments.end(), std::string_view("--"));
    // Tested before the command is looked up, so that "vesk-batch --help" works though --help is
    // no command. The words are not told apart here: even one that stands where a value is
    // expected, as in "--output-dir --help", asks for the help.
    if (std::any_of(arguments.begin(), optionsEnd, AsksForHelp)) {
        BatchOptions options;
        options.verb = Verb::Help;
        return {options, {}};
    }
    const auto verb = std::find_if(kVerbs.begin(), kVerbs.end(),
                                   [first](const VerbSpec& spec) { return spec.name == first; });
    if (verb == kVerbs.end()) {
        // An option in first place usually means that the command was put after it or left out, so
        // that case gets a message of its own.
        return Problem(first.starts_with("-") ? "the command comes first, before " + Quoted(first)
                                              : "unknown command " + Quoted(first));
    }

    BatchOptions options;
    options.verb = verb->verb;
    // Held back until the loop ends: whether the second name is an OUTPUT or one more INPUT
    // depends on --output-dir, which may follow it.
    std::vector<std::string_view> files;
    GivenTreatment treatment;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view word = arguments[i];
        // A lone "-" is a stream, not an option, and counts as a file name. Once "--" has been
        // seen every word is one, so "-- -a.bmp" names the file -a.bmp, and a second "--" is
        // itself a name.
        if (optionsEnded || word == "-" || !word.starts_with("-")) {
            files.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = word.find('=');
        // Without an "=" the position is npos and substr gives the whole word. The cut is at the
        // first "=", so "--output-dir=a=b" has the value "a=b".
        const std::string_view name = word.substr(0, equals);
        const std::optional<OptionSpec> spec = OptionNamed(name);
        if (!spec) return Problem("unknown option " + Quoted(name));
        // Asked before any value is taken, so that an option given to the wrong command is told as
        // such and not as a missing or bad value.
        if ((spec->verbs & verb->bit) == 0) {
            return Problem(std::string(spec->name) + " applies to " + VerbsText(spec->verbs) +
                           ", not to " + std::string(verb->name));
        }
        std::string_view value;
        if (spec->takesValue) {
            if (equals != std::string_view::npos) {
                value = word.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // The next word is taken whatever it looks like, which lets "--files-from -" name
                // the standard input. Moving i on keeps the loop from reading that word again as a
                // file or an option.
                value = arguments[++i];
            } else {
                return Problem(std::string(spec->name) + " needs a value");
            }
        } else if (equals != std::string_view::npos) {
            // "--json=no" is refused here; passed over, the value would leave the option switched
            // on against what the user wrote.
            return Problem(std::string(spec->name) + " takes no value");
        }
        if (std::string problem = Apply(*spec, value, options, treatment); !problem.empty()) {
            return Problem(std::move(problem));
        }
    }
    // Once every option is read, whatever their order: a percentage that the mode leaves without
    // effect is a mistake of the command line, not something to pass over in silence.
    const CheckedTreatment checked =
        CheckTreatment(treatment, kCommandLineSpelling, InfinitePercentages::Taken);
    // The settings below are read through `checked`, so they may be touched only after this test.
    // Commands without treatment options pass through here too, with nothing given.
    if (!checked) return Problem(checked.problem);
    options.vicinity = checked.settings->vicinity;
    options.stretch = checked.settings->stretch;

    // Just treat is held to this: report, tones and histogram accept --json by itself, since their
    // answer is what the option shapes.
    if (options.json && options.verb == Verb::Treat && !options.report) {
        return Problem("--json is the form of the report: it needs --report");
    }
    if (options.names && options.verb == Verb::Treat && !options.report) {
        return Problem("--names names the file on each report: it needs --report");
    }
    // A byte order means nothing to 8-bit samples: given without --depth 16 it says that the
    // files were taken for 16-bit ones, which would be read wrong as 8-bit.
    if (options.bigEndian && options.depth.value_or(8) != 16) {
        return Problem(
            "--byte-order is the order of the bytes of 16-bit raw samples: it needs --depth 16");
    }
    if (options.nullSeparated && options.filesFrom.empty()) {
        return Problem("--null is the form of the list of --files-from: it needs --files-from");
    }
    // Last, because it reads the folder, the list, the part and the raw options, all of which must
    // be final. A mistake in the options is therefore told before one in the file names.
    if (std::string problem = TakeFiles(*verb, files, options); !problem.empty()) {
        return Problem(std::move(problem));
    }
    return {options, {}};
}

// Gives whole lines, the problem and then kTryHelp, so the caller can print the text as it is.
std::string UsageErrorText(std::string_view problem) {
    std::string text = "vesk-batch: ";
    text.append(problem).push_back('\n');
    text.append(kTryHelp);
    return text;
}

// A view of a constant, valid as long as the program runs.
std::string_view UsageText() { return kUsage; }

std::string HelpText() {
    std::string text =
        "vesk-batch: the Vesk stretching and the grey-tone statistics, file to file.\n\n";
    // The usage is taken from the same constant that UsageText returns, so the two cannot come to
    // differ.
    text.append(kUsage);
    // Nothing here is derived from the tables: a new option, another default or a change to
    // kMostJobs or kMostThreads has to be written into this text by hand.
    text.append(
        "\n"
        "Commands:\n"
        "  treat      sums every pixel with its 4 or 8 neighbours and stretches the\n"
        "             sums back onto 0..255, linearly or with saturation at the dark\n"
        "             and bright ends\n"
        "  histogram  writes the 256 grey-tone counts to OUTPUT, one line each\n"
        "             (65536 for a 16-bit INPUT)\n"
        "  tones      prints the number of distinct grey tones of each INPUT; for\n"
        "             several (or with --names), each count with a tab and the\n"
        "             file's name\n"
        "  convert    writes INPUT as OUTPUT; a 16-bit INPUT keeps its 16 bits in a\n"
        "             PGM, PNG or TIFF OUTPUT and is refused for BMP and raw\n"
        "  report     prints the report of --report for each INPUT, writes nothing;\n"
        "             for several (or with --names), each line starts with\n"
        "             file=NAME\n"
        "\n"
        "Options:\n"
        "  --vicinity 4|8        neighbourhood of the sums (default 4)\n"
        "  --saturation MODE     none (default), symmetric (--percent at both ends) or\n"
        "                        asymmetric (--left at the dark end, --right at the\n"
        "                        bright end)\n"
        "  --percent, --left, --right P\n"
        "                        percentages of the pixels saturated (default 0); each\n"
        "                        needs the --saturation mode that uses it\n"
        "  --size LINESxCOLUMNS  size of a raw INPUT; its descriptor is then not read\n"
        "  --depth 8|16          bits of a raw INPUT's samples (default 8); 16-bit\n"
        "                        samples take two bytes each\n"
        "  --byte-order little|big\n"
        "                        the order of those two bytes (default little: the\n"
        "                        least significant first); needs --depth 16\n"
        "  --report              prints the extremes of the sums and, with saturation,\n"
        "                        the thresholds, the cuts and the counts of pixels set\n"
        "                        to 0 and 255; then the lines, columns and pixels;\n"
        "                        for a 16-bit INPUT then depth, sample_maximum and\n"
        "                        signed_by_order\n"
        "  --json                one JSON object per file: the report or the tones on a\n"
        "                        line of their own, with the same keys and \"file\"\n"
        "                        ({\"file\":NAME,\"tones\":N}), and a histogram file\n"
        "                        {\"file\":NAME,\"counts\":[256 counts]} (65536 for a\n"
        "                        16-bit INPUT; STEM.json in DIR); a name that is not\n"
        "                        UTF-8 also gets \"file_hex\", its bytes in hexadecimal\n"
        "  --names               the file's name on every answer of tones and of the\n"
        "                        report, one INPUT or several, as grep -H does\n"
        "  --threads N           threads of each file's treatment, 1 to 1024; the\n"
        "                        result is the same for every N\n"
        "  --output-dir DIR      writes each INPUT's output into DIR, an existing\n"
        "                        folder, named after the INPUT: STEM.EXT, or STEM.xls\n"
        "                        for a histogram\n"
        "  --format F            bmp, pgm, png, tif or raw: the format of the outputs\n"
        "                        (default: OUTPUT's extension; in DIR, the INPUT's own)\n"
        "  --png-level L         compression of PNG outputs, 0 (none) to 9 (smallest\n"
        "                        file, one thread); default: libdeflate's level 3,\n"
        "                        band by band\n"
        "  --jobs N              files treated at once, 1 to 1024 (default and limit:\n"
        "                        the processors the process may use; --jobs times the\n"
        "                        threads of each never passes them, and fewer run at\n"
        "                        once when their images do not fit in the memory)\n"
        "  --quiet               no progress line, and no summary when all succeeded\n"
        "  --files-from FILE     the inputs named in FILE too, one a line, after those\n"
        "                        of the command line; - reads the list from the\n"
        "                        standard input; empty lines are passed over\n"
        "  --null                the names of the list end with a NUL byte instead, as\n"
        "                        find -print0 writes them\n"
        "  --part K/N            only the K-th (from 1) of N nearly equal slices of the\n"
        "                        inputs, in their order; the N parts together hold\n"
        "                        every input once (a Slurm array task: --part\n"
        "                        $SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT)\n"
        "  --skip-existing       an output already there and at least as new as its\n"
        "                        input (and, for raw, both descriptors) is not made\n"
        "                        again; it counts as done in the summary\n"
        "  --help, -h            prints this help\n"
        "  --version             prints the program's name and version\n"
        "  The treatment options go with treat and report, --format with treat and\n"
        "  convert, --output-dir and --skip-existing with treat, histogram and convert.\n"
        "\n"
        "Files:\n"
        "  INPUT is read as what its content is, whatever its name says: an 8-bit BMP,\n"
        "  a PGM (P5 or P2), a grey PNG or a grey TIFF (the first image of several), of\n"
        "  8 bits or of 9 to 16, whose samples are kept as stored: treat and report\n"
        "  stretch them onto 0..255 as 8-bit ones, tones counts the 16-bit values, and\n"
        "  the report says their depth, maximum and sign (depth=, sample_maximum=,\n"
        "  signed_by_order=). A name ending in .raw is a raw image, whatever its bytes,\n"
        "  and so is a file of another name (no extension, .img, .dat, ...) whose\n"
        "  content is none of these; its size is read from its descriptor, the same\n"
        "  name ending in .txt, or given with --size, and its samples are of 8 bits\n"
        "  unless --depth 16 says 16. A raw file longer or shorter than its size is\n"
        "  read with a warning: the bytes beyond the size are left out, the missing\n"
        "  ones read as 0.\n"
        "  Colour and transparent images, other formats (JPEG, GIF, ...) and files\n"
        "  whose name says .bmp, .pgm, .png, .tif, .tiff, .jpg or .jpeg but whose\n"
        "  content is no image are refused with the reason.\n"
        "  OUTPUT of treat and convert is written in the format its extension says:\n"
        "  .bmp, .pgm, .png, .tif or .tiff (8-bit grey), or .raw, a raw image with its\n"
        "  five-line descriptor beside it (the name ending in .txt). Any other\n"
        "  extension is a usage error.\n"
        "  INPUT - reads the standard input, recognised by its content; a raw image\n"
        "  there needs --size. OUTPUT - writes the standard output. An OUTPUT that is\n"
        "  - or no regular file (/dev/null, a named pipe) is written in place, in the\n"
        "  format of --format or of its known extension; a raw one is its pixels\n"
        "  alone, with no descriptor. treat into such an OUTPUT with no --format\n"
        "  writes the INPUT's format, as a filter does (treat - - < a.pgm > b.pgm).\n"
        "  A .txt INPUT that is the descriptor of another INPUT (as in/* gives it)\n"
        "  is left out with a note; any other .txt is refused as a text file.\n"
        "  On a line of text a name is in single quotes when it holds a blank, a\n"
        "  quote or a control character, as the shell reads it ('it'\\''s a.bmp'),\n"
        "  and in $'...' with \\n, \\t, \\xHH when it holds a control character.\n"
        "\n"
        "Many files: a failed file stops no other; one line says why, and a summary\n"
        "ends the run (\"vesk-batch: 338 of 340 files written, 2 failed\"; with\n"
        "--skip-existing \"vesk-batch: 340 of 340 files written, 0 failed, 120 already\n"
        "there\"). On a terminal a progress line shows files done, the rate and the\n"
        "time left. A run that is stopped leaves no temporary file and no partial\n"
        "output: each output is whole or not there.\n"
        "\n"
        "Exit status: 0 on success, 1 when a file is refused or cannot be read or\n"
        "written (any of several), 2 for a usage error.\n");
    return text;
}

// VESK_VERSION has to be something a std::string can be joined with, such as a string literal.
// Starting from a std::string makes each + join text, where two bare literals could not be added.
std::string VersionText() { return std::string("vesk-batch ") + VESK_VERSION + "\n"; }

}  // namespace vesk::batch
