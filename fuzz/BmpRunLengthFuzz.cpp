// Run-length coded 8-bit bitmaps: the first bytes of the input choose a width, a height and a
// palette, the rest is the coded data behind a valid header, so that every input reaches the
// decoder. The reader's tones must be those of the format's letter (References.h), and it must
// refuse exactly the data that would write past a line's padded end or the last line.

#include <istream>
#include <vector>

#include "FuzzSupport.h"
#include "References.h"
#include "core/formats/bmp/Bmp.h"

namespace {

constexpr std::uint64_t kMemory = 1U << 20;

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A 40-byte header with `entries` palette entries, `kind` choosing their tones: an identity ramp,
// greys in reverse, greys with one colour among them, or a short grey palette.
std::vector<std::uint8_t> Header(std::uint32_t width, std::uint32_t height, std::uint8_t kind) {
    const std::uint32_t entries = kind % 4 == 3 ? 1 + kind / 4 % 64 : 256;
    std::vector<std::uint8_t> bytes(54 + 4 * entries, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    Put32(bytes, 10, static_cast<std::uint32_t>(bytes.size()));
    Put32(bytes, 14, 40);
    Put32(bytes, 18, width);
    Put32(bytes, 22, height);
    bytes[26] = 1;
    bytes[28] = 8;
    Put32(bytes, 30, 1);
    Put32(bytes, 46, entries == 256 ? 0 : entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
        auto grey = static_cast<std::uint8_t>(kind % 4 == 1   ? 255 - i
                                              : kind % 4 == 3 ? i * 3 + 1
                                                              : i);
        std::uint8_t* entry = bytes.data() + 54 + 4 * i;
        entry[0] = entry[1] = entry[2] = grey;
        if (kind % 4 == 2 && i == kind / 4)
            entry[1] ^= 0x40;  // one colour: a pixel that uses it refuses the file
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t width = 1 + (data[0] | (data[1] & 0x01) << 8);  // 1..512
    const std::uint32_t height = 1 + data[2] % 64;
    std::vector<std::uint8_t> bytes = Header(width, height, data[3]);
    bytes.insert(bytes.end(), data + 4, data + size);

    vesk::fuzz::ByteStreamBuffer buffer(bytes);
    std::istream in(&buffer);
    const vesk::BmpReadResult result = vesk::ReadBmpStream(in, bytes.size(), kMemory);
    const vesk::fuzz::ExpectedBmp expected = vesk::fuzz::ExpectBmp(bytes, kMemory);
    VESK_FUZZ_CHECK(expected.headersValid);
    VESK_FUZZ_CHECK(result.image.has_value() == result.reason.empty());
    VESK_FUZZ_CHECK(result.image.has_value() == expected.valid);
    if (!result) {
        // Every refusal of the data says what was wrong with it, or which pixel has a colour.
        VESK_FUZZ_CHECK(vesk::fuzz::Mentions(
            result.reason, expected.colourPixel ? "it is a colour image" : "run-length data"));
        return 0;
    }
    VESK_FUZZ_CHECK(result.image->width == static_cast<std::int32_t>(width));
    VESK_FUZZ_CHECK(result.image->height == static_cast<std::int32_t>(height));
    const auto cells = result.image->rows.cells();
    VESK_FUZZ_CHECK(
        std::equal(cells.begin(), cells.end(), expected.pixels.begin(), expected.pixels.end()));
    return 0;
}
