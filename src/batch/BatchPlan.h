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
#include "core/formats/FileFormat.h"
#include "core/formats/FormatUnit.h"
#include "core/formats/LineFiles.h"
#include "core/treatment/Treatment.h"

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
    // The memory the job takes while it runs, from its input's header (JobWorkingSet); 0 when
    // not known.
    std::uint64_t workingSetBytes = 0;
    // The most room its output takes on its disk; 0 when it writes no file there (a stream, a
    // histogram of a few lines, no output) or the input's size is not known.
    std::uint64_t outputBytes = 0;
    // The pixels of the input, from its header; 0 when not known.
    std::uint64_t pixels = 0;
};

struct Plan {
    std::vector<Job> jobs;
    // When the command cannot run: what is wrong, and the exit status it gives.
    std::string problem;
    int status = kExitSuccess;
    explicit operator bool() const { return problem.empty(); }
};

// The format the job's output is written in line by line, where the output allows it: a format
// written band by band (LineWritingOf: raw, bitmap, PGM, TIFF, and PNG below level 9) at a place
// that takes positioned writes and is not `input` (nor, for a raw file, `input`'s descriptor).
// None otherwise: the image is then held.
[[nodiscard]] std::optional<FileFormat> StreamedOutputFormat(const Job& job,
                                                             const std::string& input);

// Whether a streamed run into `output` may be cut into tiles of columns: only a file laid out
// takes its lines a tile at a time; a stream (PNG) takes whole lines.
[[nodiscard]] bool TakesTiles(FileFormat output);

// The memory a streamed treatment into `output` takes: the treatment's band buffers
// (StreamedWorkingSet, of 16-bit lines when `deep`, `rectangles` when both files take tiles) and
// what the output's writer holds beside them (LineWriterBytes, for as many writers as threads).
[[nodiscard]] std::uint64_t StreamedTreatBytes(const BatchOptions& options, FileFormat output,
                                               bool deep, std::int32_t columns, std::int32_t lines,
                                               TreatmentThreads threads, bool rectangles);

// What every read of vesk-batch asks of the readers: the images of 9 to 16 bits a sample as they
// are stored, and a raw file's size and samples as --size, --depth and --byte-order give them.
// The memory a whole read may take (bytesPerPixel) is the caller's to set.
[[nodiscard]] ImageReadRequest ReadRequestOf(const BatchOptions& options);

// The input as lines read a band at a time, where its format allows it (a raw file, an
// uncompressed 8-bit bitmap, a binary PGM); of 16 bits (deepSource) for a 16-bit image. None for
// every other file, for a file refused and, with --size, --depth or --byte-order, for a file
// that is not raw: the caller then holds the image, or gives the reason.
[[nodiscard]] LineSourceResult OpenInputLines(const BatchOptions& options,
                                              const std::string& input);

// Whether the job treats its input band by band, file to file (StreamedTreatment.h), rather than
// holding the image: the output is written line by line (StreamedOutputFormat) and the input
// read so (OpenInputLines). The run decides its streamed treatment by the same two.
[[nodiscard]] bool TreatsBandByBand(const BatchOptions& options, const Job& job);

// What a job takes beside its image or its bands: the pages its thread's stack and the libraries'
// state touch, the answers it collects, the allocator's share of its thread.
inline constexpr std::uint64_t kJobOverheadBytes = std::uint64_t{4} << 20;

// The memory the job takes at its peak, for an input of lines x columns in `format`: the band
// buffers of its treatment and its output's writer when it treats band by band
// (StreamedTreatBytes), else what its input's reader holds while
// it reads the file whole, or the image with the result, whichever is larger, the same figures
// as the memory check of one file takes; and kJobOverheadBytes.
[[nodiscard]] std::uint64_t JobWorkingSet(const BatchOptions& options, const Job& job,
                                          FileFormat format, std::int64_t lines,
                                          std::int64_t columns);

// `copies` gives, for an INPUT read from a stream ("-", a pipe), the file it was copied to.
[[nodiscard]] Plan MakePlan(const BatchOptions& options,
                            const std::map<std::string, std::string>& copies = {});

// An output that is not a regular file to be replaced: "-", a link to a descriptor of the
// process (/dev/stdout, /dev/fd/3), or an existing pipe, device or socket.
[[nodiscard]] bool IsStreamOutput(const std::string& output);

}  // namespace vesk::batch
