// The PGM reader over arbitrary bytes: it must accept exactly the files the format allows
// (compared with the statement of the format in References.h), give their tones scaled as the
// format says, never allocate beyond the bytes a binary file holds or the memory it is given,
// and give a reason for every refusal; the same with the size said to be one byte shorter. Read
// once as a caller of 8-bit images only, once as one that takes 16-bit images too (a maximum of
// 256 to 65535 then gives its samples as stored).

#include <istream>

#include "FuzzSupport.h"
#include "References.h"
#include "core/formats/Pgm.h"

namespace {

constexpr std::uint64_t kMemory = 1U << 20;

template <class Cells, class Expected>
void CheckRaster(const Cells& raster, const Expected& pixels,
                 const vesk::fuzz::ExpectedPgm& expected, std::uint64_t claimedSize) {
    VESK_FUZZ_CHECK(raster.columns() == expected.width);
    VESK_FUZZ_CHECK(raster.lines() == expected.height);
    VESK_FUZZ_CHECK(raster.cellCount() <= claimedSize);
    const auto cells = raster.cells();
    VESK_FUZZ_CHECK(std::equal(cells.begin(), cells.end(), pixels.begin(), pixels.end()));
}

void CheckAgainstReference(std::span<const std::uint8_t> bytes, std::uint64_t claimedSize,
                           bool acceptsDeep) {
    vesk::fuzz::ByteStreamBuffer buffer(bytes);
    std::istream in(&buffer);
    const vesk::PgmReadResult result =
        vesk::ReadPgmStream(in, claimedSize, vesk::PgmReadOptions{kMemory, acceptsDeep});
    const vesk::fuzz::ExpectedPgm expected = vesk::fuzz::ExpectPgm(
        bytes.first(static_cast<std::size_t>(claimedSize)), kMemory, acceptsDeep);
    const bool read = result.image.has_value() || result.deepImage.has_value();
    VESK_FUZZ_CHECK(!(result.image.has_value() && result.deepImage.has_value()));
    VESK_FUZZ_CHECK(read == result.reason.empty());
    VESK_FUZZ_CHECK(read == expected.valid);
    if (!read) return;
    VESK_FUZZ_CHECK(result.deepImage.has_value() == (expected.maxValue > 255));
    if (result.deepImage) {
        VESK_FUZZ_CHECK(result.deepSamples.maximum == expected.maxValue);
        CheckRaster(*result.deepImage, expected.deepPixels, expected, claimedSize);
    } else {
        CheckRaster(*result.image, expected.pixels, expected, claimedSize);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (const bool acceptsDeep : {false, true}) {
        CheckAgainstReference(bytes, size, acceptsDeep);
        if (size > 0) CheckAgainstReference(bytes, size - 1, acceptsDeep);
    }
    return 0;
}
