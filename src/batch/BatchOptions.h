#pragma once
// The command line of vesk-batch: what to do, to which files, with which treatment parameters.
// Parsing only looks at the words; files are opened later, by the run.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/treatment/NeighbourhoodSums.h"
#include "core/treatment/Stretching.h"

namespace vesk::batch {

enum class Verb { Treat, Histogram, Tones, Convert, Help, Version };

// Exit statuses.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // an input refused, a file not read or not written
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

struct GivenSize {
    std::int32_t lines = 0;
    std::int32_t columns = 0;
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

// The most threads --threads takes.
inline constexpr unsigned kMostThreads = 1024;

// "LINESxCOLUMNS": two counts of at least 1 within the 32-bit range, digits only. Empty on
// success, else what is wrong.
[[nodiscard]] std::string ParseGivenSize(std::string_view text, GivenSize& size);

// The synopsis printed with every usage error, and the longer text of --help.
[[nodiscard]] std::string_view UsageText();
[[nodiscard]] std::string HelpText();
[[nodiscard]] std::string VersionText();

}  // namespace vesk::batch
