#include "core/common/ViewSampling.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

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

// The grey of a stored pixel: an 8-bit pixel as it is, a 16-bit one through its display map.
struct AsStored {
    std::uint8_t operator()(std::uint8_t grey) const { return grey; }
};
struct ThroughMap {
    const DisplayMap* map;
    std::uint8_t operator()(std::uint16_t tone) const { return (*map)(tone); }
};

// Which pixel of the sampled source each canvas column and line shows (-1: white), and the run of
// shown columns [first, last): one run, as the mapping does not decrease and what shows is an
// interval of image columns. `adjacent` when the run's pixels lie side by side in the source
// (1:1, a reduced copy).
struct SampledIndexes {
    std::vector<std::int32_t> columns;
    std::vector<std::int32_t> lines;
    std::size_t first = 0;
    std::size_t last = 0;
    bool adjacent = false;
};

SampledIndexes IndexesOf(std::int32_t imageWidth, std::int32_t imageHeight, const GreyPlane* copy,
                         Rect drawn, std::int64_t originX, std::int64_t originY,
                         std::int32_t zoomStep, const GreyCanvas& canvas) {
    const bool fromCopy = copy != nullptr;
    SampledIndexes at;
    at.columns = SourceIndexes(originX, canvas.width, drawn.left, drawn.right, imageWidth, fromCopy,
                               fromCopy ? copy->width : 0, zoomStep);
    at.lines = SourceIndexes(originY, canvas.height, drawn.top, drawn.bottom, imageHeight, fromCopy,
                             fromCopy ? copy->height : 0, zoomStep);
    const auto width = static_cast<std::size_t>(canvas.width);
    at.first = static_cast<std::size_t>(
        std::find_if(at.columns.begin(), at.columns.end(), [](std::int32_t c) { return c >= 0; }) -
        at.columns.begin());
    at.last = at.first;
    while (at.last < width && at.columns[at.last] >= 0) ++at.last;
    const std::size_t runLength = at.last - at.first;
    at.adjacent = runLength > 0 && static_cast<std::size_t>(at.columns[at.last - 1] -
                                                            at.columns[at.first]) == runLength - 1;
    return at;
}

// White margins on either side of the run, filled in one go, and between them a copy where the
// pixels are shown as stored and lie side by side, else a gather.
template <typename Plane, typename Tone>
void FillCanvas(const SampledIndexes& at, const Plane& source, Tone tone,
                const GreyCanvas& canvas) {
    const auto width = static_cast<std::size_t>(canvas.width);
    const std::int32_t* run = at.columns.data() + at.first;
    const std::size_t runLength = at.last - at.first;
    for (std::int32_t y = 0; y < canvas.height; ++y) {
        std::uint8_t* out = canvas.row(y);
        const std::int32_t line = at.lines[static_cast<std::size_t>(y)];
        if (line < 0 || runLength == 0) {
            std::memset(out, kViewWhite, width);
            continue;
        }
        const auto* row = source.row(line);
        std::memset(out, kViewWhite, at.first);
        if constexpr (std::is_same_v<Tone, AsStored>) {
            if (at.adjacent) {
                std::memcpy(out + at.first, row + run[0], runLength);
            } else {
                for (std::size_t x = 0; x < runLength; ++x) out[at.first + x] = row[run[x]];
            }
        } else if (at.adjacent) {
            const auto* from = row + run[0];
            for (std::size_t x = 0; x < runLength; ++x) out[at.first + x] = tone(from[x]);
        } else {
            for (std::size_t x = 0; x < runLength; ++x) out[at.first + x] = tone(row[run[x]]);
        }
        std::memset(out + at.last, kViewWhite, width - at.last);
    }
}

}  // namespace

template <typename Plane, typename Tone>
std::optional<ReducedCopy> ReducedCopy::makeOf(const Plane& plane, std::int32_t zoomStep,
                                               Tone tone) {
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
        const auto* row = plane.row(static_cast<std::int32_t>(ViewToImage(j, zoomStep)));
        for (const std::int32_t column : columns) *out++ = tone(row[column]);
    }
    copy.zoomStep_ = zoomStep;
    copy.width_ = width;
    copy.height_ = height;
    return copy;
}

std::optional<ReducedCopy> ReducedCopy::make(const GreyPlane& plane, std::int32_t zoomStep) {
    return makeOf(plane, zoomStep, AsStored{});
}

std::optional<ReducedCopy> ReducedCopy::make(const DeepPlane& plane, const DisplayMap& map,
                                             std::int32_t zoomStep) {
    return makeOf(plane, zoomStep, ThroughMap{&map});
}

GreyPlane ReducedCopy::plane() const { return {pixels_.data(), width_, width_, height_}; }

template <typename Make>
const ReducedCopy* ReducedCopies::forStepMade(std::int32_t zoomStep, Make make) {
    if (zoomStep > -kSmallestCopiedReduction || zoomStep < kSmallestZoomStep) return nullptr;
    const auto slot = static_cast<std::size_t>(-zoomStep - kSmallestCopiedReduction);
    if (!copies_[slot] && !refused_[slot]) {
        copies_[slot] = make();
        // Tried again only for the next plane: a copy that could not be had once would otherwise
        // be attempted, and refused, at every repaint.
        refused_[slot] = !copies_[slot];
    }
    return copies_[slot] ? &*copies_[slot] : nullptr;
}

const ReducedCopy* ReducedCopies::forStep(const GreyPlane& plane, std::int32_t zoomStep) {
    return forStepMade(zoomStep, [&] { return ReducedCopy::make(plane, zoomStep); });
}

const ReducedCopy* ReducedCopies::forStep(const DeepPlane& plane, const DisplayMap& map,
                                          std::int32_t zoomStep) {
    return forStepMade(zoomStep, [&] { return ReducedCopy::make(plane, map, zoomStep); });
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
    const SampledIndexes at = IndexesOf(plane.width, plane.height, fromCopy ? &source : nullptr,
                                        drawn, originX, originY, zoomStep, canvas);
    FillCanvas(at, source, AsStored{}, canvas);
}

void SampleView(const DeepPlane& plane, const DisplayMap& map, const ReducedCopy* reduced,
                Rect drawn, std::int64_t originX, std::int64_t originY, std::int32_t zoomStep,
                const GreyCanvas& canvas) {
    if (canvas.width <= 0 || canvas.height <= 0) return;
    if (reduced != nullptr && reduced->zoomStep() == zoomStep) {
        // The copy holds the greys already.
        const GreyPlane copy = reduced->plane();
        FillCanvas(
            IndexesOf(plane.width, plane.height, &copy, drawn, originX, originY, zoomStep, canvas),
            copy, AsStored{}, canvas);
        return;
    }
    FillCanvas(
        IndexesOf(plane.width, plane.height, nullptr, drawn, originX, originY, zoomStep, canvas),
        plane, ThroughMap{&map}, canvas);
}

}  // namespace vesk
