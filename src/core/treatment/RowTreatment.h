#pragma once
// The treatment of an image of 8 or 16 bits held by someone else (RowView.h): its rows are read
// where they are when they lie one after another, and copied a band at a time into the workers' own
// buffers when they do not, so that a slice of a larger array is never copied whole. The pixels and
// the report are those of TreatInto, since the passes are the same code (BandedRun.h).
//
// A run may be asked to stop: the flag is looked at before each band, so a long run ends within
// a band's time of the request, without touching the rest of the result.

#include <atomic>
#include <cstdint>

#include "core/images/RowView.h"
#include "core/treatment/Treatment.h"

namespace vesk {

struct RowTreatmentRun {
    TreatmentSettings settings;
    TreatmentThreads threads;
    // When it turns true, the run stops taking bands; null for a run that is never stopped.
    const std::atomic<bool>* stop = nullptr;
};

struct RowTreatmentOutcome {
    TreatmentOutcome outcome;  // LinesUnavailable when stopped
    bool stopped = false;
    [[nodiscard]] explicit operator bool() const { return static_cast<bool>(outcome); }
};

// Treats `image` into `result`, image.columns x image.lines bytes, line k at
// result + k x image.columns, which must not overlap the image. After a stop or a failure the
// result holds what the run had written, which is nothing the caller should use.
[[nodiscard]] RowTreatmentOutcome TreatRows(const GreyRowView& image, std::uint8_t* result,
                                            const RowTreatmentRun& run);

// The report of the same treatment without its result: each band's result is made into a buffer
// of the band's size and dropped, as the counts of the pixels set to 0 and 255 need it made.
[[nodiscard]] RowTreatmentOutcome ReportRows(const GreyRowView& image, const RowTreatmentRun& run);

// The same for a 16-bit image: the rules of the 16-bit TreatInto on its wider sums, an 8-bit
// result as always.
[[nodiscard]] RowTreatmentOutcome TreatRows(const DeepRowView& image, std::uint8_t* result,
                                            const RowTreatmentRun& run);
[[nodiscard]] RowTreatmentOutcome ReportRows(const DeepRowView& image, const RowTreatmentRun& run);

}  // namespace vesk
