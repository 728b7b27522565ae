// The bitmap reader over arbitrary bytes: it must accept exactly the files the format allows,
// give back their pixels in the right order, never allocate more than the bytes could fill, and
// give a reason for every refusal.

#include <cstring>
#include <istream>

#include "FuzzSupport.h"
#include "References.h"
#include "core/imaging/Bmp.h"

namespace {

using vesk::fuzz::ExpectedBmp;

void CheckAgainstReference(std::span<const std::uint8_t> bytes, std::uint64_t claimedSize) {
    vesk::fuzz::ByteStreamBuffer buffer(bytes);
    std::istream in(&buffer);
    const vesk::BmpReadResult result = vesk::ReadBmpStream(in, claimedSize);

    // The reader trusts the size it is given: the bytes beyond it are not the file's.
    const ExpectedBmp expected = vesk::fuzz::ExpectBmp(bytes.first(static_cast<std::size_t>(claimedSize)));
    VESK_FUZZ_CHECK(result.image.has_value() == result.reason.empty());
    VESK_FUZZ_CHECK(result.image.has_value() == expected.valid);
    if (!result) return;

    const vesk::BmpRows& image = *result.image;
    VESK_FUZZ_CHECK(image.width == expected.width);
    VESK_FUZZ_CHECK(image.height == expected.lines);
    VESK_FUZZ_CHECK(image.bytesPerPixel == expected.bytesPerPixel);
    VESK_FUZZ_CHECK(image.rows.lines() == expected.lines);
    const auto rowBytes = static_cast<std::size_t>(expected.width) * static_cast<std::size_t>(expected.bytesPerPixel);
    VESK_FUZZ_CHECK(static_cast<std::size_t>(image.rows.columns()) == rowBytes);
    VESK_FUZZ_CHECK(vesk::BmpRowLength(expected.width, expected.bytesPerPixel) == expected.rowLength);
    // What was allocated is bounded by what the file holds.
    VESK_FUZZ_CHECK(image.rows.cellCount() <= claimedSize);

    for (std::int32_t line = 0; line < expected.lines; ++line) {
        const std::uint64_t start = vesk::fuzz::RowStartInFile(expected, line);
        VESK_FUZZ_CHECK(std::memcmp(image.rows.row(line).data(), bytes.data() + start, rowBytes) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    CheckAgainstReference(bytes, size);
    // The same bytes said to be one shorter: a file whose last row lacks one byte is refused.
    if (size > 0) CheckAgainstReference(bytes, size - 1);
    return 0;
}
