/*
 * Treats an image held in the caller's memory, or only reports on it, by running the shared band
 * code over its rows. Both pixel depths go through the same templates: a treatment has its result
 * pointer checked first, while a report goes straight to RunOverView with a null one. RunOverView
 * splits the lines into bands and hands RunBands a ViewBands, whose load gives the rows of a band.
 * Workers share the view, the result and the stop flags, but each has its own buffers.
 */
#include "core/treatment/RowTreatment.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/treatment/BandedRun.h"
#include "core/treatment/SumStatistics.h"

namespace vesk {

namespace {

// The bands of a view: its own rows when they lie one after another, else a copy of each band
// and its neighbour lines in the worker's buffer; the result into `result`, or into the worker's
// buffer when there is none (a report alone).
template <typename Pixel>
class ViewBands final : public detail::BandLinesOf<Pixel> {
public:
    ViewBands(const RowView<Pixel>& image, std::uint8_t* result, const detail::BandSplit& split,
              const std::atomic<bool>* stop)
        : image_(image), result_(result), stop_(stop), workers_(split.workers) {
        const auto columns = static_cast<std::size_t>(image.columns);
        const auto bandLines = static_cast<std::size_t>(split.bandLines);
        for (Buffers& buffers : workers_) {
            // Two lines more than a band, for the line above and the line below. Sizing the
            // buffers here keeps running out of memory inside the try of RunOverView.
            if (!image.contiguous()) buffers.input.resize((bandLines + 2) * columns);
            if (result == nullptr) buffers.output.resize(bandLines * columns);
        }
    }

    bool load(std::size_t worker, std::int32_t first, std::int32_t end,
              detail::BandRowsOf<Pixel>& rows) override {
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
            stopped_.store(true, std::memory_order_relaxed);
            return false;
        }
        Buffers& buffers = workers_[worker];
        const auto columns = static_cast<std::size_t>(image_.columns);
        rows.stride = columns;
        rows.output = result_ != nullptr ? result_ + static_cast<std::size_t>(first) * columns
                                         : buffers.output.data();
        if (image_.contiguous()) {
            rows.input = image_.row(first);
            return true;
        }
        const std::int32_t from = std::max(first - 1, 0);
        const std::int32_t to = std::min(end + 1, image_.lines);
        Pixel* into = buffers.input.data();
        for (std::int32_t line = from; line < to; ++line, into += columns)
            image_.copyRow(line, into);
        rows.input = buffers.input.data() + static_cast<std::size_t>(first - from) * columns;
        return true;
    }

    // Nothing is left to do: the results already lie in place, or are dropped for a report.
    bool store(std::size_t, std::int32_t, std::int32_t) override { return true; }

    [[nodiscard]] bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

private:
    struct Buffers {
        std::vector<Pixel> input;
        std::vector<std::uint8_t> output;
    };

    const RowView<Pixel>& image_;
    std::uint8_t* result_;
    const std::atomic<bool>* stop_;
    std::vector<Buffers> workers_;
    std::atomic<bool> stopped_{false};
};

template <typename Pixel>
RowTreatmentOutcome RunOverView(const RowView<Pixel>& image, std::uint8_t* result,
                                const RowTreatmentRun& run) {
    RowTreatmentOutcome treated;
    if (image.empty()) {
        SumStatistics nothing;
        treated.outcome.report = PlanStretch(nothing, run.settings.stretch).report;
        return treated;
    }
    const detail::BandSplit split =
        detail::SplitIntoBands(image.lines, run.threads.threads, run.threads.bandLines);
    std::optional<ViewBands<Pixel>> bands;
    try {
        // Built in place, since its atomic member makes it neither copyable nor movable.
        bands.emplace(image, result, split, run.stop);
    } catch (const std::bad_alloc&) {
        treated.outcome.failure = TreatmentFailure::NoMemoryForSums;
        return treated;
    }
    treated.outcome = detail::RunBands(image.columns, image.lines, run.settings, split, *bands);
    // A stop reaches RunBands only as a load that gave false, so the flag is what tells it from a
    // failure.
    treated.stopped = bands->stopped();
    return treated;
}

template <typename Pixel>
RowTreatmentOutcome TreatViewInto(const RowView<Pixel>& image, std::uint8_t* result,
                                  const RowTreatmentRun& run) {
    // Past this point a null result means a report, and the pixels asked for would be dropped
    // without a word. An empty image has none to write, so null is accepted for it.
    if (result == nullptr && !image.empty()) {
        RowTreatmentOutcome unusable;
        unusable.outcome.failure = TreatmentFailure::Unusable;
        return unusable;
    }
    return RunOverView(image, result, run);
}

}  // namespace

RowTreatmentOutcome TreatRows(const GreyRowView& image, std::uint8_t* result,
                              const RowTreatmentRun& run) {
    return TreatViewInto(image, result, run);
}

RowTreatmentOutcome ReportRows(const GreyRowView& image, const RowTreatmentRun& run) {
    return RunOverView(image, nullptr, run);
}

RowTreatmentOutcome TreatRows(const DeepRowView& image, std::uint8_t* result,
                              const RowTreatmentRun& run) {
    return TreatViewInto(image, result, run);
}

RowTreatmentOutcome ReportRows(const DeepRowView& image, const RowTreatmentRun& run) {
    return RunOverView(image, nullptr, run);
}

}  // namespace vesk
