#include "core/imaging/PngFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <png.h>

#include "core/common/Texts.h"
#include "core/imaging/InputFile.h"

namespace vesk {

namespace {

using detail::PixelFaultAt;

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The largest width and height the format allows.
constexpr std::uint32_t kFormatLargest = 0x7fffffff;
// The most libpng may allocate for one ancillary chunk (text, colour profile): ample for any real
// one, and small enough that a file cannot make the reader take much memory with them.
constexpr png_alloc_size_t kChunkMemory = png_alloc_size_t{16} << 20;
constexpr std::size_t kMessageBytes = 256;
// The ancillary chunks the reader has no use for: libpng skips them unread instead of holding
// them in memory (a text chunk may claim gigabytes in a file of a few hundred bytes, and a
// compressed one may inflate to as much). The transparency chunk is the one that is needed.
constexpr png_byte kIgnoredChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
    "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
constexpr int kIgnoredChunkCount = 17;
constexpr const char* kEndsEarly = "the file ends before its image data does";

// Everything the libpng callbacks need. Trivially destructible: it is used across setjmp and
// longjmp, which skip destructors.
struct ReadContext {
    detail::InputFile* file = nullptr;     // the file read, or
    const std::uint8_t* memory = nullptr;  // the bytes read
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    bool readError = false;
    char message[kMessageBytes] = {};
};

void KeepMessage(char (&into)[kMessageBytes], const char* message) {
    std::snprintf(into, kMessageBytes, "%s", message != nullptr ? message : "");
}

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    auto* context = static_cast<ReadContext*>(png_get_error_ptr(png));
    KeepMessage(context->message, message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, std::size_t count) {
    auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
    std::size_t got = 0;
    if (context->file != nullptr) {
        const std::int64_t read = context->file->readAt(context->position, out, count);
        if (read < 0) {
            context->readError = true;
            png_error(png, "read error");
        }
        got = static_cast<std::size_t>(read);
    } else {
        const std::uint64_t left = context->size - context->position;
        got = static_cast<std::size_t>(std::min<std::uint64_t>(left, count));
        std::memcpy(out, context->memory + context->position, got);
    }
    context->position += got;
    if (got < count) png_error(png, kEndsEarly);
}

// The structures of libpng for one read or one write, released whatever happens. `context` is
// the error pointer libpng hands to `onError`.
enum class PngUse { Read, Write };

template <PngUse kUse>
class PngStructs {
public:
    PngStructs(void* context, png_error_ptr onError) {
        if constexpr (kUse == PngUse::Read) {
            png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, context, onError, OnWarning);
        } else {
            png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, context, onError, OnWarning);
        }
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
    }
    ~PngStructs() {
        png_infopp info = info_ != nullptr ? &info_ : nullptr;
        if constexpr (kUse == PngUse::Read) {
            png_destroy_read_struct(&png_, info, nullptr);
        } else {
            png_destroy_write_struct(&png_, info);
        }
    }
    PngStructs(const PngStructs&) = delete;
    PngStructs& operator=(const PngStructs&) = delete;
    [[nodiscard]] bool ready() const { return png_ != nullptr && info_ != nullptr; }
    [[nodiscard]] png_structp png() const { return png_; }
    [[nodiscard]] png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
};

// The three steps of a read, each with its own setjmp and nothing to destroy: false when libpng
// gave up, its message in the context.
bool ReadHeader(png_structp png, png_infop info, PngHeader& header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &header.width, &header.height, &header.bitDepth, &header.colourType,
                 &header.interlace, nullptr, nullptr);
    return true;
}

// Asks for 8-bit samples: palettes become red, green and blue, grey of fewer bits is widened
// onto 0..255, a transparency chunk becomes an alpha channel. Gives the channels of a row.
bool PrepareRows(png_structp png, png_infop info, int& channels, int& passes) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_expand(png);
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    channels = png_get_channels(png, info);
    if (png_get_bit_depth(png, info) != 8 || channels < 1 || channels > 4) {
        png_error(png, "unexpected sample layout");
    }
    return true;
}

struct RowTarget {
    std::uint8_t* grey = nullptr;     // the raster, width x height
    std::uint8_t* samples = nullptr;  // one line of samples, or the whole image when interlaced
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 1;
    int passes = 1;
};

