// The PNG reader over arbitrary bytes, checked against a second decode of the same bytes through
// another road of libpng (every image widened to red, green, blue and alpha and read whole, its
// 16-bit samples as stored, most significant byte first): an image the reader gives must have the
// size of the file's header and, pixel for pixel, the grey of the second decode, every one of its
// pixels grey and opaque; a refusal for a colour or transparent pixel must point at the first such
// pixel of the second decode; every refusal has a reason. The bytes are read twice: by a caller
// that handles 8 bits alone, which must refuse every 16-bit file as such, and by one that accepts
// 16-bit images, which must give a 16-bit file's samples as they are, and read every other file
// exactly as the first caller does. Each chunk's checksum is made right before anything reads the
// bytes: a mutation would otherwise almost always break one, and libpng would refuse the file
// before it decodes a row. The bytes are read a third time from a file band by band, twice, where
// the line source takes the file: the lines are those of the image read whole, or the source
// fails with the whole reader's reason.

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <png.h>

#include "FuzzSupport.h"
#include "core/formats/PngFile.h"

namespace {

constexpr std::uint64_t kMemory = std::uint64_t{64} << 20;

std::uint32_t Big32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

// The CRC-32 of PNG chunks (ISO 3309), over a chunk's type and data.
std::uint32_t ChunkCrc(const std::uint8_t* bytes, std::size_t count) {
    static const std::array<std::uint32_t, 256> kTable = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xedb88320U ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return table;
    }();
    std::uint32_t crc = 0xffffffffU;
    for (std::size_t i = 0; i < count; ++i) crc = kTable[(crc ^ bytes[i]) & 0xffU] ^ (crc >> 8);
    return crc ^ 0xffffffffU;
}

// The bytes with the checksum of every whole chunk after the signature made right; a chunk that
// passes the end is left as it is.
std::vector<std::uint8_t> WithRightChecksums(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> fixed(bytes.begin(), bytes.end());
    std::size_t at = 8;
    while (fixed.size() >= at + 12) {
        const std::uint64_t length = Big32(fixed.data() + at);
        if (length > fixed.size() - at - 12) break;
        const auto data = static_cast<std::size_t>(length);
        const std::uint32_t crc = ChunkCrc(fixed.data() + at + 4, data + 4);
        for (int i = 0; i < 4; ++i) {
            fixed[at + 8 + data + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        }
        at += 12 + data;
    }
    return fixed;
}

struct Reference {
    bool decoded = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    std::uint32_t rowsDone = 0;  // rows decoded, whether or not the whole image was
    // Red, green, blue and alpha of each pixel, of one byte each, or of two for a 16-bit file.
    std::vector<std::uint8_t> rgba;

    [[nodiscard]] std::size_t sampleBytes() const { return bitDepth == 16 ? 2 : 1; }
    // Sample `channel` of pixel `i`.
    [[nodiscard]] std::uint32_t sample(std::size_t i, int channel) const {
        const std::uint8_t* at =
            rgba.data() + (4 * i + static_cast<std::size_t>(channel)) * sampleBytes();
        return sampleBytes() == 2 ? std::uint32_t{at[0]} << 8 | at[1] : at[0];
    }
    [[nodiscard]] bool greyAndOpaque(std::size_t i) const {
        const std::uint32_t opaque = bitDepth == 16 ? 65535 : 255;
        return sample(i, 3) == opaque && sample(i, 0) == sample(i, 1) &&
               sample(i, 1) == sample(i, 2);
    }
};

struct MemoryInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

void ReadMemory(png_structp png, png_bytep out, std::size_t count) {
    auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
    if (input->size - input->at < count) png_error(png, "short");
    std::memcpy(out, input->data + input->at, count);
    input->at += count;
}
[[noreturn]] void Stop(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Quiet(png_structp, png_const_charp) {}

// Only plain data lives in this frame and the ones libpng jumps over.
// Non-interlaced rows are counted as they arrive, since the reader stops at the first pixel that
// is not grey and need not reach a damaged row further down.
bool Decode(png_structp png, png_infop info, std::uint8_t** rows, std::uint32_t height,
            std::uint32_t& rowsDone) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_update_info(png, info);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_read_image(png, rows);
        rowsDone = height;
        return true;
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        png_read_row(png, rows[y], nullptr);
        rowsDone = y + 1;
    }
    return true;
}

