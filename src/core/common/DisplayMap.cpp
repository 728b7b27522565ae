/*
 * Fills a table with one grey per tone, so that showing a pixel is one lookup; the range is given,
 * or found in one pass over the tones.
 */
#include "core/common/DisplayMap.h"

#include <algorithm>

namespace vesk {

DisplayMap DisplayMap::spanning(std::uint16_t lowest, std::uint16_t highest) {
    DisplayMap map;
    // Bounds given in reverse are swapped, so that the unsigned range cannot wrap.
    map.lowest_ = std::min(lowest, highest);
    map.highest_ = std::max(lowest, highest);
    map.greys_.assign(kDeepTones, 0);
    const std::uint32_t low = map.lowest_;
    const std::uint32_t high = map.highest_;
    const std::uint32_t range = high - low;
    // Tones below the range keep the 0 from assign.
    for (std::uint32_t tone = low; tone < kDeepTones; ++tone) {
        std::uint8_t grey = 255;
        // Handled apart: the division below would be by zero.
        if (range == 0) {
            grey = tone == low ? kFlatGrey : 255;
        } else if (tone <= high) {
            // The product is at most 65535 x 255, within 32 bits; in 1000..3000, tone 2000 gives
            // 255000 / 2000 = 127.
            grey = static_cast<std::uint8_t>((tone - low) * 255U / range);
        }
        map.greys_[tone] = grey;
    }
    return map;
}

DisplayMap DisplayMap::of(std::span<const std::uint16_t> tones) {
    if (tones.empty()) return spanning(0, static_cast<std::uint16_t>(kDeepTones - 1));
    // Two plain accumulators, which the compiler runs many tones at a time.
    std::uint16_t lowest = tones.front();
    std::uint16_t highest = tones.front();
    for (const std::uint16_t tone : tones) {
        lowest = std::min(lowest, tone);
        highest = std::max(highest, tone);
    }
    return spanning(lowest, highest);
}

}  // namespace vesk