// Reads every row; stops at the first pixel that is not grey (fault set, true given back).
bool ReadRows(png_structp png, const RowTarget& target, PixelFaultAt& fault) {
    if (setjmp(png_jmpbuf(png))) return false;
    const std::size_t rowSamples =
        static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.channels);
    const auto columns = static_cast<std::int32_t>(target.width);
    if (target.passes == 1) {
        for (std::uint32_t y = 0; y < target.height; ++y) {
            std::uint8_t* greyRow = target.grey + static_cast<std::size_t>(y) * target.width;
            png_read_row(png, target.channels == 1 ? greyRow : target.samples, nullptr);
            if (target.channels != 1 &&
                !detail::ToGreyLine(target.samples, target.channels, columns, greyRow, y, fault)) {
                return true;
            }
        }
        return true;
    }
    // Interlaced: each pass fills in part of every row, so the rows must all be at hand.
    std::uint8_t* base = target.channels == 1 ? target.grey : target.samples;
    for (int pass = 0; pass < target.passes; ++pass) {
        for (std::uint32_t y = 0; y < target.height; ++y) {
            png_read_row(png, base + static_cast<std::size_t>(y) * rowSamples, nullptr);
        }
    }
    if (target.channels == 1) return true;
    for (std::uint32_t y = 0; y < target.height; ++y) {
        if (!detail::ToGreyLine(base + static_cast<std::size_t>(y) * rowSamples, target.channels,
                                columns, target.grey + static_cast<std::size_t>(y) * target.width,
                                y, fault)) {
            return true;
        }
    }
    return true;
}

std::uint32_t Big32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

std::string Damaged(const ReadContext& context, const detail::InputFile* file) {
    if (context.readError && file != nullptr) return file->problem();
    if (std::strcmp(context.message, kEndsEarly) == 0) return kEndsEarly;
    return std::string("the PNG data is damaged (") + context.message + ")";
}

GreyImageResult Read(ReadContext& context, const GreyReadLimits& limits) {
    // The signature and the size first, from the bytes themselves, so that an image too large
    // for the memory is refused with that reason before libpng is asked anything.
    std::array<std::uint8_t, 24> head{};
    std::size_t got = 0;
    if (context.file != nullptr) {
        const std::int64_t read = context.file->readAt(0, head.data(), head.size());
        if (read < 0) return {std::nullopt, context.file->problem(), {}};
        got = static_cast<std::size_t>(read);
    } else {
        got = static_cast<std::size_t>(std::min<std::uint64_t>(context.size, head.size()));
        // An empty span may hold no address at all, which memcpy must not be given.
        if (got > 0) std::memcpy(head.data(), context.memory, got);
    }
    if (got < kSignature.size() ||
        !std::equal(kSignature.begin(), kSignature.end(), head.begin())) {
        return {std::nullopt, "not a PNG file", {}};
    }
    // The format puts the header chunk first. libpng would let a skipped chunk come before it.
    if (got < head.size() || std::memcmp(head.data() + 12, "IHDR", 4) != 0) {
        return {std::nullopt,
                got < head.size()
                    ? std::string(kEndsEarly)
                    : std::string("the PNG data is damaged (its first chunk is not IHDR)"),
                {}};
    }
    const std::uint32_t width = Big32(head.data() + 16);
    const std::uint32_t height = Big32(head.data() + 20);
    if (width != 0 && height != 0 && width <= kFormatLargest && height <= kFormatLargest) {
        if (std::string reason = detail::CheckReadSize(height, width, limits, 0); !reason.empty()) {
            return {std::nullopt, std::move(reason), {}};
        }
    }

    PngStructs<PngUse::Read> reader(&context, OnError);
    if (!reader.ready()) return {std::nullopt, "there is not enough memory to read it", {}};
    png_structp png = reader.png();
    png_set_read_fn(png, &context, ReadBytes);
    // No side can be longer than the memory allows at one byte a pixel, whatever the other is.
    const std::uint64_t longest = std::min<std::uint64_t>(
        kFormatLargest, detail::MemoryOf(limits).bytes / std::max(1U, limits.bytesPerPixel));
    png_set_user_limits(png, static_cast<png_uint_32>(std::max<std::uint64_t>(longest, 1)),
                        static_cast<png_uint_32>(std::max<std::uint64_t>(longest, 1)));
    png_set_chunk_malloc_max(png, kChunkMemory);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);

    PngHeader header;
    if (!ReadHeader(png, reader.info(), header)) {
        return {std::nullopt, Damaged(context, context.file), {}};
    }
    if (header.bitDepth == 16) {
        return {std::nullopt,
                "it is a 16-bit image; VESK reads images of 8 bits or fewer per sample",
                {}};
    }
    int channels = 1;
    int passes = 1;
    if (!PrepareRows(png, reader.info(), channels, passes)) {
        return {std::nullopt, Damaged(context, context.file), {}};
    }
    const bool wholeImage = passes > 1 && channels > 1;
    if (std::string reason = detail::CheckReadSize(
            header.height, header.width, limits, static_cast<unsigned>(wholeImage ? channels : 0));
        !reason.empty()) {
        return {std::nullopt, std::move(reason), {}};
    }
    auto raster = GreyRaster::allocate(static_cast<std::int32_t>(header.width),
                                       static_cast<std::int32_t>(header.height));
    const std::size_t rowSamples =
        static_cast<std::size_t>(header.width) * static_cast<std::size_t>(channels);
    std::vector<std::uint8_t> samples;
    bool haveMemory = raster.has_value();
    if (haveMemory && channels > 1) {
        try {
            samples.resize(wholeImage ? rowSamples * header.height : rowSamples);
        } catch (const std::bad_alloc&) {
            haveMemory = false;
        }
    }
    if (!haveMemory) {
        return {
            std::nullopt,
            "there is not enough memory for its " + texts::SizeText(header.height, header.width),
            {}};
    }

    RowTarget target{raster->data(), samples.data(), header.width, header.height, channels, passes};
    PixelFaultAt fault;
    if (!ReadRows(png, target, fault)) return {std::nullopt, Damaged(context, context.file), {}};
    if (fault.fault != detail::PixelFault::None) {
        return {std::nullopt, detail::PixelFaultReason(fault), {}};
    }
    return {std::move(raster), {}, {}};
}

