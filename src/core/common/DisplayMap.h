#pragma once
// How a 16-bit image is shown on a grey scale of 256 steps: the display map stretches the image's
// own range of tones, from its smallest to its largest, onto 0..255. A camera's 12-bit image or a
// detector's faint frame uses only a part of 0..65535, and shown as its top 8 bits it would be
// nearly black or nearly flat; stretched, every image uses the whole scale. The map changes only
// what is shown: the readout, the statistics and the treatment see the stored tones.

#include <cstdint>
#include <span>
#include <vector>

namespace vesk {

inline constexpr std::size_t kDeepTones = 65536;

class DisplayMap {
public:
    // An image of one tone has no range to stretch: it shows as the middle of the scale, which
    // says neither "black" nor "white" of a tone that may be either.
    static constexpr std::uint8_t kFlatGrey = 128;

    // The map of an image whose tones run from `lowest` to `highest` (lowest <= highest): tone t
    // of that range shows as trunc((t - lowest) x 255 / (highest - lowest)), in integers, so that
    // `lowest` is black, `highest` white, and an image of 8-bit values x 257 spanning 0..65535
    // shows each value as itself. Tones below the range show black, above it white. Throws
    // std::bad_alloc when the table (one byte a tone) cannot be had.
    [[nodiscard]] static DisplayMap spanning(std::uint16_t lowest, std::uint16_t highest);
    // The map of the range that `tones` cover; an image without pixels gets the map of 0..65535.
    [[nodiscard]] static DisplayMap of(std::span<const std::uint16_t> tones);

    [[nodiscard]] std::uint8_t operator()(std::uint16_t tone) const { return greys_[tone]; }
    [[nodiscard]] std::uint16_t lowest() const { return lowest_; }
    [[nodiscard]] std::uint16_t highest() const { return highest_; }

private:
    DisplayMap() = default;
    std::vector<std::uint8_t> greys_;  // kDeepTones entries, tone 0 first
    std::uint16_t lowest_ = 0;
    std::uint16_t highest_ = 0;
};

}  // namespace vesk
