#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace vesk::detail {

// Reads up to `size` bytes at `offset` of a PNG file into `out`: the bytes got, -1 on a read error.
using PngByteReader =
    std::function<std::int64_t(std::uint64_t offset, std::uint8_t* out, std::size_t size)>;

// The image a grey PNG's data holds: `width` x `height` samples of 1 or 2 bytes.
struct GreyRowsLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t sampleBytes = 1;
};

// The most DecodeGreyRows holds beside the cells it fills.
inline constexpr std::uint64_t kGreyRowsDecoderBytes = std::uint64_t{256} << 10;

// The rows of a grey, non-interlaced PNG of 8 or 16 bits a sample, decoded straight into
// `cells` (width x height samples; a 16-bit one in the machine's order): the file's image data
// chunks inflated and their rows unfiltered in place, on a thread of their own beside the
// caller's for an image of more than a few rows. libpng's row reader does the same work a row at
// a time through its transforms, about four times slower.
//
// True only when the data is whole and clean: every image data chunk's CRC right, the zlib
// stream well formed and its checksum right, ending with the last row, each row's filter one the
// format knows. Otherwise false and `cells` holds anything: the caller reads the file through
// libpng, which gives its own reason for a damaged file and its own tolerance for a flawed one.
// `fileSize` bounds every chunk; nothing is allocated beyond a few small buffers.
[[nodiscard]] bool DecodeGreyRows(const PngByteReader& read, std::uint64_t fileSize,
                                  const GreyRowsLayout& layout, std::span<std::uint8_t> cells);

}  // namespace vesk::detail