// ---- Writing ---------------------------------------------------------------------------------

struct WriteContext {
    std::FILE* file = nullptr;
    char message[kMessageBytes] = {};
};

[[noreturn]] void OnWriteError(png_structp png, png_const_charp message) {
    auto* context = static_cast<WriteContext*>(png_get_error_ptr(png));
    KeepMessage(context->message, message);
    png_longjmp(png, 1);
}

void WriteBytes(png_structp png, png_bytep data, std::size_t count) {
    auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
    if (!WriteAll(context->file, data, count)) png_error(png, "write error");
}

void FlushNothing(png_structp) {}  // the safe writer flushes the file when it is whole

struct WriteSource {
    const GreyRaster* raster = nullptr;
    std::int32_t columns = 0;
    std::int32_t lines = 0;
    std::uint8_t* row = nullptr;  // a line of `columns` bytes for lines the raster lacks in part
};

bool WriteRows(png_structp png, png_infop info, const WriteSource& source) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, kFormatLargest, kFormatLargest);
    png_set_IHDR(png, info, static_cast<png_uint_32>(source.columns),
                 static_cast<png_uint_32>(source.lines), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const GreyRaster* raster = source.raster;
    const auto width = static_cast<std::size_t>(source.columns);
    for (std::int32_t line = 0; line < source.lines; ++line) {
        if (raster != nullptr && line < raster->lines() && raster->columns() >= source.columns) {
            png_write_row(png, raster->row(line).data());
            continue;
        }
        std::size_t kept = 0;
        if (raster != nullptr && line < raster->lines()) {
            kept = static_cast<std::size_t>(raster->columns());
            std::memcpy(source.row, raster->row(line).data(), kept);
        }
        std::memset(source.row + kept, 0, width - kept);
        png_write_row(png, source.row);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

GreyImageResult ReadPngBytes(std::span<const std::uint8_t> bytes, const GreyReadLimits& limits) {
    ReadContext context;
    context.memory = bytes.data();
    context.size = bytes.size();
    return Read(context, limits);
}

GreyImageResult ReadPngFile(const std::filesystem::path& path, const GreyReadLimits& limits) {
    return detail::ReadOpenedFile(path, [&](detail::InputFile& file) {
        ReadContext context;
        context.file = &file;
        context.size = file.size();
        return Read(context, limits);
    });
}

WriteOutcome WritePng(const std::filesystem::path& path, const GreyRaster* raster,
                      std::int32_t columns, std::int32_t lines) {
    if (columns < 1 || lines < 1) {
        return {false, "cannot write " + path.string() +
                           ": a PNG image needs at least 1 line and 1 "
                           "column; this one is " +
                           texts::SizeText(lines, columns)};
    }
    std::vector<std::uint8_t> row;
    if (raster == nullptr || raster->columns() < columns || raster->lines() < lines) {
        try {
            row.resize(static_cast<std::size_t>(columns));
        } catch (const std::bad_alloc&) {
            return {false, "cannot write " + path.string() + ": there is not enough memory"};
        }
    }
    auto write = [&](std::FILE* file) {
        WriteContext context;
        context.file = file;
        PngStructs<PngUse::Write> writer(&context, OnWriteError);
        if (!writer.ready()) return false;
        png_set_write_fn(writer.png(), &context, WriteBytes, FlushNothing);
        return WriteRows(writer.png(), writer.info(),
                         WriteSource{raster, columns, lines, row.data()});
    };
    return WriteFileSafely(path, write);
}

}  // namespace vesk
