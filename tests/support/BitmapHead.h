#pragma once

#include <cstdint>
#include <string>

namespace vesk::test {

// The headers of a well-formed bitmap of `columns` x `lines` pixels, bottom line first, each row
// `rowLength` bytes: the file header, the 40-byte information header and, for 8 bits per pixel,
// the grey palette (entry i is grey i).
[[nodiscard]] std::string BitmapHead(std::int32_t columns, std::int32_t lines, int bitsPerPixel,
                                     std::uint32_t rowLength);

}  // namespace vesk::test
