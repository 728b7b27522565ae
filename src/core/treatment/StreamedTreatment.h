#pragma once
// The treatment of an image that is never held whole: lines are read from a LineSource a band at
// a time (each band with the line above and below it), counted in pass 1, read again and mapped
// in pass 2, and written to a LineSink. The memory is a few bands for each thread, whatever the
// image's size; every pixel and report value is the one TreatImage gives for the same lines.

#include <cstdint>
#include <functional>
#include <string>

#include "core/formats/DeepLineSource.h"
#include "core/formats/LineFiles.h"
#include "core/treatment/Treatment.h"

namespace vesk {

// How a streamed run shares out its lines, and the memory it takes for them.
struct StreamedBands {
    std::int32_t bandLines = 1;
    unsigned workers = 1;
    std::uint64_t bytes = 0;  // every buffer and counter of every worker
    // Above 0: each band is cut into tiles of this many columns (the last one narrower).
    std::int32_t tileColumns = 0;
};

// The bands of a streamed run on an image of columns x lines (both above 0): at most
// `threads.threads` workers (fewer where their buffers would pass a few tens of megabytes, never
// fewer than one) and bands of `threads.bandLines` lines, or of about a megabyte when 0. With
// `rectangles` (a source and a sink that read and write tiles of columns), a band
// of whole lines larger than that megabyte is cut into tiles of columns of about its size, so
// that the memory stays the same whatever the image's width.
[[nodiscard]] StreamedBands PlanStreamedBands(std::int32_t columns, std::int32_t lines,
                                              const TreatmentSettings& settings,
                                              TreatmentThreads threads, bool rectangles = false);

// What a streamed run does: the treatment (both passes, file to file), its report alone (the
// first pass), or one read of every line (the tones, the histogram, a copy into another format).
enum class StreamedWork { Treat, Report, Read };

// The memory a streamed run of `work` takes on an image of columns x lines (both above 0), every
// buffer of every worker: the figure its memory check, and the job planner, charge it.
[[nodiscard]] std::uint64_t StreamedWorkingSet(StreamedWork work, std::int32_t columns,
                                               std::int32_t lines,
                                               const TreatmentSettings& settings,
                                               TreatmentThreads threads, bool rectangles = false);

struct StreamedOutcome {
    TreatmentOutcome outcome;
    std::string reason;  // for LinesUnavailable: the source's or the sink's reason, naming its file
    [[nodiscard]] explicit operator bool() const { return static_cast<bool>(outcome); }
};

// How far a streamed run is: called as each band is read, with the bands read so far and all
// the run reads (each pass reads every band), from the thread that read it, several at once. A
// band is about a megabyte of lines, so the call costs nothing beside its reading.
using BandProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Treats every line of `source` into `sink`, which takes lines of the same size. Lines may reach
// the sink in any order, each once. The source must not change between the passes: when it says
// it did (LineSource::unchanged), or a read or write fails, the run stops with the reason and the
// sink's lines are not to be used. An exception from the source or the sink (such as a buffer
// they could not have) stops the run the same way and comes out of here once every thread of the
// run has ended.
[[nodiscard]] StreamedOutcome TreatStreamed(LineSource& source, LineSink& sink,
                                            const TreatmentSettings& settings,
                                            TreatmentThreads threads = {},
                                            const BandProgress& progress = {});

// The first pass only, over every line of `source`: the report TreatStreamed gives for the same
// lines, black and white included, with no line written anywhere and the source read once.
[[nodiscard]] StreamedOutcome ReportStreamed(LineSource& source, const TreatmentSettings& settings,
                                             TreatmentThreads threads = {},
                                             const BandProgress& progress = {});

// The same for the 16-bit lines of `source`: an 8-bit result into `sink`, the rules and the report
// of TreatImage for a 16-bit image of the same lines. Its band buffers hold two bytes a pixel, and
// its counts a shared table of 64-bit totals beside one of 32-bit counters per worker; the
// workers are fewer where those would pass the same few tens of megabytes.
[[nodiscard]] StreamedOutcome TreatStreamed(DeepLineSource& source, LineSink& sink,
                                            const TreatmentSettings& settings,
                                            TreatmentThreads threads = {},
                                            const BandProgress& progress = {});
[[nodiscard]] StreamedOutcome ReportStreamed(DeepLineSource& source,
                                             const TreatmentSettings& settings,
                                             TreatmentThreads threads = {},
                                             const BandProgress& progress = {});
// The memory a streamed run of `work` takes on a 16-bit image of columns x lines.
[[nodiscard]] std::uint64_t DeepStreamedWorkingSet(StreamedWork work, std::int32_t columns,
                                                   std::int32_t lines,
                                                   const TreatmentSettings& settings,
                                                   TreatmentThreads threads,
                                                   bool rectangles = false);

}  // namespace vesk
