// The FITS reader over arbitrary bytes, checked against the statement of the format in
// FitsReference.h: where the statement understands the file (the plain cases, without tile
// compression), an image the reader gives must hold, pixel for pixel, the values it gives, the
// file's last row on top, and a file it refuses must be refused, for its reason or as damaged;
// an image it expects may be refused only for the memory or as damaged. Whatever the bytes, the
// reader gives an image or a reason, never both; read by a caller of 8-bit images, a 16-bit
// image is refused with the one reason such callers have always had, and an 8-bit one is the same.

#include <algorithm>
#include <string>
#include <vector>

#include "FitsReference.h"
#include "FuzzSupport.h"
#include "core/formats/FitsFile.h"

namespace {

constexpr std::uint64_t kMemory = std::uint64_t{64} << 20;

using vesk::fuzz::Mentions;

bool Damaged(const std::string& reason) {
    return reason.rfind("the FITS data is damaged (", 0) == 0 ||
           reason.rfind("the file ends before", 0) == 0;
}

// The start of the reason the statement gives for a refusal.
const char* ReasonOf(vesk::fuzz::FitsRefusal refusal) {
    using vesk::fuzz::FitsRefusal;
    switch (refusal) {
    case FitsRefusal::NoImage:
        return "it holds no image";
    case FitsRefusal::Axes:
        return "it is a FITS image of ";
    case FitsRefusal::Samples:
        return "it is a FITS image of ";
    case FitsRefusal::ScaledBytes:
        return "it is a FITS image of 8-bit samples scaled";
    case FitsRefusal::NoPixels:
        return "the image has no pixels";
    case FitsRefusal::EndsEarly:
        return "the file ends ";
    case FitsRefusal::PixelValue:
        return "its samples, scaled by BSCALE";
    case FitsRefusal::None:
        break;
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const vesk::GreyImageResult result = vesk::ReadFitsBytes(bytes, {7, kMemory, true});
    VESK_FUZZ_CHECK(static_cast<bool>(result) == result.reason.empty());
    VESK_FUZZ_CHECK(!(result.image.has_value() && result.deepImage.has_value()));

    // A caller of 8-bit images.
    const vesk::GreyImageResult eight = vesk::ReadFitsBytes(bytes, {7, kMemory, false});
    if (result.deepImage) {
        VESK_FUZZ_CHECK(!eight);
        VESK_FUZZ_CHECK(eight.reason ==
                        "it is a 16-bit image; VESK reads images of 8 bits or fewer per sample");
    } else if (result.image) {
        VESK_FUZZ_CHECK(eight.image.has_value());
        VESK_FUZZ_CHECK(eight.image->columns() == result.image->columns());
        VESK_FUZZ_CHECK(eight.image->lines() == result.image->lines());
        const auto a = eight.image->cells();
        const auto b = result.image->cells();
        VESK_FUZZ_CHECK(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    } else {
        VESK_FUZZ_CHECK(!eight);
    }

    const vesk::fuzz::ExpectedFits expected = vesk::fuzz::ExpectFits(bytes);
    using vesk::fuzz::FitsVerdict;
    if (expected.verdict == FitsVerdict::NotUnderstood) return 0;
    if (expected.verdict == FitsVerdict::Refused) {
        VESK_FUZZ_CHECK(!result);
        const std::string why = ReasonOf(expected.refusal);
        if (!Damaged(result.reason)) {
            VESK_FUZZ_CHECK(result.reason.rfind(why, 0) == 0);
        }
        if (expected.refusal == vesk::fuzz::FitsRefusal::PixelValue) {
            VESK_FUZZ_CHECK(Mentions(
                result.reason, "the pixel at line " + std::to_string(expected.faultLine) +
                                   ", column " + std::to_string(expected.faultColumn) + " is "));
        }
        return 0;
    }
    if (!result) {
        VESK_FUZZ_CHECK(Damaged(result.reason) || Mentions(result.reason, "memory"));
        return 0;
    }
    const bool deep = expected.bitpix == 16;
    VESK_FUZZ_CHECK(result.deepImage.has_value() == deep);
    std::vector<std::int32_t> got;
    if (deep) {
        VESK_FUZZ_CHECK(result.deepImage->columns() == expected.columns);
        VESK_FUZZ_CHECK(result.deepImage->lines() == expected.lines);
        VESK_FUZZ_CHECK(result.deepSamples.signedByOrder == expected.signedByOrder);
        for (const std::uint16_t value : result.deepImage->cells()) got.push_back(value);
    } else {
        VESK_FUZZ_CHECK(result.image->columns() == expected.columns);
        VESK_FUZZ_CHECK(result.image->lines() == expected.lines);
        for (const std::uint8_t value : result.image->cells()) got.push_back(value);
    }
    VESK_FUZZ_CHECK(got == expected.values);
    return 0;
}
