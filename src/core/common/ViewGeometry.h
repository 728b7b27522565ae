#pragma once
// The arithmetic of the image windows, as plain functions of numbers: zoom steps and ratios, the
// scroll extents, the image rectangles that a drawing covers, and the pointer mapping.
//
// The zoom step z: 1 and -1 mean 1:1, z >= 2 means z:1, z <= -2 means 1:-z; kept within -20..20.
// The ratio r is z for z > 0, -1/z for z < 0 and 1 for z = 0. The drawing's rectangles and the
// zoom click hold r as a float; the readout, and with it the choice of the pixel drawn at each
// point, as a double. Products and quotients with r are evaluated in long double (the
// 64-bit-mantissa type) and truncated toward zero.

#include <cstdint>
#include <optional>

namespace vesk {

inline constexpr std::int32_t kLargestZoomStep = 20;
inline constexpr std::int32_t kSmallestZoomStep = -20;

[[nodiscard]] float ZoomRatioFloat(std::int32_t zoomStep);
[[nodiscard]] double ZoomRatioDouble(std::int32_t zoomStep);

enum class MouseButton { Left, Right, Other };

// The step after a press; no value when the press would pass a limit (the click then stops and
// the step stays as it was). A press of another button keeps the step.
[[nodiscard]] std::optional<std::int32_t> NextZoomStep(std::int32_t zoomStep, MouseButton button);

struct Extents {
    std::int32_t width = 0;
    std::int32_t height = 0;
};
// trunc(ColumnCount x r) wide and trunc(LineCount x r) high, r as a float. A negative count gives
// 0 (a scroll range cannot be negative); a product beyond 32 bits is held at the largest value.
[[nodiscard]] Extents ViewExtents(std::int32_t columnCount, std::int32_t lineCount,
                                  std::int32_t zoomStep);

// A rectangle, right and bottom exclusive.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Ordinary drawing: the image rectangle behind the client rectangle `update` (client coordinates)
// at scroll offsets (sx, sy). Not clipped to the image.
[[nodiscard]] Rect OrdinaryImageRect(Rect update, std::int32_t scrollX, std::int32_t scrollY,
                                     std::int32_t zoomStep);

// Centred drawing right after a zoom click: the image rectangle around the centre, with the
// clamping steps at the image's edges, and the scroll offsets that bring it into view (before the
// platform clamps them). The half spans come from the window's outer size.
struct CentredDrawing {
    Rect image;
    std::int32_t scrollX = 0;
    std::int32_t scrollY = 0;
};
[[nodiscard]] CentredDrawing CentredImageRect(std::int32_t centerColumn, std::int32_t centerLine,
                                              std::int32_t outerWidth, std::int32_t outerHeight,
                                              std::int32_t columnCount, std::int32_t lineCount,
                                              std::int32_t zoomStep);

// The view rectangle that an image rectangle is drawn into: (trunc(L r), trunc(T r)) to
// (trunc(R r), trunc(B r)).
[[nodiscard]] Rect DestinationRect(Rect image, std::int32_t zoomStep);

struct ImagePoint {
    std::int32_t column = 0;
    std::int32_t line = 0;
    friend bool operator==(const ImagePoint&, const ImagePoint&) = default;
};
// The image column (or line) that view coordinate `view` shows at a zoom step: trunc(view / r),
// r as a double. The readout names this pixel and the drawing shows it, so that what is drawn
// under the pointer is what the status bar describes. Beyond the 64-bit range it is held at the
// limit.
[[nodiscard]] std::int64_t ViewToImage(std::int64_t view, std::int32_t zoomStep);

// The image point under view point (x, y): with the float ratio for a zoom click, with the double
// ratio for the readout (ViewToImage, held within 32 bits).
[[nodiscard]] ImagePoint ZoomClickPoint(std::int32_t x, std::int32_t y, std::int32_t zoomStep);
[[nodiscard]] ImagePoint ReadoutPoint(std::int32_t x, std::int32_t y, std::int32_t zoomStep);

}  // namespace vesk
