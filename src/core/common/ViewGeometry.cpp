#include "core/common/ViewGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk {

namespace {

using Wide = long double;  // the 64-bit-mantissa type that every product and quotient uses

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

std::int32_t Saturate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp(value, kInt32Min, kInt32Max));
}

// Truncation toward zero into 32 bits. A value beyond the range (an enormous image at 20:1) is
// held at the limit rather than left to undefined behaviour.
std::int32_t Truncate(Wide value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<Wide>(kInt32Max)) return static_cast<std::int32_t>(kInt32Max);
    if (value <= static_cast<Wide>(kInt32Min)) return static_cast<std::int32_t>(kInt32Min);
    return static_cast<std::int32_t>(value);  // the conversion itself truncates toward zero
}

std::int32_t Times(std::int64_t value, float ratio) {
    return Truncate(static_cast<Wide>(value) * static_cast<Wide>(ratio));
}

template <typename Ratio>
std::int32_t Over(std::int64_t value, Ratio ratio) {
    return Truncate(static_cast<Wide>(value) / static_cast<Wide>(ratio));
}

}  // namespace

float ZoomRatioFloat(std::int32_t zoomStep) {
    if (zoomStep > 0) return static_cast<float>(zoomStep);
    if (zoomStep < 0) return static_cast<float>(Wide{-1} / static_cast<Wide>(zoomStep));
    return 1.0F;
}

double ZoomRatioDouble(std::int32_t zoomStep) {
    if (zoomStep > 0) return static_cast<double>(zoomStep);
    if (zoomStep < 0) return static_cast<double>(Wide{-1} / static_cast<Wide>(zoomStep));
    return 1.0;
}

std::optional<std::int32_t> NextZoomStep(std::int32_t zoomStep, MouseButton button) {
    std::int64_t next = zoomStep;
    switch (button) {
    case MouseButton::Left:
        next = zoomStep == -1 ? 2 : next + 1;
        break;
    case MouseButton::Right:
        next = zoomStep == 1 ? -2 : next - 1;
        break;
    case MouseButton::Other:
        break;
    }
    if (next > kLargestZoomStep || next < kSmallestZoomStep) return std::nullopt;
    return static_cast<std::int32_t>(next);
}

Extents ViewExtents(std::int32_t columnCount, std::int32_t lineCount, std::int32_t zoomStep) {
    const float r = ZoomRatioFloat(zoomStep);
    // A negative count (typed into the size dialog, which writes the counts live) has no view:
    // a scroll range cannot be negative.
    return {std::max(Times(columnCount, r), 0), std::max(Times(lineCount, r), 0)};
}

Rect OrdinaryImageRect(Rect update, std::int32_t scrollX, std::int32_t scrollY,
                       std::int32_t zoomStep) {
    const Wide r = ZoomRatioFloat(zoomStep);
    const auto origin = [r](std::int64_t at) { return Truncate(static_cast<Wide>(at) / r); };
    // One image pixel of margin at the far edges, so that the partly covered pixel is drawn.
    const auto beyond = [r](std::int64_t at) { return Truncate(static_cast<Wide>(at) / r + 1); };
    const std::int64_t sx = scrollX;
    const std::int64_t sy = scrollY;
    return {origin(update.left + sx), origin(update.top + sy), beyond(update.right + sx),
            beyond(update.bottom + sy)};
}

CentredDrawing CentredImageRect(std::int32_t centerColumn, std::int32_t centerLine,
                                std::int32_t outerWidth, std::int32_t outerHeight,
                                std::int32_t columnCount, std::int32_t lineCount,
                                std::int32_t zoomStep) {
    const float r = ZoomRatioFloat(zoomStep);
    const Wide twice = static_cast<Wide>(r) * 2;
    const std::int64_t hw = Truncate(static_cast<Wide>(outerWidth) / twice);
    const std::int64_t hh = Truncate(static_cast<Wide>(outerHeight) / twice);

    // The steps run in this order on purpose: the second test sees what the first one set, and
    // an image narrower than the window ends with a rectangle one pixel short at its right (or
    // starting one column left of the image), which the next ordinary repaint completes.
    const auto span = [](std::int64_t center, std::int64_t half, std::int64_t count,
                         std::int64_t& low, std::int64_t& high) {
        low = center - half;
        high = center + half;
        if (low < 0) {
            low = 0;
            high = std::min(2 * half, count) - 1;
        }
        if (high >= count) {
            high = count - 1;
            low = count - std::min(2 * half, count) - 1;
        }
    };
    std::int64_t left = 0;
    std::int64_t right = 0;
    std::int64_t top = 0;
    std::int64_t bottom = 0;
    span(centerColumn, hw, columnCount, left, right);
    span(centerLine, hh, lineCount, top, bottom);

    CentredDrawing drawing;
    drawing.image = {Saturate(left), Saturate(top), Saturate(right), Saturate(bottom)};
    drawing.scrollX = Times(left, r);
    drawing.scrollY = Times(top, r);
    return drawing;
}

Rect DestinationRect(Rect image, std::int32_t zoomStep) {
    const float r = ZoomRatioFloat(zoomStep);
    return {Times(image.left, r), Times(image.top, r), Times(image.right, r),
            Times(image.bottom, r)};
}

ImagePoint ZoomClickPoint(std::int32_t x, std::int32_t y, std::int32_t zoomStep) {
    const float r = ZoomRatioFloat(zoomStep);
    return {Over(x, r), Over(y, r)};
}

std::int64_t ViewToImage(std::int64_t view, std::int32_t zoomStep) {
    constexpr auto kLow = std::numeric_limits<std::int64_t>::min();
    constexpr auto kHigh = std::numeric_limits<std::int64_t>::max();
    const Wide image = static_cast<Wide>(view) / static_cast<Wide>(ZoomRatioDouble(zoomStep));
    if (image >= static_cast<Wide>(kHigh)) return kHigh;
    if (image <= static_cast<Wide>(kLow)) return kLow;
    return static_cast<std::int64_t>(image);  // the conversion itself truncates toward zero
}

ImagePoint ReadoutPoint(std::int32_t x, std::int32_t y, std::int32_t zoomStep) {
    return {Saturate(ViewToImage(x, zoomStep)), Saturate(ViewToImage(y, zoomStep))};
}

}  // namespace vesk
