// The TIFF reader over arbitrary bytes, checked against libtiff's own colour reader
// (TIFFReadRGBAImage, with the alpha it drops read from the samples: TiffReference.h), a separate
// road through the library that turns every kind of image into red, green, blue and alpha: where
// both give an image, the reader's size is the header's and each pixel is the grey of the colour
// reader's pixel, which must be grey and opaque; a refusal for a colour or transparent pixel must
// point at a pixel the colour reader finds so; every refusal has a reason, and libtiff prints
// nothing. Read again by a caller that accepts 16-bit images: every file of 1 to 8 bits gives the
// same 8-bit image; a 16-bit image only for a file the 8-bit caller is refused as more than 8
// bits a sample, and, where the statement of the format (DecodeDeepTiffReference) decodes the
// file, of its size, depth and samples.

#include <algorithm>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "TiffReference.h"
#include "core/formats/TiffFile.h"

namespace {

constexpr std::uint64_t kMemory = std::uint64_t{64} << 20;

}  // namespace

// The same bytes read by a caller that accepts 16-bit images, against the 8-bit read `eight` and
// the statement of the format.
void CheckDeepRead(std::span<const std::uint8_t> bytes, const vesk::GreyImageResult& eight) {
    const vesk::GreyImageResult deep = vesk::ReadTiffBytes(bytes, {7, kMemory, true});
    VESK_FUZZ_CHECK(!(deep.image.has_value() && deep.deepImage.has_value()));
    VESK_FUZZ_CHECK(static_cast<bool>(deep) == deep.reason.empty());
    if (eight) {
        VESK_FUZZ_CHECK(deep.image.has_value());
        VESK_FUZZ_CHECK(deep.image->columns() == eight.image->columns() &&
                        deep.image->lines() == eight.image->lines());
        VESK_FUZZ_CHECK(std::equal(deep.image->cells().begin(), deep.image->cells().end(),
                                   eight.image->cells().begin()));
        return;
    }
    if (!deep.deepImage) return;
    VESK_FUZZ_CHECK(
        vesk::fuzz::Mentions(eight.reason, "it is a 16-bit image") ||
        vesk::fuzz::Mentions(eight.reason, " bits per sample; VESK reads images of 1 to 8"));
    VESK_FUZZ_CHECK(deep.deepSamples.bits >= 9 && deep.deepSamples.bits <= 16);
    VESK_FUZZ_CHECK(deep.deepSamples.maximum == (1U << deep.deepSamples.bits) - 1);
    const vesk::fuzz::DeepTiffReference reference =
        vesk::fuzz::DecodeDeepTiffReference(bytes, kMemory);
    if (!reference.decoded) return;
    VESK_FUZZ_CHECK(static_cast<std::uint32_t>(deep.deepImage->columns()) == reference.width);
    VESK_FUZZ_CHECK(static_cast<std::uint32_t>(deep.deepImage->lines()) == reference.length);
    VESK_FUZZ_CHECK(deep.deepSamples.bits == reference.bits);
    VESK_FUZZ_CHECK(deep.deepSamples.signedByOrder == reference.signedByOrder);
    const auto samples = deep.deepImage->cells();
    VESK_FUZZ_CHECK(std::equal(samples.begin(), samples.end(), reference.samples.begin()));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const vesk::GreyImageResult result = vesk::ReadTiffBytes(bytes, {7, kMemory});
    VESK_FUZZ_CHECK(result.image.has_value() == result.reason.empty());
    CheckDeepRead(bytes, result);
    if (!result && !vesk::fuzz::Mentions(result.reason, "the pixel at line")) return 0;
    const vesk::fuzz::TiffReference reference = vesk::fuzz::DecodeTiffReference(bytes, kMemory);
    if (!reference.decoded) return 0;

    if (result) {
        VESK_FUZZ_CHECK(static_cast<std::uint32_t>(result.image->columns()) == reference.width);
        VESK_FUZZ_CHECK(static_cast<std::uint32_t>(result.image->lines()) == reference.length);
        const auto cells = result.image->cells();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            VESK_FUZZ_CHECK(vesk::fuzz::GreyAndOpaque(reference.abgr[i]));
            VESK_FUZZ_CHECK(TIFFGetR(reference.abgr[i]) == cells[i]);
        }
        return 0;
    }
    // "the pixel at line L, column C": that pixel is colour or not opaque for the colour reader
    // too.
    const std::size_t at = result.reason.find("the pixel at line ");
    std::size_t line = 0;
    std::size_t column = 0;
    VESK_FUZZ_CHECK(std::sscanf(result.reason.c_str() + at, "the pixel at line %zu, column %zu",
                                &line, &column) == 2);
    VESK_FUZZ_CHECK(line < reference.length && column < reference.width);
    VESK_FUZZ_CHECK(!vesk::fuzz::GreyAndOpaque(reference.abgr[line * reference.width + column]));
    return 0;
}
