// The bitmap reader over arbitrary bytes: it must accept exactly the files the format allows
// (compared with the statement of the format in References.h, run-length data decoded there by
// the letter of the format), give back their tones in the right order, never allocate beyond
// the memory it is given, and give a reason for every refusal.

#include <istream>

#include "FuzzSupport.h"
#include "References.h"
#include "core/formats/bmp/Bmp.h"

namespace {

using vesk::fuzz::ExpectedBmp;

// The memory the reader may give a raster: run-length files can claim any size in a few bytes.
constexpr std::uint64_t kMemory = 1U << 20;

void CheckAgainstReference(std::span<const std::uint8_t> bytes, std::uint64_t claimedSize) {
    vesk::fuzz::ByteStreamBuffer buffer(bytes);
    std::istream in(&buffer);
    const vesk::BmpReadResult result = vesk::ReadBmpStream(in, claimedSize, kMemory);

    // The reader trusts the size it is given: the bytes beyond it are not the file's.
    const ExpectedBmp expected =
        vesk::fuzz::ExpectBmp(bytes.first(static_cast<std::size_t>(claimedSize)), kMemory);
    VESK_FUZZ_CHECK(result.image.has_value() == result.reason.empty());
    VESK_FUZZ_CHECK(result.image.has_value() == expected.valid);
    if (!result) return;

    const vesk::BmpRows& image = *result.image;
    VESK_FUZZ_CHECK(image.width == expected.width);
    VESK_FUZZ_CHECK(image.height == expected.lines);
    VESK_FUZZ_CHECK(image.bytesPerPixel == expected.bytesPerPixel);
    VESK_FUZZ_CHECK(image.rows.lines() == expected.lines);
    VESK_FUZZ_CHECK(image.rows.columns() == expected.width * expected.bytesPerPixel);
    VESK_FUZZ_CHECK(vesk::BmpRowLength(expected.width, expected.bytesPerPixel) ==
                    expected.rowLength);
    // What was allocated is bounded by what the file holds, or for run-length data by the memory.
    VESK_FUZZ_CHECK(image.rows.cellCount() <= (expected.runLength ? kMemory : claimedSize));
    VESK_FUZZ_CHECK(std::equal(image.rows.cells().begin(), image.rows.cells().end(),
                               expected.pixels.begin(), expected.pixels.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    CheckAgainstReference(bytes, size);
    // The same bytes said to be one shorter: a file whose last row lacks one byte is refused.
    if (size > 0) CheckAgainstReference(bytes, size - 1);
    return 0;
}
