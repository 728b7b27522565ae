#pragma once
// The pixels an image window shows, as plain work on bytes: nearest-neighbour sampling of a view
// rectangle from a grey plane, and the reduced copies that the reduced zoom steps sample from.
//
// Every drawn point (x, y) of the view shows the pixel (ViewToImage(x), ViewToImage(y)), the
// pixel the readout names for that point, at every zoom step. A reduced copy holds the image as
// one reduced step shows it, made by that same rule, so that drawing from it changes what a
// repaint costs and nothing that it shows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/common/DisplayMap.h"
#include "core/common/ViewGeometry.h"

namespace vesk {

inline constexpr std::uint8_t kViewWhite = 255;

// Grey pixels in memory, one byte each, rows `stride` bytes apart (a raster's rows, a display
// bitmap's scan lines).
struct GreyPlane {
    const std::uint8_t* pixels = nullptr;
    std::ptrdiff_t stride = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    [[nodiscard]] const std::uint8_t* row(std::int32_t line) const {
        return pixels + static_cast<std::ptrdiff_t>(line) * stride;
    }
};

// 16-bit grey pixels in memory, rows `stride` cells apart (a 16-bit raster's rows), shown through
// a display map.
struct DeepPlane {
    const std::uint16_t* pixels = nullptr;
    std::ptrdiff_t stride = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    [[nodiscard]] const std::uint16_t* row(std::int32_t line) const {
        return pixels + static_cast<std::ptrdiff_t>(line) * stride;
    }
};

// Where sampled pixels go: `width` x `height` bytes, rows `stride` bytes apart.
struct GreyCanvas {
    std::uint8_t* pixels = nullptr;
    std::ptrdiff_t stride = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    [[nodiscard]] std::uint8_t* row(std::int32_t line) const {
        return pixels + static_cast<std::ptrdiff_t>(line) * stride;
    }
};

// The plane as a reduced zoom step shows it: pixel (i, j) is the plane's pixel
// (ViewToImage(i), ViewToImage(j)), for every view point whose pixel lies on the plane. A copy is
// about plane size / k^2 bytes at 1:k.
class ReducedCopy {
public:
    // No copy for a step that does not reduce, for an empty plane, or when its memory cannot be
    // had (the drawing then samples the plane itself).
    [[nodiscard]] static std::optional<ReducedCopy> make(const GreyPlane& plane,
                                                         std::int32_t zoomStep);
    // The same of a 16-bit plane, each pixel held as the grey `map` shows it: a copy of what the
    // step shows, one byte a pixel like any other.
    [[nodiscard]] static std::optional<ReducedCopy> make(const DeepPlane& plane,
                                                         const DisplayMap& map,
                                                         std::int32_t zoomStep);

    [[nodiscard]] std::int32_t zoomStep() const { return zoomStep_; }
    [[nodiscard]] GreyPlane plane() const;
    [[nodiscard]] std::size_t bytes() const { return pixels_.size(); }

private:
    ReducedCopy() = default;
    template <typename Plane, typename Tone>
    [[nodiscard]] static std::optional<ReducedCopy> makeOf(const Plane& plane,
                                                           std::int32_t zoomStep, Tone tone);
    std::vector<std::uint8_t> pixels_;
    std::int32_t zoomStep_ = 1;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

// The reduced copies of one plane, each made the first time its step is drawn and kept until the
// plane changes. Only the steps from 1:kSmallestCopiedReduction down have one: together they take
// about a third of a byte per pixel of the plane. At 1:2 every 64-byte line of the sampled rows is
// needed all the same, and a copy would cost a quarter of a byte per pixel on its own.
class ReducedCopies {
public:
    static constexpr std::int32_t kSmallestCopiedReduction = 3;

    // The copy for `zoomStep`, made from `plane` if it does not exist yet; none for a step without
    // copies, or when the copy cannot be made.
    [[nodiscard]] const ReducedCopy* forStep(const GreyPlane& plane, std::int32_t zoomStep);
    // The same for a 16-bit plane shown through `map`.
    [[nodiscard]] const ReducedCopy* forStep(const DeepPlane& plane, const DisplayMap& map,
                                             std::int32_t zoomStep);
    // Forgets every copy: the plane they were made from has changed.
    void clear();
    [[nodiscard]] std::size_t bytes() const;

private:
    template <typename Make>
    [[nodiscard]] const ReducedCopy* forStepMade(std::int32_t zoomStep, Make make);
    static constexpr std::size_t kSteps = -kSmallestZoomStep - kSmallestCopiedReduction + 1;
    std::array<std::optional<ReducedCopy>, kSteps> copies_{};
    std::array<bool, kSteps> refused_{};  // failed once for this plane
};

// Fills `canvas` with what the view shows from view point `origin` on (the canvas's top-left) at
// `zoomStep`: each point the plane's pixel that ViewToImage names, white where that pixel lies
// outside the image rectangle `drawn` or outside the plane. `reduced`, when given for this step,
// is read instead of the plane, with the same result.
void SampleView(const GreyPlane& plane, const ReducedCopy* reduced, Rect drawn,
                std::int64_t originX, std::int64_t originY, std::int32_t zoomStep,
                const GreyCanvas& canvas);
// The same of a 16-bit plane, each pixel shown as the grey `map` gives it; `reduced`, when given
// for this step, is a copy made of this plane through this map.
void SampleView(const DeepPlane& plane, const DisplayMap& map, const ReducedCopy* reduced,
                Rect drawn, std::int64_t originX, std::int64_t originY, std::int32_t zoomStep,
                const GreyCanvas& canvas);

}  // namespace vesk
