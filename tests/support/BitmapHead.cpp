/*
 * Builds the bytes that precede a bitmap's pixel rows. BitmapHead makes a string of zeros as long
 * as the pixel offset, then writes the fields into it, lowest byte first, so what it skips stays
 * 0.
 */
#include "support/BitmapHead.h"

#include <cstddef>

namespace vesk::test {

namespace {

void Put16(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFFU);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFFU);
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, value & 0xFFFFU);
    Put16(bytes, at + 2, value >> 16);
}

}  // namespace

std::string BitmapHead(std::int32_t columns, std::int32_t lines, int bitsPerPixel,
                       std::uint32_t rowLength) {
    const bool palette = bitsPerPixel == 8;
    // 14 + 40 header bytes, plus 256 x 4 palette bytes for 8 bits: 54 + 1024 = 1078.
    const std::uint32_t offset = palette ? 1078 : 54;
    std::string head(offset, '\0');
    Put16(head, 0, 0x4D42);  // "BM"
    Put32(head, 2, offset + rowLength * static_cast<std::uint32_t>(lines));
    Put32(head, 10, offset);
    Put32(head, 14, 40);
    Put32(head, 18, static_cast<std::uint32_t>(columns));
    Put32(head, 22, static_cast<std::uint32_t>(lines));
    Put16(head, 26, 1);
    Put16(head, 28, static_cast<std::uint32_t>(bitsPerPixel));
    Put32(head, 34, rowLength * static_cast<std::uint32_t>(lines));
    if (palette) {
        for (std::size_t i = 0; i < 256; ++i) {
            // Three equal colour bytes make a grey; the fourth byte of the entry keeps its 0.
            head[54 + 4 * i] = head[55 + 4 * i] = head[56 + 4 * i] = static_cast<char>(i);
        }
    }
    return head;
}

}  // namespace vesk::test
