/*
 * Test doubles for both ends of a streamed treatment: sinks that gather output into a grey raster,
 * and a source that serves pixels out of an existing one. Each sink checks the bounds and size of
 * a write before copying, then counts arrivals, so a gap shows as 0 and a repeat as 2 or more. The
 * tile classes also remember any refused call in a flag that is never cleared. The results and
 * tallies are read without a lock, so ask for them only after all writers have finished.
 */
#pragma once
// A line sink into a raster for the streamed treatment's tests, which counts how often each line
// arrives. Lines not written keep 254, which no missed line can pass for unseen.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/formats/LineFiles.h"
#include "core/images/Raster.h"

namespace vesk::test {

class RasterSink final : public LineSink {
public:
    RasterSink(std::int32_t columns, std::int32_t lines)
        : result_(*AllocGreyRaster(columns, lines)), arrivals_(static_cast<std::size_t>(lines)) {
        std::fill(result_.cells().begin(), result_.cells().end(), std::uint8_t{254});
    }
    bool writeLines(std::int32_t first, std::int32_t end,
                    std::span<const std::uint8_t> from) override {
        const auto width = static_cast<std::size_t>(result_.columns());
        if (first < 0 || end > result_.lines() || first >= end ||
            from.size() != static_cast<std::size_t>(end - first) * width) {
            return false;
        }
        // The copy happens before the lock is taken, so calls for separate line ranges can copy
        // side by side; the mutex guards the counts.
        std::memcpy(result_.row(first).data(), from.data(), from.size());
        const std::scoped_lock lock(mutex_);
        for (std::int32_t line = first; line < end; ++line)
            ++arrivals_[static_cast<std::size_t>(line)];
        return true;
    }
    std::string problem() const override { return {}; }
    [[nodiscard]] const GreyRaster& result() const { return result_; }
    [[nodiscard]] bool eachLineOnce() const {
        // With zero lines there is nothing to count and this is true.
        return std::all_of(arrivals_.begin(), arrivals_.end(), [](int n) { return n == 1; });
    }

private:
    GreyRaster result_;
    std::mutex mutex_;
    std::vector<int> arrivals_;
};

// A sink of tiles of columns, as the laid-out files take them, which checks that every pixel is
// written exactly once and refuses whole lines.
class TileRasterSink final : public LineSink {
public:
    TileRasterSink(std::int32_t columns, std::int32_t lines)
        : result_(*AllocGreyRaster(columns, lines)),
          arrivals_(static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines)) {
        std::fill(result_.cells().begin(), result_.cells().end(), std::uint8_t{254});
    }
    bool writeLines(std::int32_t, std::int32_t, std::span<const std::uint8_t>) override {
        // Remembered as well as refused, so a caller that ignores the false return still fails
        // eachPixelOnce().
        misused_ = true;
        return false;
    }
    bool takesRectangles() const override { return true; }
    bool writeRectangle(std::int32_t first, std::int32_t end, std::int32_t left, std::int32_t right,
                        std::span<const std::uint8_t> from, std::size_t stride) override {
        // A right below left would wrap to a huge width here, but the check below rejects left >=
        // right before width is used.
        const auto width = static_cast<std::size_t>(right - left);
        if (first < 0 || end > result_.lines() || first >= end || left < 0 ||
            right > result_.columns() || left >= right || stride < width ||
            from.size() < static_cast<std::size_t>(end - first - 1) * stride + width) {
            misused_ = true;
            return false;
        }
        const std::scoped_lock lock(mutex_);
        for (std::int32_t line = first; line < end; ++line) {
            std::memcpy(result_.row(line).data() + left,
                        from.data() + static_cast<std::size_t>(line - first) * stride, width);
            for (std::int32_t column = left; column < right; ++column) {
                ++arrivals_[static_cast<std::size_t>(line) *
                                static_cast<std::size_t>(result_.columns()) +
                            static_cast<std::size_t>(column)];
            }
        }
        return true;
    }
    std::string problem() const override { return misused_ ? "a write outside the image" : ""; }
    [[nodiscard]] const GreyRaster& result() const { return result_; }
    [[nodiscard]] bool eachPixelOnce() const {
        // One refused call fails the check for good, even if every pixel later arrives once.
        return !misused_ &&
               std::all_of(arrivals_.begin(), arrivals_.end(), [](int n) { return n == 1; });
    }

private:
    GreyRaster result_;
    std::mutex mutex_;
    std::vector<int> arrivals_;
    // Atomic because refusals set it without holding the mutex.
    std::atomic<bool> misused_{false};
};

// A source over a raster of 8-bit or 16-bit lines that reads tiles of columns as the laid-out
// files do, and checks that every pixel is asked for inside the image and no whole line is asked
// for (its sink: TileRasterSink).
template <class Source, class Cell>
class TileSourceOf final : public Source {
public:
    explicit TileSourceOf(const Raster<Cell>& image) : image_(image) {}
    std::int32_t columns() const override { return image_.columns(); }
    std::int32_t lines() const override { return image_.lines(); }
    bool readLines(std::int32_t, std::int32_t, std::span<Cell>) override {
        wholeLines_ = true;
        return false;
    }
    bool readsRectangles() const override { return true; }
    bool readRectangle(std::int32_t first, std::int32_t end, std::int32_t left, std::int32_t right,
                       std::span<Cell> into) override {
        const auto width = static_cast<std::size_t>(right - left);
        if (first < 0 || end > image_.lines() || first >= end || left < 0 ||
            right > image_.columns() || left >= right ||
            into.size() != static_cast<std::size_t>(end - first) * width) {
            outside_ = true;
            return false;
        }
        for (std::int32_t line = first; line < end; ++line) {
            // Pointer offsets count cells while memcpy counts bytes, hence sizeof(Cell): 10 cells
            // of 16 bits are 20 bytes.
            std::memcpy(into.data() + static_cast<std::size_t>(line - first) * width,
                        image_.row(line).data() + left, width * sizeof(Cell));
        }
        return true;
    }
    bool unchanged() override { return true; }
    std::string problem() const override {
        // If both kinds of misuse happened, the read outside the image is the one reported.
        if (outside_) return "a read outside the image";
        return wholeLines_ ? "a read of whole lines" : "";
    }
    [[nodiscard]] bool misused() const { return outside_ || wholeLines_; }

private:
    // Held by reference, not copied, so the raster must outlive this source.
    const Raster<Cell>& image_;
    std::atomic<bool> outside_{false};
    std::atomic<bool> wholeLines_{false};
};

using TileRasterSource = TileSourceOf<LineSource, std::uint8_t>;
using DeepTileSource = TileSourceOf<DeepLineSource, std::uint16_t>;

}  // namespace vesk::test
