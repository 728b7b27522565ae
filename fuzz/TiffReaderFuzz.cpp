// The TIFF reader over arbitrary bytes, checked against libtiff's own colour reader
// (TIFFReadRGBAImage), a separate road through the library that turns every kind of image into
// red, green, blue and alpha: where both give an image, the reader's size is the header's and
// each pixel is the grey of the colour reader's pixel, which must be grey and opaque; a refusal for
// a colour or transparent pixel must point at a pixel the colour reader finds so; every refusal
// has a reason, and libtiff prints nothing.

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include <tiffio.h>

#include "FuzzSupport.h"
#include "core/imaging/TiffFile.h"

namespace {

constexpr std::uint64_t kMemory = std::uint64_t{64} << 20;

struct Input {
    std::span<const std::uint8_t> bytes;
    std::uint64_t at = 0;
};

tmsize_t Read(thandle_t h, void* out, tmsize_t n) {
    auto* input = static_cast<Input*>(h);
    const std::uint64_t left = input->at < input->bytes.size() ? input->bytes.size() - input->at : 0;
    const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n)));
    if (got > 0) std::memcpy(out, input->bytes.data() + input->at, got);
    input->at += got;
    return static_cast<tmsize_t>(got);
}
tmsize_t Write(thandle_t, void*, tmsize_t) { return -1; }
toff_t Seek(thandle_t h, toff_t offset, int whence) {
    auto* input = static_cast<Input*>(h);
    const std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? input->at : input->bytes.size();
    input->at = base + offset;
    return input->at;
}
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t h) { return static_cast<Input*>(h)->bytes.size(); }
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Reference {
    bool decoded = false;
    std::uint32_t width = 0;
    std::uint32_t length = 0;
    std::vector<std::uint32_t> abgr;  // top line first
};

Reference DecodeReference(std::span<const std::uint8_t> bytes) {
    Reference reference;
    Input input{bytes, 0};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMemory / 2));
    TIFF* tiff = TIFFClientOpenExt("reference", "rm", &input, Read, Write, Seek, Close, Size, Map,
                                   Unmap, options);
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) return reference;
    char message[1024] = {};
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &reference.width) == 1 &&
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &reference.length) == 1 &&
        static_cast<std::uint64_t>(reference.width) * reference.length * 4 <= kMemory &&
        TIFFRGBAImageOK(tiff, message) == 1) {
        reference.abgr.resize(static_cast<std::size_t>(reference.width) * reference.length);
        // The reader gives the rows in the order they are stored, whatever the orientation tag
        // says (as Pillow does); asking the colour reader for the file's own orientation keeps
        // it from turning the rows round.
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
        if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) {
            orientation = ORIENTATION_TOPLEFT;
        }
        reference.decoded = TIFFReadRGBAImageOriented(tiff, reference.width, reference.length,
                                                      reference.abgr.data(), orientation, 1) == 1;
    }
    TIFFClose(tiff);
    return reference;
}

bool GreyAndOpaque(std::uint32_t pixel) {
    return TIFFGetA(pixel) == 255 && TIFFGetR(pixel) == TIFFGetG(pixel) &&
           TIFFGetG(pixel) == TIFFGetB(pixel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const vesk::GreyImageResult result = vesk::ReadTiffBytes(bytes, {7, kMemory});
    VESK_FUZZ_CHECK(result.image.has_value() == result.reason.empty());
    if (!result && !vesk::fuzz::Mentions(result.reason, "the pixel at line")) return 0;
    const Reference reference = DecodeReference(bytes);
    if (!reference.decoded) return 0;

    if (result) {
        VESK_FUZZ_CHECK(static_cast<std::uint32_t>(result.image->columns()) == reference.width);
        VESK_FUZZ_CHECK(static_cast<std::uint32_t>(result.image->lines()) == reference.length);
        const auto cells = result.image->cells();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            VESK_FUZZ_CHECK(GreyAndOpaque(reference.abgr[i]));
            VESK_FUZZ_CHECK(TIFFGetR(reference.abgr[i]) == cells[i]);
        }
        return 0;
    }
    // "the pixel at line L, column C": that pixel is colour or not opaque for the colour reader too.
    const std::size_t at = result.reason.find("the pixel at line ");
    std::size_t line = 0;
    std::size_t column = 0;
    VESK_FUZZ_CHECK(std::sscanf(result.reason.c_str() + at, "the pixel at line %zu, column %zu",
                                &line, &column) == 2);
    VESK_FUZZ_CHECK(line < reference.length && column < reference.width);
    VESK_FUZZ_CHECK(!GreyAndOpaque(reference.abgr[line * reference.width + column]));
    return 0;
}
