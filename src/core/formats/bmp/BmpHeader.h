#pragma once
// The headers of a bitmap file, judged before a single pixel is read: the 14-byte file header,
// an information header of any of the sizes the format has known (12 bytes for the oldest, with
// 16-bit width and height and 3-byte palette entries; 40, 52, 56, 64, 108 and 124 bytes for the
// later ones, which share their first 40 bytes), and the palette, turned into the grey tone of
// each pixel value.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vesk::detail {

inline constexpr std::size_t kBmpFileHeaderBytes = 14;
// Enough to hold the file header and the size field of the information header.
inline constexpr std::size_t kBmpHeaderProbeBytes = kBmpFileHeaderBytes + 4;
inline constexpr std::size_t kBmpLargestHeaders = kBmpFileHeaderBytes + 124;
inline constexpr std::size_t kBmpLargestPalette = 256 * 4;

// The shape of a bitmap whose headers passed every check.
struct BmpLayout {
    std::int32_t width = 0;
    std::int32_t lines = 0;
    bool topDown = false;
    int bytesPerPixel = 1;
    bool runLength = false;       // 8-bit run-length coding (compression 1)
    std::uint64_t rowLength = 0;  // an uncompressed row in the file, fill bytes included
    std::uint32_t headerEnd = 0;  // the file header and the information header
    std::uint32_t paletteEntries = 0;
    std::uint32_t paletteEntryBytes = 4;
    std::uint64_t paletteEnd = 0;
    std::uint64_t pixelOffset = 0;  // from the file header: where the pixel data starts
};

// How many bytes of headers the file has, from its first kBmpHeaderProbeBytes bytes (`probe`
// may be shorter when the file is): 0 with `reason` set when they already refuse the file.
[[nodiscard]] std::size_t BmpHeadersLength(std::span<const std::uint8_t> probe,
                                           std::string& reason);

// Checks the headers (`head` holds the BmpHeadersLength bytes, or fewer when the file ended),
// and that a file of `size` bytes holds its palette and, for uncompressed files, every row they
// promise. Empty when the file can be read, else the reason.
[[nodiscard]] std::string CheckBmpHeaders(std::span<const std::uint8_t> head, std::uint64_t size,
                                          BmpLayout& layout);

// The grey tone each pixel value stands for: the grey of its entry when the entry is grey (its
// red, green and blue equal), 0 past the last entry, and 0 for an entry of colour, whose pixels
// make the file a colour image (ColourEntriesOfPalette). Without a palette, the value itself.
using ToneTable = std::array<std::uint8_t, 256>;
[[nodiscard]] ToneTable TonesOfPalette(std::span<const std::uint8_t> palette,
                                       std::uint32_t entryBytes);
// The values whose palette entries have a colour. A palette may hold colours no pixel uses (a
// paint program's 256 colours, a map file); only a pixel that uses one makes a colour image.
using ColourEntries = std::bitset<256>;
[[nodiscard]] ColourEntries ColourEntriesOfPalette(std::span<const std::uint8_t> palette,
                                                   std::uint32_t entryBytes);
[[nodiscard]] bool IsIdentity(const ToneTable& tones);
[[nodiscard]] ToneTable IdentityTones();

}  // namespace vesk::detail
