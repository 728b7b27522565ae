#pragma once
// The frame's horizontal tiling as plain arithmetic: the children one above the other, each as
// wide as the client area, sharing its height.

#include <cstdint>
#include <vector>

#include "core/common/ViewGeometry.h"

namespace vesk {

// The places of `count` children in `client` (right and bottom exclusive), top child first: each
// `client`'s full width and height / count high, the last one taking what the division leaves.
// None for a count below 1.
[[nodiscard]] std::vector<Rect> TileOneAboveAnother(Rect client, std::int32_t count);

}  // namespace vesk
