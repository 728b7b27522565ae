// The PGM reader over arbitrary bytes: it must accept exactly the files the format allows
// (compared with the statement of the format in References.h), give their tones scaled as the
// format says, never allocate beyond the bytes a binary file holds or the memory it is given,
// and give a reason for every refusal; the same with the size said to be one byte shorter.

#include <istream>

#include "FuzzSupport.h"
#include "References.h"
#include "core/formats/Pgm.h"

namespace {

constexpr std::uint64_t kMemory = 1U << 20;

void CheckAgainstReference(std::span<const std::uint8_t> bytes, std::uint64_t claimedSize) {
    vesk::fuzz::ByteStreamBuffer buffer(bytes);
    std::istream in(&buffer);
    const vesk::PgmReadResult result = vesk::ReadPgmStream(in, claimedSize, kMemory);
    const vesk::fuzz::ExpectedPgm expected =
        vesk::fuzz::ExpectPgm(bytes.first(static_cast<std::size_t>(claimedSize)), kMemory);
    VESK_FUZZ_CHECK(result.image.has_value() == result.reason.empty());
    VESK_FUZZ_CHECK(result.image.has_value() == expected.valid);
    if (!result) return;
    VESK_FUZZ_CHECK(result.image->columns() == expected.width);
    VESK_FUZZ_CHECK(result.image->lines() == expected.height);
    VESK_FUZZ_CHECK(result.image->cellCount() <= claimedSize);
    const auto cells = result.image->cells();
    VESK_FUZZ_CHECK(
        std::equal(cells.begin(), cells.end(), expected.pixels.begin(), expected.pixels.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    CheckAgainstReference(bytes, size);
    if (size > 0) CheckAgainstReference(bytes, size - 1);
    return 0;
}
