#pragma once
// Two-byte samples as files store them, most or least significant byte first, and as the machine
// holds them: a 16-bit image in memory is always in the machine's own order.

#include <bit>
#include <cstdint>
#include <span>

namespace vesk {

[[nodiscard]] constexpr std::uint16_t SwappedBytes(std::uint16_t sample) {
    return static_cast<std::uint16_t>((sample >> 8) | (sample << 8));
}

// Turns samples read as they lay in a file of the order given into the machine's order, in place.
inline void ToMachineOrder(std::span<std::uint16_t> samples, bool bigEndian) {
    constexpr bool kMachineBig = std::endian::native == std::endian::big;
    if (bigEndian == kMachineBig) return;
    for (std::uint16_t& sample : samples) sample = SwappedBytes(sample);
}

// The same the other way, for samples about to be written in the order given.
inline void ToFileOrder(std::span<std::uint16_t> samples, bool bigEndian) {
    ToMachineOrder(samples, bigEndian);
}

}  // namespace vesk
