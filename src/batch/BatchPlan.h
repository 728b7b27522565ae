#pragma once
// What a vesk-batch command will do, file by file, decided before any file is read in full or
// written: the output each input goes to, in which format, and about how much memory each takes.
// Everything wrong with the command as a whole (an output folder that is not there, two inputs
// giving one output name, an output that would replace an input) is found here, so that a bad
// command writes nothing at all.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/BatchOptions.h"
#include "core/imaging/FileFormat.h"

namespace vesk::batch {

// Where OUTPUT "-" goes: the process's own standard output, opened through its /proc link so
// that the writers reach whatever the descriptor holds (a pipe, a terminal, a file).
inline constexpr std::string_view kStandardOutputPath = "/proc/self/fd/1";

struct Job {
    std::string input;       // as the reader opens it
    std::string shownInput;  // as the user named it ("-" for the standard input)
    // Empty for the commands that write no file (tones, report).
    std::string output;
    std::string shownOutput;
    // The format to write; none lets the output's name decide.
    std::optional<FileFormat> outputFormat;
    // "-", a descriptor of the process or an existing file that is not a regular file (a pipe,
    // a device): written in place, a raw image without a descriptor.
    bool streamOutput = false;
    // The memory the job takes while it runs, from its input's header; 0 when not known.
    std::uint64_t workingSetBytes = 0;
};

struct Plan {
    std::vector<Job> jobs;
    // When the command cannot run: what is wrong, and the exit status it gives.
    std::string problem;
    int status = kExitSuccess;
    explicit operator bool() const { return problem.empty(); }
};

// `copies` gives, for an INPUT read from a stream ("-", a pipe), the file it was copied to.
[[nodiscard]] Plan MakePlan(const BatchOptions& options,
                            const std::map<std::string, std::string>& copies = {});

// An output that is not a regular file to be replaced: "-", a link to a descriptor of the
// process (/dev/stdout, /dev/fd/3), or an existing pipe, device or socket.
[[nodiscard]] bool IsStreamOutput(const std::string& output);

}  // namespace vesk::batch
