/*
 * Cuts a rectangle into full-width strips stacked from top to bottom, each starting where the one
 * before ends.
 */
#include "core/common/Tiling.h"

namespace vesk {

std::vector<Rect> TileOneAboveAnother(Rect client, std::int32_t count) {
    std::vector<Rect> places;
    if (count < 1) return places;
    places.reserve(static_cast<std::size_t>(count));
    const std::int32_t height = (client.bottom - client.top) / count;
    std::int32_t top = client.top;
    for (std::int32_t i = 0; i < count; ++i) {
        // The last strip takes the division's remainder: a height of 100 in 3 gives 33, 33 and 34.
        const std::int32_t bottom = i + 1 == count ? client.bottom : top + height;
        places.push_back({client.left, top, client.right, bottom});
        top = bottom;
    }
    return places;
}

}  // namespace vesk
