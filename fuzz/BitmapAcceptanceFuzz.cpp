// The acceptance path that the open command and the command-line program share, from a real
// file: bytes in, either an image or a reason out (never neither, never both). 8-bit files the
// format allows are accepted whatever their size and given as their tones, 24-bit ones refused as
// colour files, anything else refused with a reason naming the file.

#include <algorithm>

#include "FuzzSupport.h"
#include "References.h"
#include "core/common/Texts.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/ImageLoading.h"
#include "core/formats/RawImage.h"
#include "core/formats/bmp/Bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::filesystem::path path = vesk::fuzz::ScratchFolder() / "picture.bmp";
    vesk::fuzz::WriteScratchFile(path, bytes);
    VESK_FUZZ_CHECK(vesk::FileSizeOf(path) == static_cast<std::int64_t>(size));

    // Run-length files may claim large rasters in a few bytes; within this much the acceptance path
    // is followed to the pixels, beyond it only the headers (the memory check is not this
    // target's).
    constexpr std::uint64_t kFollowed = 1U << 20;
    const vesk::fuzz::ExpectedBmp expected = vesk::fuzz::ExpectBmp(bytes, kFollowed);

    // The headers alone tell the same story as the whole file, but for the run-length data.
    const vesk::BmpInfoResult info = vesk::ReadBmpInfo(path);
    VESK_FUZZ_CHECK(info.info.has_value() == expected.headersValid);
    VESK_FUZZ_CHECK(info.info.has_value() == info.reason.empty());
    if (info) {
        VESK_FUZZ_CHECK(info.info->width == expected.width);
        VESK_FUZZ_CHECK(info.info->height == expected.lines);
        VESK_FUZZ_CHECK(info.info->bytesPerPixel == expected.bytesPerPixel);
        VESK_FUZZ_CHECK(info.info->topDown == expected.topDown);
        VESK_FUZZ_CHECK(info.info->runLength == expected.runLength);
        VESK_FUZZ_CHECK(info.info->pixelOffset == expected.pixelStart);
        VESK_FUZZ_CHECK(info.info->tones == expected.tones);
    } else {
        VESK_FUZZ_CHECK(vesk::fuzz::Mentions(info.reason, path.string()));
    }

    if (expected.headersValid && expected.bytesPerPixel == 1 &&
        static_cast<std::uint64_t>(expected.width) * static_cast<std::uint64_t>(expected.lines) >
            kFollowed) {
        return 0;
    }
    for (const unsigned bytesPerPixel : {vesk::kProgramBytesPerPixel, vesk::kBatchBytesPerPixel}) {
        const vesk::LoadedImage loaded = vesk::LoadBitmapImage(path, bytesPerPixel);
        VESK_FUZZ_CHECK(loaded.image.has_value() == loaded.reason.empty());
        if (!expected.headersValid || (expected.bytesPerPixel == 1 && !expected.valid)) {
            VESK_FUZZ_CHECK(!loaded);
            VESK_FUZZ_CHECK(!loaded.rgbRefusal);
            VESK_FUZZ_CHECK(vesk::fuzz::Mentions(loaded.reason, path.string()));
            continue;
        }
        if (expected.bytesPerPixel == 3) {
            VESK_FUZZ_CHECK(!loaded);
            VESK_FUZZ_CHECK(loaded.rgbRefusal);
            VESK_FUZZ_CHECK(loaded.reason == vesk::texts::kRgbBitmapRefusal);
            continue;
        }
        // A valid 8-bit file is never larger than the bytes the fuzzer gives, so it always fits.
        VESK_FUZZ_CHECK(loaded);
        VESK_FUZZ_CHECK(!loaded.rgbRefusal);
        const vesk::GreyRaster& image = *loaded.image;
        VESK_FUZZ_CHECK(image.lines() == expected.lines);
        VESK_FUZZ_CHECK(image.columns() == expected.width);
        VESK_FUZZ_CHECK(std::equal(image.cells().begin(), image.cells().end(),
                                   expected.pixels.begin(), expected.pixels.end()));
    }
    return 0;
}