bool Header(png_structp png, png_infop info, Reference& reference) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    int colour = 0;
    png_get_IHDR(png, info, &reference.width, &reference.height, &reference.bitDepth, &colour,
                 nullptr, nullptr, nullptr);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    // The filler is the largest sample of the image's depth.
    png_set_add_alpha(png, reference.bitDepth == 16 ? 0xffff : 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    return true;
}

Reference DecodeReference(std::span<const std::uint8_t> bytes) {
    Reference reference;
    MemoryInput input{bytes.data(), bytes.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Stop, Quiet);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info != nullptr) {
        png_set_read_fn(png, &input, ReadMemory);
        png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
        png_set_chunk_malloc_max(png, 16 << 20);
        // Pixels only: text and colour-profile chunks are not held in memory.
        static constexpr png_byte kIgnored[] = "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf";
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnored, 6);
        if (Header(png, info, reference) && static_cast<std::uint64_t>(reference.width) *
                                                    reference.height * 4 *
                                                    reference.sampleBytes() <=
                                                kMemory) {
            const std::size_t rowBytes =
                static_cast<std::size_t>(reference.width) * 4 * reference.sampleBytes();
            reference.rgba.resize(rowBytes * reference.height);
            std::vector<std::uint8_t*> rows(reference.height);
            for (std::uint32_t y = 0; y < reference.height; ++y) {
                rows[y] = reference.rgba.data() + static_cast<std::size_t>(y) * rowBytes;
            }
            reference.decoded =
                Decode(png, info, rows.data(), reference.height, reference.rowsDone);
        }
    }
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return reference;
}

// The image or refusal `result` of a read, against the second decode: an image has the header's
// size and each cell is the grey of its pixel there, grey and opaque; a refusal for a pixel names
// the first pixel, in reading order, that is not grey and opaque.
template <typename Cell>
void CheckAgainst(const Reference& reference, const vesk::GreyImageResult& result,
                  const std::optional<vesk::Raster<Cell>>& image) {
    if (image) {
        VESK_FUZZ_CHECK(reference.decoded);
        VESK_FUZZ_CHECK(static_cast<std::uint32_t>(image->columns()) == reference.width);
        VESK_FUZZ_CHECK(static_cast<std::uint32_t>(image->lines()) == reference.height);
        const auto cells = image->cells();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            VESK_FUZZ_CHECK(reference.greyAndOpaque(i));
            VESK_FUZZ_CHECK(reference.sample(i, 0) == cells[i]);
        }
        return;
    }
    if (vesk::fuzz::Mentions(result.reason, "the pixel at line")) {
        std::size_t first = 0;
        const std::size_t count = static_cast<std::size_t>(reference.rowsDone) * reference.width;
        while (first < count && reference.greyAndOpaque(first)) ++first;
        VESK_FUZZ_CHECK(first < count);
        const std::string where = "the pixel at line " + std::to_string(first / reference.width) +
                                  ", column " + std::to_string(first % reference.width) + " ";
        VESK_FUZZ_CHECK(vesk::fuzz::Mentions(result.reason, where));
    }
}

// The lines of a source read band by band as the treatment reads them, in two passes that must
// agree, as the cells of the image read whole. False with the source's reason when a read fails.
template <typename Source, typename Cell>
bool ReadInBands(Source& source, std::vector<Cell>& lines, std::string& reason) {
    constexpr std::int32_t kBandLines = 7;
    const auto width = static_cast<std::size_t>(source.columns());
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<Cell> read(width * static_cast<std::size_t>(source.lines()));
        for (std::int32_t first = 0; first < source.lines(); first += kBandLines) {
            const std::int32_t from = std::max(first - 1, 0);
            const std::int32_t to = std::min(first + kBandLines + 1, source.lines());
            const std::span<Cell> band(read.data() + width * static_cast<std::size_t>(from),
                                       width * static_cast<std::size_t>(to - from));
            if (!source.readLines(from, to, band)) {
                reason = source.problem();
                return false;
            }
        }
        if (pass == 1) VESK_FUZZ_CHECK(read == lines);
        lines = std::move(read);
    }
    return true;
}

