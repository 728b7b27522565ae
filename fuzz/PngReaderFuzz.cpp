// The PNG reader over arbitrary bytes, checked against a second decode of the same bytes through
// another road of libpng (every image widened to red, green, blue and alpha and read whole): an
// image the reader gives must have the size of the file's header and, pixel for pixel, the grey of
// the second decode, every one of its pixels grey and opaque; a refusal for a colour or
// transparent pixel must point at the first such pixel of the second decode; every refusal has a
// reason. Each chunk's checksum is made right before anything reads the bytes: a mutation would
// otherwise almost always break one, and libpng would refuse the file before it decodes a row.

#include <array>
#include <csetjmp>
#include <cstring>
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
    std::vector<std::uint8_t> rgba;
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
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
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
        if (Header(png, info, reference) && reference.bitDepth <= 8 &&
            static_cast<std::uint64_t>(reference.width) * reference.height * 4 <= kMemory) {
            reference.rgba.resize(static_cast<std::size_t>(reference.width) * reference.height * 4);
            std::vector<std::uint8_t*> rows(reference.height);
            for (std::uint32_t y = 0; y < reference.height; ++y) {
                rows[y] = reference.rgba.data() + static_cast<std::size_t>(y) * reference.width * 4;
            }
            reference.decoded =
                Decode(png, info, rows.data(), reference.height, reference.rowsDone);
        }
    }
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return reference;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> fixed = WithRightChecksums({data, size});
    const std::span<const std::uint8_t> bytes(fixed);
    const vesk::GreyImageResult result = vesk::ReadPngBytes(bytes, {7, kMemory});
    VESK_FUZZ_CHECK(result.image.has_value() == result.reason.empty());
    const Reference reference = DecodeReference(bytes);
    const bool pixelFault = vesk::fuzz::Mentions(result.reason, "the pixel at line");

    if (result) {
        VESK_FUZZ_CHECK(reference.decoded);
        VESK_FUZZ_CHECK(reference.bitDepth <= 8);
        VESK_FUZZ_CHECK(static_cast<std::uint32_t>(result.image->columns()) == reference.width);
        VESK_FUZZ_CHECK(static_cast<std::uint32_t>(result.image->lines()) == reference.height);
        const auto cells = result.image->cells();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::uint8_t* pixel = reference.rgba.data() + 4 * i;
            VESK_FUZZ_CHECK(pixel[0] == cells[i] && pixel[1] == cells[i] && pixel[2] == cells[i]);
            VESK_FUZZ_CHECK(pixel[3] == 255);
        }
        return 0;
    }
    if (vesk::fuzz::Mentions(result.reason, "16-bit")) VESK_FUZZ_CHECK(reference.bitDepth == 16);
    if (pixelFault) {
        // The refusal names the first pixel, in reading order, that is not grey and opaque.
        std::size_t first = 0;
        const std::size_t count = static_cast<std::size_t>(reference.rowsDone) * reference.width;
        while (first < count) {
            const std::uint8_t* p = reference.rgba.data() + 4 * first;
            if (p[3] != 255 || p[0] != p[1] || p[1] != p[2]) break;
            ++first;
        }
        VESK_FUZZ_CHECK(first < count);
        const std::string where = "the pixel at line " + std::to_string(first / reference.width) +
                                  ", column " + std::to_string(first % reference.width) + " ";
        VESK_FUZZ_CHECK(vesk::fuzz::Mentions(result.reason, where));
    }
    return 0;
}
