#include "core/common/ViewSampling.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vesk {

namespace {

// The number of view coordinates from 0 on whose image index lies below `count` (count > 0). The
// mapping does not decrease and at a reduced step passes `count` by view coordinate `count`, so the
// first coordinate at or beyond it is found by halving [1, count].
std::int32_t ReducedSpan(std::int32_t count, std::int32_t zoomStep) {
    std::int32_t low = 0;       // maps below count
    std::int32_t high = count;  // maps at or beyond count
    while (high - low > 1) {
        const std::int32_t middle = low + (high - low) / 2;
        (ViewToImage(middle, zoomStep) < count ? low : high) = middle;
    }
    return high;
}

// For each of `size` view coordinates from `origin` on, the index into the sampled plane of the
// pixel it shows, or -1 for white: the image index lies outside [low, high) or outside the
// image's `count`. From a reduced copy the index is the view coordinate itself.
std::vector<std::int32_t> SourceIndexes(std::int64_t origin, std::int32_t size, std::int64_t low,
                                        std::int64_t high, std::int32_t count, bool fromCopy,
                                        std::int32_t copyCount, std::int32_t zoomStep) {
    std::vector<std::int32_t> indexes(static_cast<std::size_t>(std::max(size, 0)));
    for (std::int32_t at = 0; at < size; ++at) {
        const std::int64_t view = origin + at;
        const std::int64_t image = ViewToImage(view, zoomStep);
        const bool shown = image >= low && image < high && image >= 0 && image < count;
        const std::int64_t index = fromCopy ? view : image;
        const bool held = index >= 0 && index < (fromCopy ? copyCount : count);
        indexes[static_cast<std::size_t>(at)] =
            shown && held ? static_cast<std::int32_t>(index) : -1;
    }
    return indexes;
}

}  // namespace

std::optional<ReducedCopy> ReducedCopy::make(const GreyPlane& plane, std::int32_t zoomStep) {
    if (zoomStep > -2 || zoomStep < kSmallestZoomStep || plane.pixels == nullptr ||
        plane.width <= 0 || plane.height <= 0) {
        return std::nullopt;
    }
    const std::int32_t width = ReducedSpan(plane.width, zoomStep);
    const std::int32_t height = ReducedSpan(plane.height, zoomStep);
    ReducedCopy copy;
    std::vector<std::int32_t> columns;
    try {
        copy.pixels_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        columns.resize(static_cast<std::size_t>(width));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    for (std::int32_t i = 0; i < width; ++i) {
        columns[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(ViewToImage(i, zoomStep));
    }
    std::uint8_t* out = copy.pixels_.data();
    for (std::int32_t j = 0; j < height; ++j) {
        const std::uint8_t* row = plane.row(static_cast<std::int32_t>(ViewToImage(j, zoomStep)));
        for (const std::int32_t column : columns) *out++ = row[column];
    }
    copy.zoomStep_ = zoomStep;
    copy.width_ = width;
    copy.height_ = height;
    return copy;
}

GreyPlane ReducedCopy::plane() const { return {pixels_.data(), width_, width_, height_}; }

const ReducedCopy* ReducedCopies::forStep(const GreyPlane& plane, std::int32_t zoomStep) {
    if (zoomStep > -kSmallestCopiedReduction || zoomStep < kSmallestZoomStep) return nullptr;
    const auto slot = static_cast<std::size_t>(-zoomStep - kSmallestCopiedReduction);
    if (!copies_[slot] && !refused_[slot]) {
        copies_[slot] = ReducedCopy::make(plane, zoomStep);
        // Tried again only for the next plane: a copy that could not be had once would otherwise
        // be attempted, and refused, at every repaint.
        refused_[slot] = !copies_[slot];
    }
    return copies_[slot] ? &*copies_[slot] : nullptr;
}

void ReducedCopies::clear() {
    for (auto& copy : copies_) copy.reset();
    std::fill(refused_.begin(), refused_.end(), false);
}

std::size_t ReducedCopies::bytes() const {
    std::size_t bytes = 0;
    for (const auto& copy : copies_) bytes += copy ? copy->bytes() : 0;
    return bytes;
}

void SampleView(const GreyPlane& plane, const ReducedCopy* reduced, Rect drawn,
                std::int64_t originX, std::int64_t originY, std::int32_t zoomStep,
                const GreyCanvas& canvas) {
    if (canvas.width <= 0 || canvas.height <= 0) return;
    const bool fromCopy = reduced != nullptr && reduced->zoomStep() == zoomStep;
    const GreyPlane source = fromCopy ? reduced->plane() : plane;
    const std::vector<std::int32_t> columns =
        SourceIndexes(originX, canvas.width, drawn.left, drawn.right, plane.width, fromCopy,
                      source.width, zoomStep);
    const std::vector<std::int32_t> lines =
        SourceIndexes(originY, canvas.height, drawn.top, drawn.bottom, plane.height, fromCopy,
                      source.height, zoomStep);
    // The shown columns are one run (the mapping does not decrease and what shows is an interval
    // of image columns): white margins on either side, filled in one go, and between them a copy
    // when the run's pixels lie side by side in the source (1:1, a reduced copy), else a gather.
    const auto width = static_cast<std::size_t>(canvas.width);
    const auto first = static_cast<std::size_t>(
        std::find_if(columns.begin(), columns.end(), [](std::int32_t c) { return c >= 0; }) -
        columns.begin());
    std::size_t last = first;
    while (last < width && columns[last] >= 0) ++last;
    const std::int32_t* run = columns.data() + first;
    const std::size_t runLength = last - first;
    const bool adjacent =
        runLength > 0 && static_cast<std::size_t>(run[runLength - 1] - run[0]) == runLength - 1;
    for (std::int32_t y = 0; y < canvas.height; ++y) {
        std::uint8_t* out = canvas.row(y);
        const std::int32_t line = lines[static_cast<std::size_t>(y)];
        if (line < 0 || runLength == 0) {
            std::memset(out, kViewWhite, width);
            continue;
        }
        const std::uint8_t* row = source.row(line);
        std::memset(out, kViewWhite, first);
        if (adjacent) {
            std::memcpy(out + first, row + run[0], runLength);
        } else {
            for (std::size_t x = 0; x < runLength; ++x) out[first + x] = row[run[x]];
        }
        std::memset(out + last, kViewWhite, width - last);
    }
}

}  // namespace vesk