template <typename Source, typename Cell>
void CheckBandsAgainst(Source& source, const std::optional<vesk::Raster<Cell>>& image,
                       const std::string& wholeReason, const std::string& path) {
    std::vector<Cell> lines;
    std::string reason;
    if (ReadInBands(source, lines, reason)) {
        // Read where the whole reader gave the image, or refused it for the memory alone.
        if (image) {
            VESK_FUZZ_CHECK(std::equal(lines.begin(), lines.end(), image->cells().begin(),
                                       image->cells().end()));
        } else {
            VESK_FUZZ_CHECK(vesk::fuzz::Mentions(wholeReason, "memory"));
        }
        return;
    }
    VESK_FUZZ_CHECK(!image);
    VESK_FUZZ_CHECK(reason == "cannot read " + path + ": " + wholeReason);
}

void CheckLineSource(std::span<const std::uint8_t> bytes, const vesk::GreyImageResult& whole) {
    const std::filesystem::path path = vesk::fuzz::ScratchFolder() / "picture.png";
    vesk::fuzz::WriteScratchFile(path, bytes);
    vesk::LineSourceResult opened = vesk::OpenPngLines(path, {7, kMemory, true});
    if (!opened) {
        VESK_FUZZ_CHECK(!opened.streamable);
        return;
    }
    if (opened.deepSource) {
        VESK_FUZZ_CHECK(!whole.image);
        CheckBandsAgainst(*opened.deepSource, whole.deepImage, whole.reason, path.string());
    } else {
        VESK_FUZZ_CHECK(!whole.deepImage);
        CheckBandsAgainst(*opened.source, whole.image, whole.reason, path.string());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> fixed = WithRightChecksums({data, size});
    const std::span<const std::uint8_t> bytes(fixed);
    const vesk::GreyImageResult result = vesk::ReadPngBytes(bytes, {7, kMemory});
    VESK_FUZZ_CHECK(result.image.has_value() == result.reason.empty());
    VESK_FUZZ_CHECK(!result.deepImage.has_value());
    const vesk::GreyImageResult deep = vesk::ReadPngBytes(bytes, {7, kMemory, true});
    VESK_FUZZ_CHECK(static_cast<bool>(deep) == deep.reason.empty());
    VESK_FUZZ_CHECK(!(deep.image.has_value() && deep.deepImage.has_value()));
    const Reference reference = DecodeReference(bytes);
    CheckLineSource(bytes, deep);

    if (result) VESK_FUZZ_CHECK(reference.bitDepth <= 8);
    CheckAgainst(reference, result, result.image);
    if (vesk::fuzz::Mentions(result.reason, "16-bit")) VESK_FUZZ_CHECK(reference.bitDepth == 16);

    if (reference.bitDepth == 16) {
        // Refused where 16-bit images are not wanted (as such, unless for its size or damage
        // found before its depth); read as they are where they are.
        VESK_FUZZ_CHECK(!result);
        if (deep) {
            VESK_FUZZ_CHECK(
                result.reason ==
                "it is a 16-bit image; VESK reads images of 8 bits or fewer per sample");
        }
        VESK_FUZZ_CHECK(!deep.image.has_value());
        if (deep) {
            VESK_FUZZ_CHECK(deep.deepSamples.bits == 16 && deep.deepSamples.maximum == 65535);
            VESK_FUZZ_CHECK(!deep.deepSamples.signedByOrder);
        }
        CheckAgainst(reference, deep, deep.deepImage);
        return 0;
    }
    // Any other file reads the same whether or not the caller accepts 16-bit images.
    VESK_FUZZ_CHECK(!deep.deepImage.has_value());
    VESK_FUZZ_CHECK(deep.reason == result.reason);
    VESK_FUZZ_CHECK(deep.image.has_value() == result.image.has_value());
    if (deep.image) {
        VESK_FUZZ_CHECK(std::equal(deep.image->cells().begin(), deep.image->cells().end(),
                                   result.image->cells().begin(), result.image->cells().end()));
    }
    return 0;
}
