#include "core/formats/PngFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <libdeflate.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include "core/common/Processors.h"
#include "core/common/TextBuilding.h"
#include "core/common/Texts.h"
#include "core/files/InputFile.h"
#include "core/formats/ByteCounts.h"
#include "core/formats/LineFiles.h"
#include "core/formats/PngRows.h"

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

// The channels of a row once the samples are expanded to 8 bits: a palette gives red, green and
// blue, a transparency chunk adds alpha.
int ExpandedChannels(const PngHeader& header, png_uint_32 hasTransparency) {
    int channels = 1;
    if (header.colourType == PNG_COLOR_TYPE_GRAY_ALPHA) channels = 2;
    if (header.colourType == PNG_COLOR_TYPE_RGB || header.colourType == PNG_COLOR_TYPE_PALETTE) {
        channels = 3;
    }
    if (header.colourType == PNG_COLOR_TYPE_RGB_ALPHA) channels = 4;
    if (hasTransparency != 0 && (channels == 1 || channels == 3)) ++channels;
    return channels;
}

// Asks for samples of 8 bits, or of 16 for a 16-bit file: palettes become red, green and blue,
// grey of fewer bits is widened onto 0..255, a transparency chunk becomes an alpha channel, and
// 16-bit samples, stored most significant byte first, come in the machine's order. Gives the
// channels of a row, which may not be more than the `counted` ones the memory was counted for.
bool PrepareRows(png_structp png, png_infop info, int depth, int counted, int& channels,
                 int& passes) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_expand(png);
    if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    channels = png_get_channels(png, info);
    if (png_get_bit_depth(png, info) != depth || channels < 1 || channels > counted) {
        png_error(png, "unexpected sample layout");
    }
    return true;
}

template <typename Sample>
struct RowTarget {
    Sample* grey = nullptr;     // the raster, width x height
    Sample* samples = nullptr;  // one line of samples, or the whole image when interlaced
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 1;
    int passes = 1;
};

template <typename Sample>
png_bytep RowBytes(Sample* row) {
    return reinterpret_cast<png_bytep>(row);
}

// Reads every row; stops at the first pixel that is not grey (fault set, true given back).
template <typename Sample>
bool ReadRows(png_structp png, const RowTarget<Sample>& target, PixelFaultAt& fault) {
    if (setjmp(png_jmpbuf(png))) return false;
    const std::size_t rowSamples =
        static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.channels);
    const auto columns = static_cast<std::int32_t>(target.width);
    if (target.passes == 1) {
        for (std::uint32_t y = 0; y < target.height; ++y) {
            Sample* greyRow = target.grey + static_cast<std::size_t>(y) * target.width;
            png_read_row(png, RowBytes(target.channels == 1 ? greyRow : target.samples), nullptr);
            if (target.channels != 1 &&
                !detail::ToGreyLine(target.samples, target.channels, columns, greyRow, y, fault)) {
                return true;
            }
        }
        return true;
    }
    // Interlaced: each pass fills in part of every row, so the rows must all be at hand.
    Sample* base = target.channels == 1 ? target.grey : target.samples;
    for (int pass = 0; pass < target.passes; ++pass) {
        for (std::uint32_t y = 0; y < target.height; ++y) {
            png_read_row(png, RowBytes(base + static_cast<std::size_t>(y) * rowSamples), nullptr);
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

// a x b, the largest number when that passes 64 bits.
std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return a * b;
}

// The bytes of the decompressed image data of a file of this header: each row, of each pass of an
// interlaced file, is a filter byte and the row's packed samples.
std::uint64_t FilteredBytes(const PngHeader& header) {
    std::uint64_t samples = 1;
    if (header.colourType == PNG_COLOR_TYPE_GRAY_ALPHA) samples = 2;
    if (header.colourType == PNG_COLOR_TYPE_RGB) samples = 3;
    if (header.colourType == PNG_COLOR_TYPE_RGB_ALPHA) samples = 4;
    const std::uint64_t bitsPerPixel = samples * static_cast<std::uint64_t>(header.bitDepth);
    auto rows = [&](std::uint64_t width, std::uint64_t height) {
        if (width == 0 || height == 0) return std::uint64_t{0};
        return Times(height, 1 + (width * bitsPerPixel + 7) / 8);
    };
    if (header.interlace == PNG_INTERLACE_NONE) return rows(header.width, header.height);
    // The seven passes of Adam7: first column and line, then the steps between them.
    constexpr std::array<std::array<std::uint64_t, 4>, 7> kPasses{{{0, 0, 8, 8},
                                                                   {4, 0, 8, 8},
                                                                   {0, 4, 4, 8},
                                                                   {2, 0, 4, 4},
                                                                   {0, 2, 2, 4},
                                                                   {1, 0, 2, 2},
                                                                   {0, 1, 1, 2}}};
    std::uint64_t total = 0;
    for (const auto& [left, top, across, down] : kPasses) {
        const std::uint64_t width =
            header.width > left ? (header.width - left + across - 1) / across : 0;
        const std::uint64_t height =
            header.height > top ? (header.height - top + down - 1) / down : 0;
        total += rows(width, height);
    }
    return total;
}

// The length and type of the chunk at `at`: the bytes got, -1 when the file could not be read.
std::int64_t ReadChunkHead(const ReadContext& context, std::uint64_t at, std::uint8_t* head) {
    if (context.file != nullptr) return context.file->readAt(at, head, 8);
    if (at >= context.size) return 0;
    const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(8, context.size - at));
    std::memcpy(head, context.memory + at, got);
    return static_cast<std::int64_t>(got);
}

// Empty when the file's image data can decompress to the rows its header promises, else the
// reason. Each bit of a deflate stream gives at most 129 bytes (a match of 258 bytes in a length
// and a distance code of one bit each), 1032 bytes a byte: a header of a few bytes may claim any
// size, and the rows would be allocated before libpng finds the data missing.
std::string CheckDataFitsInFile(const ReadContext& context, const PngHeader& header) {
    constexpr std::uint64_t kMostRatio = 1032;
    const std::uint64_t needed = FilteredBytes(header);
    std::uint64_t compressed = 0;
    std::uint64_t at = kSignature.size();
    std::array<std::uint8_t, 8> head{};
    // Walks the chunks by their lengths alone, until the data is enough for the rows.
    while (Times(compressed, kMostRatio) < needed) {
        const std::int64_t got = ReadChunkHead(context, at, head.data());
        if (got < 0) return context.file->problem();
        if (got < static_cast<std::int64_t>(head.size())) return kEndsEarly;
        const std::uint64_t length = Big32(head.data());
        if (std::memcmp(head.data() + 4, "IEND", 4) == 0) {
            return "the PNG data is damaged (its rows need " + ByteAmountText(needed) +
                   ", more than its " + ByteAmountText(compressed) +
                   " of compressed image data can hold)";
        }
        const std::uint64_t end = at + 12 + length;
        if (end > context.size) return kEndsEarly;
        if (std::memcmp(head.data() + 4, "IDAT", 4) == 0) compressed += length;
        at = end;
    }
    return {};
}

// Empty when the file starts with the signature and the header chunk, the width and height
// that chunk gives set; else the reason. Read from the bytes themselves, so that an image too
// large for the memory is refused with that reason before libpng is asked anything.
std::string ReadStart(const ReadContext& context, std::uint32_t& width, std::uint32_t& height) {
    std::array<std::uint8_t, 24> head{};
    std::size_t got = 0;
    if (context.file != nullptr) {
        const std::int64_t read = context.file->readAt(0, head.data(), head.size());
        if (read < 0) return context.file->problem();
        got = static_cast<std::size_t>(read);
    } else {
        got = static_cast<std::size_t>(std::min<std::uint64_t>(context.size, head.size()));
        // An empty span may hold no address at all, which memcpy must not be given.
        if (got > 0) std::memcpy(head.data(), context.memory, got);
    }
    if (got < kSignature.size() ||
        !std::equal(kSignature.begin(), kSignature.end(), head.begin())) {
        return "not a PNG file";
    }
    // The format puts the header chunk first. libpng would let a skipped chunk come before it.
    if (got < head.size()) return kEndsEarly;
    if (std::memcmp(head.data() + 12, "IHDR", 4) != 0) {
        return "the PNG data is damaged (its first chunk is not IHDR)";
    }
    width = Big32(head.data() + 16);
    height = Big32(head.data() + 20);
    return {};
}

// Sets libpng up as every read does and reads the header, up to the image data: false when
// libpng gave up, its message in the context.
bool ReadInfo(png_structp png, png_infop info, ReadContext& context, const GreyReadLimits& limits,
              PngHeader& header) {
    png_set_read_fn(png, &context, ReadBytes);
    // No side can be longer than the memory allows at one byte a pixel, whatever the other is.
    const std::uint64_t longest = std::min<std::uint64_t>(
        kFormatLargest, detail::MemoryOf(limits).bytes / std::max(1U, limits.bytesPerPixel));
    png_set_user_limits(png, static_cast<png_uint_32>(std::max<std::uint64_t>(longest, 1)),
                        static_cast<png_uint_32>(std::max<std::uint64_t>(longest, 1)));
    png_set_chunk_malloc_max(png, kChunkMemory);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);
    return ReadHeader(png, info, header);
}

// A grey image without transparency, not interlaced, whose rows the reader decodes itself.
bool IsPlainGrey(const PngHeader& header, int expanded) {
    return header.colourType == PNG_COLOR_TYPE_GRAY && expanded == 1 &&
           (header.bitDepth == 8 || header.bitDepth == 16) &&
           header.interlace == PNG_INTERLACE_NONE;
}

// What the reader holds beside the raster while it reads an image of this header, rows of
// `expanded` channels: the colour rows (one, or the whole image when interlaced), and libpng's
// two rows of the widest pixels its transforms make, with its margins, and its inflate state. A
// 16-bit image's samples take two bytes, and so does each cell of its raster: the second is
// counted here, beside the byte a pixel the raster is counted at.
std::uint64_t ReaderBytes(const PngHeader& header, int expanded) {
    const bool interlaced = header.interlace != PNG_INTERLACE_NONE;
    const std::uint64_t sampleBytes = header.bitDepth == 16 ? 2 : 1;
    const auto perRow = Times(Times(std::uint64_t{header.width} + 8, sampleBytes),
                              static_cast<std::uint64_t>(expanded));
    const std::uint64_t colourRows =
        expanded == 1 ? 0 : Times(perRow, interlaced ? std::uint64_t{header.height} : 1);
    const std::uint64_t rasterSecondBytes =
        header.bitDepth == 16 ? Times(header.width, header.height) : 0;
    constexpr std::uint64_t kInflateBytes = std::uint64_t{64} << 10;
    std::uint64_t readerBytes = colourRows + Times(perRow + 64, 2) + kInflateBytes;
    // The reader's own decoding first, libpng's after it if the data is not clean: one at a time.
    if (IsPlainGrey(header, expanded)) {
        readerBytes = std::max(readerBytes, detail::kGreyRowsDecoderBytes);
    }
    return detail::SaturatingSum(readerBytes, rasterSecondBytes);
}

// The rows of an image whose samples are `Sample`s into a raster of them: false, with the
// reason, when the memory cannot be had, libpng gives up or a pixel is not grey and opaque.
template <typename Sample>
bool ReadInto(ReadContext& context, png_structp png, const PngHeader& header, int channels,
              int passes, std::optional<Raster<Sample>>& raster, std::string& reason) {
    const bool wholeImage = passes > 1 && channels > 1;
    raster = Raster<Sample>::allocate(static_cast<std::int32_t>(header.width),
                                      static_cast<std::int32_t>(header.height));
    const std::size_t rowSamples =
        static_cast<std::size_t>(header.width) * static_cast<std::size_t>(channels);
    std::vector<Sample> samples;
    bool haveMemory = raster.has_value();
    if (haveMemory && channels > 1) {
        try {
            samples.resize(wholeImage ? rowSamples * header.height : rowSamples);
        } catch (const std::bad_alloc&) {
            haveMemory = false;
        }
    }
    if (!haveMemory) {
        raster.reset();
        reason =
            "there is not enough memory for its " + texts::SizeText(header.height, header.width);
        return false;
    }
    const RowTarget<Sample> target{raster->data(), samples.data(), header.width,
                                   header.height,  channels,       passes};
    PixelFaultAt fault;
    if (!ReadRows(png, target, fault)) {
        reason = Damaged(context, context.file);
    } else if (fault.fault != detail::PixelFault::None) {
        reason = detail::PixelFaultReason(fault);
    } else {
        return true;
    }
    raster.reset();
    return false;
}

// Such an image's rows decoded by the reader's own inflater and unfilterer (PngRows.h). Empty when
// the data was not clean, or the memory was not to be had: libpng's read then gives the image or
// the reason.
template <typename Sample>
std::optional<Raster<Sample>> ReadPlainGrey(const ReadContext& context, const PngHeader& header) {
    auto raster = Raster<Sample>::allocate(static_cast<std::int32_t>(header.width),
                                           static_cast<std::int32_t>(header.height));
    if (!raster) return std::nullopt;
    const detail::PngByteReader read = [&context](std::uint64_t at, std::uint8_t* out,
                                                  std::size_t count) -> std::int64_t {
        if (context.file != nullptr) return context.file->readAt(at, out, count);
        if (at >= context.size) return 0;
        const auto got =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, context.size - at));
        std::memcpy(out, context.memory + at, got);
        return static_cast<std::int64_t>(got);
    };
    const std::span<std::uint8_t> cells(reinterpret_cast<std::uint8_t*>(raster->data()),
                                        raster->cells().size() * sizeof(Sample));
    if (!detail::DecodeGreyRows(read, context.size, {header.width, header.height, sizeof(Sample)},
                                cells)) {
        return std::nullopt;
    }
    return raster;
}

GreyImageResult Read(ReadContext& context, const GreyReadLimits& limits) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (std::string reason = ReadStart(context, width, height); !reason.empty()) {
        return GreyImageResult::refused(std::move(reason));
    }
    if (width != 0 && height != 0 && width <= kFormatLargest && height <= kFormatLargest) {
        if (std::string reason = detail::CheckReadSize(height, width, limits, 0); !reason.empty()) {
            return GreyImageResult::refused(std::move(reason));
        }
    }

    PngStructs<PngUse::Read> reader(&context, OnError);
    if (!reader.ready()) return GreyImageResult::refused("there is not enough memory to read it");
    png_structp png = reader.png();
    PngHeader header;
    if (!ReadInfo(png, reader.info(), context, limits, header)) {
        return GreyImageResult::refused(Damaged(context, context.file));
    }
    const bool deep = header.bitDepth == 16;
    if (deep && !limits.acceptsDeep) {
        return GreyImageResult::refused(
            "it is a 16-bit image; VESK reads images of 8 bits or fewer per sample");
    }
    // A 16-bit image's working set is the caller's for 8 bits and the original's second byte.
    GreyReadLimits counted = limits;
    if (deep) counted.bytesPerPixel = DeepBytesPerPixel(limits.bytesPerPixel);
    // Counted before libpng is asked for its rows: it allocates them when it starts reading.
    const int expanded = ExpandedChannels(header, png_get_valid(png, reader.info(), PNG_INFO_tRNS));
    const std::uint64_t readerBytes = ReaderBytes(header, expanded);
    if (std::string reason =
            detail::CheckReadWorkingSet(header.height, header.width, counted, readerBytes);
        !reason.empty()) {
        return GreyImageResult::refused(std::move(reason));
    }
    if (std::string reason = CheckDataFitsInFile(context, header); !reason.empty()) {
        return GreyImageResult::refused(std::move(reason));
    }
    if (IsPlainGrey(header, expanded)) {
        if (!deep) {
            if (auto raster = ReadPlainGrey<std::uint8_t>(context, header)) {
                return GreyImageResult::read(std::move(*raster));
            }
        } else if (auto raster = ReadPlainGrey<std::uint16_t>(context, header)) {
            GreyImageResult result;
            result.deepImage = std::move(*raster);
            result.deepSamples = DeepSamples{16, 65535, false};
            return result;
        }
    }
    int channels = 1;
    int passes = 1;
    if (!PrepareRows(png, reader.info(), deep ? 16 : 8, expanded, channels, passes)) {
        return GreyImageResult::refused(Damaged(context, context.file));
    }
    std::string reason;
    if (!deep) {
        std::optional<GreyRaster> raster;
        if (!ReadInto(context, png, header, channels, passes, raster, reason)) {
            return GreyImageResult::refused(std::move(reason));
        }
        return GreyImageResult::read(std::move(*raster));
    }
    GreyImageResult result;
    if (!ReadInto(context, png, header, channels, passes, result.deepImage, reason)) {
        return GreyImageResult::refused(std::move(reason));
    }
    // The format's 16-bit samples span 0..65535 (a significant-bits chunk tells how the writer
    // widened fewer bits onto that range, and the values are kept as stored).
    result.deepSamples = DeepSamples{16, 65535, false};
    return result;
}

// ---- Reading band by band ----------------------------------------------------------------------

// Reads one row through libpng: false when libpng gave up, its message in the context.
bool ReadOneRow(png_structp png, png_bytep row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

// libpng's own row reader over a plain grey image, from its first row: what the lines of a file
// whose data the reader's own decoder found not clean are read with, so that they are what the
// whole-image reader gives, or fail with its reason.
class LibpngRowReader {
public:
    LibpngRowReader(detail::InputFile& file, const GreyReadLimits& limits, int depth)
        : reader_(&context_, OnError) {
        context_.file = &file;
        context_.size = file.size();
        PngHeader header;
        int channels = 0;
        int passes = 0;
        ready_ = reader_.ready() &&
                 ReadInfo(reader_.png(), reader_.info(), context_, limits, header) &&
                 PrepareRows(reader_.png(), reader_.info(), depth, 1, channels, passes) &&
                 channels == 1 && passes == 1;
    }

    // The next row's bytes: false with the reason when it cannot be had.
    bool next(std::uint8_t* row, std::string& reason) {
        if (ready_ && ReadOneRow(reader_.png(), row)) return true;
        // libpng's message, or, where it has none, its structures could not be had.
        reason = context_.message[0] != '\0' || context_.readError
                     ? Damaged(context_, context_.file)
                     : "there is not enough memory to read it";
        ready_ = false;
        return false;
    }

private:
    ReadContext context_;
    PngStructs<PngUse::Read> reader_;
    bool ready_ = false;
};

// The lines of a grey, non-interlaced PNG file (8-bit tones, or 16-bit ones in the machine's
// order) decoded in order: by the reader's own row stream, and from the first row it refuses on
// by libpng's. The treatment asks for its bands in order (readsInOrder), in two passes: a band's
// first line is then the next to decode, or one of the two last decoded (the band above's last
// line and the one below it, its halo), and the second pass's first band starts the decoding
// again from the top.
template <typename Sample>
class PngLineSource final : public LineSourceOf<Sample> {
public:
    PngLineSource(std::filesystem::path path, std::unique_ptr<detail::InputFile> file,
                  const struct stat& seen, const PngHeader& header, const GreyReadLimits& limits)
        : path_(std::move(path)),
          file_(std::move(file)),
          seen_(seen),
          columns_(static_cast<std::int32_t>(header.width)),
          lines_(static_cast<std::int32_t>(header.height)),
          limits_(limits),
          stream_(readerOf(*file_), file_->size(), {header.width, header.height, sizeof(Sample)}),
          kept_(2 * static_cast<std::size_t>(columns_)) {}

    std::int32_t columns() const override { return columns_; }
    std::int32_t lines() const override { return lines_; }

    std::string problem() const override {
        const std::scoped_lock lock(mutex_);
        return problem_;
    }

    // The row stream, the two lines kept, and libpng's reader should the stream stop: its two
    // rows and inflate state, as the whole-image reader counts them; for two reads, the image
    // when it is small enough to be kept.
    std::uint64_t ownBytes(bool twice) const override {
        const std::uint64_t rowBytes = static_cast<std::uint64_t>(columns_) * sizeof(Sample);
        constexpr std::uint64_t kLibpngBytes = std::uint64_t{64} << 10;
        const std::uint64_t kept = twice && keepsImage() ? imageBytes() : 0;
        return detail::GreyRowStream::heldBytes({static_cast<std::uint32_t>(columns_),
                                                 static_cast<std::uint32_t>(lines_),
                                                 sizeof(Sample)}) +
               4 * rowBytes + kLibpngBytes + kept;
    }

    // An image of a few tens of megabytes is kept as the first read decodes it, and the second
    // read is served from memory: decoding is the slow part of both reads.
    void expectTwoReads() override {
        const std::scoped_lock lock(mutex_);
        if (image_ || !keepsImage() || next_ != 0) return;
        // Its pages are had as the first read fills it: had ahead on threads of their own, they
        // would hold up the other threads' allocations meanwhile (the treatment's buffers).
        image_ = Raster<Sample>::allocate(columns_, lines_, PageAdvice::SmallPages);
    }

    bool unchanged() override {
        struct stat now {};
        if (::fstat(file_->descriptor(), &now) == 0 && now.st_size == seen_.st_size &&
            now.st_mtim.tv_sec == seen_.st_mtim.tv_sec &&
            now.st_mtim.tv_nsec == seen_.st_mtim.tv_nsec) {
            return true;
        }
        const std::scoped_lock lock(mutex_);
        return fail("the file changed while it was being read");
    }

    bool readsInOrder() const override { return true; }

    bool readLines(std::int32_t first, std::int32_t end, std::span<Sample> into) override {
        const auto width = static_cast<std::size_t>(columns_);
        const std::scoped_lock lock(mutex_);
        if (first < 0 || end > lines_ || first > end ||
            into.size() != static_cast<std::size_t>(end - first) * width) {
            return fail("lines asked for outside the image");
        }
        if (!problem_.empty()) return false;
        // The lines of an image kept whole, once decoded.
        if (image_ && end <= keptThrough_) {
            std::memcpy(into.data(), image_->row(first).data(), into.size_bytes());
            return true;
        }
        // A read above the lines kept is a new pass; one below the next line passes over those
        // between.
        if (first < next_ - keptLines()) startAgain();
        std::vector<Sample> passed;
        while (next_ < first) {
            if (passed.empty()) passed.resize(width);
            if (!decodeNext(passed.data())) return false;
            keep(passed.data());
        }
        for (std::int32_t line = first; line < end; ++line) {
            Sample* const row = into.data() + static_cast<std::size_t>(line - first) * width;
            if (line < next_) {
                std::memcpy(row, keptRow(line), width * sizeof(Sample));
                continue;
            }
            if (!decodeNext(row)) return false;
            keep(row);
        }
        return true;
    }

private:
    static detail::PngByteReader readerOf(detail::InputFile& file) {
        return [&file](std::uint64_t at, std::uint8_t* out, std::size_t count) {
            return file.readAt(at, out, count);
        };
    }

    [[nodiscard]] std::uint64_t imageBytes() const {
        return static_cast<std::uint64_t>(columns_) * static_cast<std::uint64_t>(lines_) *
               sizeof(Sample);
    }
    [[nodiscard]] bool keepsImage() const { return imageBytes() <= kMostKeptImageBytes; }

    // Line next_, just decoded into `row`: kept among the last two, and in the image kept whole.
    void keep(const Sample* row) {
        const std::size_t bytes = static_cast<std::size_t>(columns_) * sizeof(Sample);
        std::memcpy(keptRow(next_), row, bytes);
        if (image_ && next_ == keptThrough_) {
            std::memcpy(image_->row(next_).data(), row, bytes);
            ++keptThrough_;
        }
        ++next_;
    }

    [[nodiscard]] std::int32_t keptLines() const { return std::min(next_, 2); }
    Sample* keptRow(std::int32_t line) {
        return kept_.data() +
               static_cast<std::size_t>(line % 2) * static_cast<std::size_t>(columns_);
    }

    void startAgain() {
        next_ = 0;
        if (fallback_) {
            fallback_.reset();
            fallback_ = std::make_unique<LibpngRowReader>(*file_, limits_, kDepth);
        } else {
            stream_.restart();
        }
    }

    // The next line, from the row stream, or libpng's reader from the row the stream refused.
    bool decodeNext(Sample* row) {
        const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(row),
                                            static_cast<std::size_t>(columns_) * sizeof(Sample));
        if (!fallback_) {
            if (stream_.next(bytes)) return true;
            fallback_ = std::make_unique<LibpngRowReader>(*file_, limits_, kDepth);
            std::string reason;
            for (std::int32_t line = 0; line < next_; ++line) {
                if (!fallback_->next(bytes.data(), reason)) return fail(reason);
            }
        }
        std::string reason;
        return fallback_->next(bytes.data(), reason) || fail(reason);
    }

    bool fail(std::string_view reason) {
        if (problem_.empty()) problem_ = FileProblem("cannot read", path_, reason);
        return false;
    }

    static constexpr int kDepth = sizeof(Sample) * 8;
    // The largest image kept whole for a second read (8192 x 8192 8-bit, 5792 x 5792 16-bit, and
    // smaller); a larger one is decoded twice.
    static constexpr std::uint64_t kMostKeptImageBytes = std::uint64_t{64} << 20;
    const std::filesystem::path path_;
    const std::unique_ptr<detail::InputFile> file_;
    const struct stat seen_;
    const std::int32_t columns_;
    const std::int32_t lines_;
    const GreyReadLimits limits_;
    mutable std::mutex mutex_;
    detail::GreyRowStream stream_;
    std::unique_ptr<LibpngRowReader> fallback_;
    std::vector<Sample> kept_;             // the two lines last decoded, line k at k % 2
    std::int32_t next_ = 0;                // the next line to decode
    std::optional<Raster<Sample>> image_;  // the image kept whole for a second read
    std::int32_t keptThrough_ = 0;         // the lines of image_ decoded into it
    std::string problem_;
};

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

// The rows of an image to write, as the file stores them: `columns` samples of `depth` bits,
// a 16-bit one most significant byte first.
struct WriteSource {
    std::int32_t columns = 0;
    std::int32_t lines = 0;
    int depth = 8;
    // The bytes of a line, valid until the next call; lines are asked for in order. Plain code
    // that neither throws nor calls libpng, so that libpng's writer may call it between its
    // setjmp and its longjmp.
    std::function<const std::uint8_t*(std::int32_t line)> row;

    [[nodiscard]] std::size_t rowBytes() const {
        return static_cast<std::size_t>(columns) * static_cast<std::size_t>(depth / 8);
    }
};

bool WriteRows(png_structp png, png_infop info, const WriteSource& source, int level) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, kFormatLargest, kFormatLargest);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, static_cast<png_uint_32>(source.columns),
                 static_cast<png_uint_32>(source.lines), source.depth, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::int32_t line = 0; line < source.lines; ++line) png_write_row(png, source.row(line));
    png_write_end(png, nullptr);
    return true;
}

// ---- Writing on every processor --------------------------------------------------------------
//
// The filtered rows are cut into bands of about kDeflateBandBytes, each deflated on its own (raw
// deflate, no dictionary from the band before) and ended with a full flush, which leaves the
// stream on a byte boundary with nothing pending; the last band ends the stream. One after the
// other behind a zlib header and followed by the Adler-32 of all the rows, combined from the
// bands' own, they are one zlib stream any inflater reads. Each band costs some compression (its
// first 32 KiB find no matches in the band before), a few bytes in 256 KiB.

// Filtered bytes of one band: many bands for the processors to share, each long enough that its
// cold start costs little, and small enough that a band of each thread, with its compressor,
// stays a small part of a streamed treatment's memory. Against bands of 1 MiB, the files of
// 8192² images were 0.06 % (default) to 0.2 % (level 6) larger, made in the same time, and a
// streamed treatment into PNG took 35 MiB at its peak instead of 72.
constexpr std::size_t kDeflateBandBytes = std::size_t{256} << 10;
// The most bytes one IDAT chunk holds (the format allows 2^31 - 1).
constexpr std::size_t kMostChunkData = std::size_t{1} << 30;
// Bands compressed or waiting to be written beyond one a thread: enough that no thread waits for
// the writing of another's band, few enough that the memory stays about a band a thread.
constexpr std::size_t kBandsInFlightBeyondThreads = 2;

// The filter each row is given (the filter types of the format).
enum class RowFilter : std::uint8_t { None = 0, Sub = 1, Up = 2 };
// The filter of every row: chosen by measurement on grey images (docs/performance.md).
constexpr RowFilter kDefaultFilter = RowFilter::Sub;

// `out` takes the filter byte and the filtered row of `width` bytes, pixels of `kPixelBytes`;
// `above` is the row above, null for the first.
template <std::size_t kPixelBytes>
void FilterRowOf(RowFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                 std::size_t width, std::uint8_t* out) {
    *out++ = static_cast<std::uint8_t>(filter);
    if (filter == RowFilter::Up && above != nullptr) {
        for (std::size_t x = 0; x < width; ++x)
            out[x] = static_cast<std::uint8_t>(row[x] - above[x]);
        return;
    }
    if (filter == RowFilter::Sub && width >= kPixelBytes) {
        // Each byte less the same byte of the pixel before; the first pixel as it is.
        std::memcpy(out, row, kPixelBytes);
        for (std::size_t x = kPixelBytes; x < width; ++x) {
            out[x] = static_cast<std::uint8_t>(row[x] - row[x - kPixelBytes]);
        }
        return;
    }
    std::memcpy(out, row, width);  // None, and Up on the first row, whose row above is zeros
}

// The same for a pixel of one byte (8-bit grey) or two (16-bit grey).
void FilterRow(RowFilter filter, const std::uint8_t* row, const std::uint8_t* above,
               std::size_t width, std::size_t pixelBytes, std::uint8_t* out) {
    if (pixelBytes == 2) {
        FilterRowOf<2>(filter, row, above, width, out);
    } else {
        FilterRowOf<1>(filter, row, above, width, out);
    }
}

struct DeflatedBand {
    std::vector<std::uint8_t> bytes;
    bool last = false;
    uLong adler = 1;
    std::uint64_t length = 0;  // the filtered bytes it was made from
    bool made = false;
};

// Raw deflate of one band, ended with a full flush, or with the stream's end for the last band.
// The raw deflate of `filtered` with one level and strategy, ended as `last` says; false when
// zlib or the memory failed.
bool DeflateWith(std::span<const std::uint8_t> filtered, int level, int strategy, bool last,
                 std::vector<std::uint8_t>& bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) return false;
    try {
        // The bound of a finished stream, and the empty stored block a full flush adds.
        bytes.resize(deflateBound(&stream, static_cast<uLong>(filtered.size())) + 16);
    } catch (const std::bad_alloc&) {
        deflateEnd(&stream);
        return false;
    }
    stream.next_in = const_cast<Bytef*>(filtered.data());
    stream.avail_in = static_cast<uInt>(filtered.size());
    stream.next_out = bytes.data();
    stream.avail_out = static_cast<uInt>(bytes.size());
    const int result = deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
    const bool whole = last ? result == Z_STREAM_END : result == Z_OK && stream.avail_out > 0;
    bytes.resize(stream.total_out);
    // The bound is the size of the band; a band waiting to be written keeps only its bytes.
    bytes.shrink_to_fit();
    deflateEnd(&stream);
    return whole && stream.avail_in == 0;
}

// The level of the fast compressor the default takes: on grey photographs and scans its file
// was within 2 % of the smaller of zlib's run-length matching and its level 4 (the default
// before), on drawn and noisy pictures smaller than either, in a third of their time
// (docs/performance.md).
constexpr int kDefaultFastLevel = 3;

struct FastCompressorFree {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

// Makes a raw deflate stream joinable: its final block marked as not final, and an empty stored
// block after it, which ends it on a byte boundary with nothing pending, as zlib's full flush
// does. The final block is found by inflating the stream block by block. False when the stream
// does not inflate whole.
bool MakeJoinable(std::vector<std::uint8_t>& bytes) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return false;
    std::vector<std::uint8_t> scratch(std::size_t{64} << 10);
    stream.next_in = bytes.data();
    stream.avail_in = static_cast<uInt>(bytes.size());
    // The bit, from the stream's first, at which the block being inflated starts, and the bits
    // left unused in the last byte once the final block has ended.
    std::uint64_t blockStart = 0;
    unsigned unusedBits = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = scratch.data();
        stream.avail_out = static_cast<uInt>(scratch.size());
        result = inflate(&stream, Z_BLOCK);
        // Stopped between two blocks (128): after the final one (64), or where the next starts.
        if (result == Z_OK && (stream.data_type & 128) != 0) {
            const auto unused = static_cast<unsigned>(stream.data_type & 7);
            if ((stream.data_type & 64) != 0) {
                unusedBits = unused;
            } else {
                blockStart = std::uint64_t{stream.total_in} * 8 - unused;
            }
        }
    }
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole) return false;
    bytes[blockStart / 8] =
        static_cast<std::uint8_t>(bytes[blockStart / 8] & ~(1U << (blockStart % 8)));
    // The stored block's three header bits are zeros, as the padding is: they fit in the last
    // byte's unused bits, or take a byte of their own; then its length, 0, and the complement.
    if (unusedBits < 3) bytes.push_back(0);
    constexpr std::array<std::uint8_t, 4> kEmptyStoredLength{0x00, 0x00, 0xff, 0xff};
    bytes.insert(bytes.end(), kEmptyStoredLength.begin(), kEmptyStoredLength.end());
    return true;
}

// The default's raw deflate of one band, joinable unless it is the last.
bool DeflateFast(std::span<const std::uint8_t> filtered, bool last,
                 std::vector<std::uint8_t>& bytes) {
    const std::unique_ptr<libdeflate_compressor, FastCompressorFree> compressor(
        libdeflate_alloc_compressor(kDefaultFastLevel));
    if (compressor == nullptr) return false;
    try {
        // The bound, and the stored block that makes the band joinable.
        bytes.resize(libdeflate_deflate_compress_bound(compressor.get(), filtered.size()) + 8);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::size_t made = libdeflate_deflate_compress(
        compressor.get(), filtered.data(), filtered.size(), bytes.data(), bytes.size());
    if (made == 0) return false;
    bytes.resize(made);
    if (!last && !MakeJoinable(bytes)) return false;
    bytes.shrink_to_fit();
    return true;
}

// Raw deflate of one band, ended with a full flush (or made joinable as one), or with the
// stream's end for the last band. The default takes the fast compressor; a level asked for,
// zlib at that level. Each band being a stream of its own, each may be made as it comes.
void DeflateBand(std::span<const std::uint8_t> filtered, int level, bool last, DeflatedBand& out) {
    out.adler = libdeflate_adler32(1, filtered.data(), filtered.size());
    out.length = filtered.size();
    out.last = last;
    if (level != kPngDefaultLevel) {
        out.made = DeflateWith(filtered, level, Z_DEFAULT_STRATEGY, last, out.bytes);
        return;
    }
    out.made = DeflateFast(filtered, last, out.bytes);
}

// Deflates the bands handed to it on `threads` threads (none of its own for one) and gives them,
// in the order handed, to `emit`.
class BandDeflater {
public:
    using Emit = std::function<bool(const DeflatedBand&)>;

    BandDeflater(int level, unsigned threads, Emit emit)
        : level_(level), window_(threads + kBandsInFlightBeyondThreads), emit_(std::move(emit)) {
        if (threads <= 1) return;
        try {
            for (unsigned k = 0; k < threads; ++k) workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked: those started do the work; none, the caller does.
        }
    }
    ~BandDeflater() {
        {
            const std::scoped_lock lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }
    BandDeflater(const BandDeflater&) = delete;
    BandDeflater& operator=(const BandDeflater&) = delete;

    // False once a band could not be made or written.
    [[nodiscard]] bool add(std::vector<std::uint8_t> filtered, bool last) {
        if (workers_.empty()) {
            DeflatedBand band;
            DeflateBand(filtered, level_, last, band);
            return ok_ = ok_ && band.made && emit_(band);
        }
        {
            const std::scoped_lock lock(mutex_);
            slots_.push_back(Slot{std::move(filtered), last, {}, false});
            ++handed_;
        }
        wake_.notify_all();
        return drain(false);
    }

    // Waits for every band and writes it: false when one could not be made or written.
    [[nodiscard]] bool finish() { return workers_.empty() ? ok_ : drain(true); }

private:
    struct Slot {
        std::vector<std::uint8_t> filtered;
        bool last = false;
        DeflatedBand band;
        bool done = false;
    };

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || taken_ < handed_; });
            if (stopping_) return;
            // Slots are only added at the back and removed at the front once done: the
            // reference holds while the lock is let go.
            Slot& slot = slots_[taken_ - emitted_];
            ++taken_;
            lock.unlock();
            DeflateBand(slot.filtered, level_, slot.last, slot.band);
            std::vector<std::uint8_t>().swap(slot.filtered);
            lock.lock();
            slot.done = true;
            done_.notify_all();
        }
    }

    // Writes the bands done at the front; returns once fewer than the window are in flight, or,
    // with `all`, once none is.
    bool drain(bool all) {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!slots_.empty() && slots_.front().done) {
                const Slot slot = std::move(slots_.front());
                slots_.pop_front();
                ++emitted_;
                lock.unlock();
                ok_ = ok_ && slot.band.made && emit_(slot.band);
                lock.lock();
            }
            if (all ? slots_.empty() : slots_.size() < window_) return ok_;
            done_.wait(lock);
        }
    }

    const int level_;
    const std::size_t window_;
    const Emit emit_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Slot> slots_;
    std::size_t handed_ = 0;
    std::size_t taken_ = 0;
    std::size_t emitted_ = 0;
    bool stopping_ = false;
    bool ok_ = true;
};

void PutBig32(std::uint32_t value, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// One chunk: its length, its type, the data (given in parts) and the CRC of type and data.
bool WriteChunk(std::FILE* file, const char* type,
                std::initializer_list<std::span<const std::uint8_t>> parts) {
    std::size_t length = 0;
    for (const auto part : parts) length += part.size();
    std::array<std::uint8_t, 8> head{};
    PutBig32(static_cast<std::uint32_t>(length), head.data());
    std::memcpy(head.data() + 4, type, 4);
    // libdeflate's CRC-32 and Adler-32 are zlib's, several times faster.
    std::uint32_t crc = libdeflate_crc32(0, head.data() + 4, 4);
    if (!WriteAll(file, head.data(), head.size())) return false;
    for (const auto part : parts) {
        // An empty part is passed over: zlib takes no data as a call for its starting value.
        if (part.empty()) continue;
        crc = libdeflate_crc32(crc, part.data(), part.size());
        if (!WriteAll(file, part.data(), part.size())) return false;
    }
    std::array<std::uint8_t, 4> tail{};
    PutBig32(static_cast<std::uint32_t>(crc), tail.data());
    return WriteAll(file, tail.data(), tail.size());
}

// The PNG file around the deflated bands: signature and header first, each band as it comes in
// IDAT chunks (the zlib header before the first, the Adler-32 of the whole after the last), the
// end chunk last.
class ParallelPngStream {
public:
    ParallelPngStream(std::FILE* file, std::int32_t columns, std::int32_t lines, int depth,
                      int level)
        : file_(file), columns_(columns), lines_(lines), depth_(depth), level_(level) {}

    [[nodiscard]] bool start() {
        std::array<std::uint8_t, 13> header{};
        PutBig32(static_cast<std::uint32_t>(columns_), header.data());
        PutBig32(static_cast<std::uint32_t>(lines_), header.data() + 4);
        header[8] = static_cast<std::uint8_t>(depth_);  // bits a sample
        // grey, deflate, adaptive filters, not interlaced: zeros
        return WriteAll(file_, kSignature.data(), kSignature.size()) &&
               WriteChunk(file_, "IHDR", {header});
    }

    // Each band, in order.
    [[nodiscard]] bool band(const DeflatedBand& band, bool last) {
        adler_ = first_ ? band.adler
                        : adler32_combine(adler_, band.adler, static_cast<z_off_t>(band.length));
        std::array<std::uint8_t, 2> zlibHead{0x78, 0};
        // The level's class in the header's flags, which inflaters ignore, and the check bits.
        const unsigned levelClass = level_ <= 1 ? 0U : level_ <= 5 ? 1U : level_ == 6 ? 2U : 3U;
        zlibHead[1] = static_cast<std::uint8_t>(levelClass << 6);
        zlibHead[1] = static_cast<std::uint8_t>(zlibHead[1] + 31 - (0x78 * 256 + zlibHead[1]) % 31);
        std::array<std::uint8_t, 4> adler{};
        PutBig32(static_cast<std::uint32_t>(adler_), adler.data());
        const std::span<const std::uint8_t> head =
            first_ ? std::span<const std::uint8_t>(zlibHead) : std::span<const std::uint8_t>();
        const std::span<const std::uint8_t> tail =
            last ? std::span<const std::uint8_t>(adler) : std::span<const std::uint8_t>();
        first_ = false;
        const std::span<const std::uint8_t> bytes(band.bytes);
        if (bytes.size() <= kMostChunkData) return WriteChunk(file_, "IDAT", {head, bytes, tail});
        // A band of one row of more than a GiB: its deflated bytes across several chunks.
        if (!head.empty() && !WriteChunk(file_, "IDAT", {head})) return false;
        for (std::size_t at = 0; at < bytes.size(); at += kMostChunkData) {
            if (!WriteChunk(file_, "IDAT",
                            {bytes.subspan(at, std::min(kMostChunkData, bytes.size() - at))})) {
                return false;
            }
        }
        return tail.empty() || WriteChunk(file_, "IDAT", {tail});
    }

    [[nodiscard]] bool end() { return WriteChunk(file_, "IEND", {}); }

private:
    std::FILE* const file_;
    const std::int32_t columns_;
    const std::int32_t lines_;
    const int depth_;
    const int level_;
    bool first_ = true;
    uLong adler_ = 1;
};

// The rows of each band of an image of `lines` rows of `rowBytes` bytes: about kDeflateBandBytes
// of filtered bytes, at least one row.
std::int32_t DeflateBandLines(std::size_t rowBytes, std::int32_t lines) {
    return static_cast<std::int32_t>(std::clamp<std::size_t>(kDeflateBandBytes / (rowBytes + 1), 1,
                                                             static_cast<std::size_t>(lines)));
}

// Threads worth compressing `bands` bands on: each a band at least, no more than asked (0: the
// processors this process may use).
unsigned DeflateThreads(std::size_t bands, unsigned asked) {
    const unsigned most = asked != 0 ? asked : UsableProcessors();
    return static_cast<unsigned>(std::clamp<std::size_t>(bands, 1, std::max(most, 1U)));
}

// Filters the rows handed in order into bands and hands each band, once full, to the deflater.
class BandFilterer {
public:
    BandFilterer(const WriteSource& source, BandDeflater& deflater)
        : width_(source.rowBytes()),
          pixelBytes_(static_cast<std::size_t>(source.depth / 8)),
          lines_(source.lines),
          bandLines_(bandLinesOf(source)),
          deflater_(deflater),
          above_(width_) {}

    // The number of bands of an image of this size.
    static std::size_t bandsOf(const WriteSource& source) {
        const auto bandLines = static_cast<std::size_t>(bandLinesOf(source));
        return (static_cast<std::size_t>(source.lines) + bandLines - 1) / bandLines;
    }

    // The next row, `width` bytes.
    [[nodiscard]] bool add(const std::uint8_t* row) {
        if (band_.empty()) {
            const std::int32_t count = std::min(bandLines_, lines_ - line_);
            band_.resize(static_cast<std::size_t>(count) * (width_ + 1));
            at_ = 0;
        }
        FilterRow(kDefaultFilter, row, line_ == 0 ? nullptr : above_.data(), width_, pixelBytes_,
                  band_.data() + at_);
        std::memcpy(above_.data(), row, width_);
        at_ += width_ + 1;
        ++line_;
        if (at_ < band_.size()) return true;
        return deflater_.add(std::exchange(band_, {}), line_ == lines_);
    }

private:
    static std::int32_t bandLinesOf(const WriteSource& source) {
        return DeflateBandLines(source.rowBytes(), source.lines);
    }

    const std::size_t width_;
    const std::size_t pixelBytes_;
    const std::int32_t lines_;
    const std::int32_t bandLines_;
    BandDeflater& deflater_;
    std::vector<std::uint8_t> above_;
    std::vector<std::uint8_t> band_;
    std::size_t at_ = 0;
    std::int32_t line_ = 0;
};

}  // namespace

GreyImageResult ReadPngBytes(std::span<const std::uint8_t> bytes, const GreyReadLimits& limits) {
    ReadContext context;
    context.memory = bytes.data();
    context.size = bytes.size();
    return Read(context, limits);
}

std::optional<std::uint64_t> PngReaderBytes(const std::filesystem::path& path) {
    detail::InputFile file;
    if (!file.open(path) || !file.isRegular()) return std::nullopt;
    ReadContext context;
    context.file = &file;
    context.size = file.size();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!ReadStart(context, width, height).empty()) return std::nullopt;
    PngStructs<PngUse::Read> reader(&context, OnError);
    if (!reader.ready()) return std::nullopt;
    PngHeader header;
    if (!ReadInfo(reader.png(), reader.info(), context, {}, header)) return std::nullopt;
    return ReaderBytes(header, ExpandedChannels(header, png_get_valid(reader.png(), reader.info(),
                                                                      PNG_INFO_tRNS)));
}

LineSourceResult OpenPngLines(const std::filesystem::path& path, const GreyReadLimits& limits) {
    // Anything but a plain grey image whose header reads cleanly is read whole, where the
    // whole-image reader gives the image or its reason.
    LineSourceResult wholeOnly;
    wholeOnly.streamable = false;
    auto file = std::make_unique<detail::InputFile>();
    struct stat seen {};
    if (!file->open(path) || !file->isRegular() || ::fstat(file->descriptor(), &seen) != 0) {
        return wholeOnly;
    }
    ReadContext context;
    context.file = file.get();
    context.size = file->size();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!ReadStart(context, width, height).empty()) return wholeOnly;
    PngHeader header;
    {
        PngStructs<PngUse::Read> reader(&context, OnError);
        if (!reader.ready() || !ReadInfo(reader.png(), reader.info(), context, limits, header)) {
            return wholeOnly;
        }
        const int expanded =
            ExpandedChannels(header, png_get_valid(reader.png(), reader.info(), PNG_INFO_tRNS));
        if (!IsPlainGrey(header, expanded)) return wholeOnly;
    }
    const bool deep = header.bitDepth == 16;
    if ((deep && !limits.acceptsDeep) || header.width > kFormatLargest ||
        header.height > kFormatLargest || !CheckDataFitsInFile(context, header).empty()) {
        return wholeOnly;
    }
    LineSourceResult result;
    try {
        if (deep) {
            result.deepSource = std::make_unique<PngLineSource<std::uint16_t>>(
                path, std::move(file), seen, header, limits);
            result.deepSamples = DeepSamples{16, 65535, false};
        } else {
            result.source = std::make_unique<PngLineSource<std::uint8_t>>(path, std::move(file),
                                                                          seen, header, limits);
        }
    } catch (const std::bad_alloc&) {
        return wholeOnly;
    }
    return result;
}

GreyImageResult ReadPngFile(const std::filesystem::path& path, const GreyReadLimits& limits) {
    return detail::ReadOpenedFile(path, [&](detail::InputFile& file) {
        ReadContext context;
        context.file = &file;
        context.size = file.size();
        return Read(context, limits);
    });
}

namespace {

std::atomic<int> gLevel{kPngDefaultLevel};
std::atomic<unsigned> gThreads{0};

// Every row through the filterer, in order, then the end of the file.
bool WriteParallel(std::FILE* file, const WriteSource& source, const PngWriting& writing) {
    ParallelPngStream stream(file, source.columns, source.lines, source.depth, writing.level);
    if (!stream.start()) return false;
    const unsigned threads = DeflateThreads(BandFilterer::bandsOf(source), writing.threads);
    BandDeflater deflater(writing.level, threads, [&stream](const DeflatedBand& band) {
        return stream.band(band, band.last);
    });
    BandFilterer filterer(source, deflater);
    for (std::int32_t line = 0; line < source.lines; ++line) {
        if (!filterer.add(source.row(line))) return false;
    }
    return deflater.finish() && stream.end();
}

// Writes the rows safely as `asked` says: on every processor below level 9, through libpng's
// writer at 9.
WriteOutcome WriteSourceSafely(const std::filesystem::path& path, const WriteSource& source,
                               const PngWriting& asked) {
    PngWriting writing = asked;
    writing.level = std::clamp(writing.level, kPngDefaultLevel, kPngSmallestLevel);
    auto write = [&](std::FILE* file) {
        if (writing.level < kPngSmallestLevel) {
            // The bands and their buffers are allocated as the rows come: a failure is a failed
            // write, its threads joined and the temporary removed, as libpng's are.
            try {
                return WriteParallel(file, source, writing);
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        WriteContext context;
        context.file = file;
        PngStructs<PngUse::Write> writer(&context, OnWriteError);
        if (!writer.ready()) return false;
        png_set_write_fn(writer.png(), &context, WriteBytes, FlushNothing);
        return WriteRows(writer.png(), writer.info(), source, writing.level);
    };
    return WriteFileSafely(path, write);
}

WriteOutcome SizeRefusal(const std::filesystem::path& path, std::int32_t columns,
                         std::int32_t lines) {
    return {false, "cannot write " + path.string() +
                       ": a PNG image needs at least 1 line and 1 "
                       "column; this one is " +
                       texts::SizeText(lines, columns)};
}

WriteOutcome NoMemory(const std::filesystem::path& path) {
    return {false, "cannot write " + path.string() + ": there is not enough memory"};
}

// ---- Writing band by band --------------------------------------------------------------------
//
// Lines given in any order, by several threads at once, make the file the whole-image writer
// makes of the same pixels: the same bands (DeflateBandLines), each filtered by the threads whose
// lines it holds, deflated by the one whose lines complete it and written, in order, by whichever
// thread finds the next band done. The Sub filter needs no row above, so that each row is
// filtered wherever and whenever it comes.
static_assert(kDefaultFilter != RowFilter::Up,
              "the line sink filters each row without the row above it");

// What one deflation holds beside its band: libdeflate's compressor at the default level (656 KiB
// measured) or zlib's state at a level asked for (256 KiB), with some room.
constexpr std::uint64_t kDeflaterBytes = std::uint64_t{768} << 10;
// The bands that may wait deflated for those before them, beyond two for each writer: with fewer
// in flight no writer waits while the threads run side by side.
constexpr std::int64_t kWaitingBeyondWriters = 8;
// The longest a writer is held for the file to catch up: far beyond the deflation of any band of
// lines of a few megabytes, so that only a run stopped without a word (a thread that threw outside
// its reads) or a thread held off its processor that long lets the bands waiting grow.
constexpr std::chrono::seconds kLongestHold{2};

class PngLineSink final : public LineSink {
public:
    PngLineSink(ParallelPngStream& stream, std::filesystem::path path, std::int32_t columns,
                std::int32_t lines, int level)
        : stream_(stream),
          path_(std::move(path)),
          lines_(lines),
          level_(level),
          width_(static_cast<std::size_t>(columns)),
          bandLines_(DeflateBandLines(width_, lines)),
          bandCount_((std::int64_t{lines} + bandLines_ - 1) / bandLines_) {}

    bool writeLines(std::int32_t first, std::int32_t end,
                    std::span<const std::uint8_t> from) override {
        if (first < 0 || end > lines_ || first > end ||
            from.size() != static_cast<std::size_t>(end - first) * width_) {
            return fail(FileProblem("cannot write", path_, "lines given outside the image"));
        }
        const Writer writer(*this);
        try {
            for (std::int32_t line = first; line < end;) {
                const std::int64_t band = line / bandLines_;
                const std::int32_t part = std::min(end, bandEnd(band));
                const std::span<const std::uint8_t> rows =
                    from.subspan(static_cast<std::size_t>(line - first) * width_,
                                 static_cast<std::size_t>(part - line) * width_);
                if (!take(band, line, part, rows)) return false;
                line = part;
            }
        } catch (const std::bad_alloc&) {
            return fail(FileProblem("cannot write", path_, "there is not enough memory"));
        }
        return true;
    }

    std::string problem() const override {
        const std::scoped_lock lock(mutex_);
        return problem_;
    }

    std::int32_t bandLines() const override { return bandLines_; }

    void abandon() override {
        {
            const std::scoped_lock lock(mutex_);
            abandoned_ = true;
        }
        progress_.notify_all();
    }

    // Once every thread has given its lines: false, with the reason, when a line never came or a
    // band could not be made or written.
    [[nodiscard]] bool finish() {
        const std::scoped_lock lock(mutex_);
        if (!problem_.empty()) return false;
        if (written_ == bandCount_) return true;
        problem_ = FileProblem("cannot write", path_,
                               "line " + NumberText(firstMissing()) + " of " + NumberText(lines_) +
                                   " was never given");
        return false;
    }

private:
    // A thread in writeLines, counted while it is there: the writers at once, the most of them.
    class Writer {
    public:
        explicit Writer(PngLineSink& sink) : sink_(sink) {
            const std::scoped_lock lock(sink_.mutex_);
            ++sink_.writers_;
            sink_.mostWriters_ = std::max(sink_.mostWriters_, sink_.writers_);
        }
        ~Writer() {
            const std::scoped_lock lock(sink_.mutex_);
            --sink_.writers_;
        }
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

    private:
        PngLineSink& sink_;
    };

    // A band of the file whose lines are coming: its filtered rows, and which of them came.
    struct Filling {
        std::unique_ptr<std::uint8_t[]> filtered;
        std::vector<bool> given;
        std::int32_t count = 0;
    };

    [[nodiscard]] std::int32_t bandFirst(std::int64_t band) const {
        return static_cast<std::int32_t>(band * bandLines_);
    }
    [[nodiscard]] std::int32_t bandEnd(std::int64_t band) const {
        return static_cast<std::int32_t>(std::min<std::int64_t>((band + 1) * bandLines_, lines_));
    }
    [[nodiscard]] std::size_t filteredBytes(std::int64_t band) const {
        return static_cast<std::size_t>(bandEnd(band) - bandFirst(band)) * (width_ + 1);
    }

    bool fail(std::string reason) {
        {
            const std::scoped_lock lock(mutex_);
            if (problem_.empty()) problem_ = std::move(reason);
        }
        progress_.notify_all();
        return false;
    }

    // Lines [first, end) of `band`, their pixels `rows`: filtered into the band's rows; the band
    // deflated and handed to the file once they complete it.
    bool take(std::int64_t band, std::int32_t first, std::int32_t end,
              std::span<const std::uint8_t> rows) {
        const std::int32_t top = bandFirst(band);
        std::uint8_t* into = nullptr;
        {
            const std::scoped_lock lock(mutex_);
            if (!problem_.empty()) return false;
            auto at = filling_.find(band);
            if (at == filling_.end()) {
                if (band < written_ || deflating_.contains(band) || ready_.contains(band)) {
                    return givenTwice(first);
                }
                Filling filling;
                filling.filtered =
                    std::make_unique_for_overwrite<std::uint8_t[]>(filteredBytes(band));
                filling.given.assign(static_cast<std::size_t>(bandEnd(band) - top), false);
                at = filling_.emplace(band, std::move(filling)).first;
            }
            std::vector<bool>& given = at->second.given;
            for (std::int32_t line = first; line < end; ++line) {
                if (given[static_cast<std::size_t>(line - top)]) return givenTwice(line);
            }
            std::fill(given.begin() + (first - top), given.begin() + (end - top), true);
            into = at->second.filtered.get() + static_cast<std::size_t>(first - top) * (width_ + 1);
        }
        // The band's rows stay where they are until the band is complete, which needs these.
        for (std::size_t k = 0; k < static_cast<std::size_t>(end - first); ++k) {
            FilterRow(kDefaultFilter, rows.data() + k * width_, nullptr, width_, 1,
                      into + k * (width_ + 1));
        }
        std::unique_ptr<std::uint8_t[]> complete;
        {
            const std::scoped_lock lock(mutex_);
            const auto at = filling_.find(band);
            at->second.count += end - first;
            if (at->second.count == bandEnd(band) - top) {
                complete = std::move(at->second.filtered);
                filling_.erase(at);
                deflating_.insert(band);
            }
        }
        if (complete == nullptr) return true;
        DeflatedBand deflated;
        DeflateBand({complete.get(), filteredBytes(band)}, level_, bandEnd(band) == lines_,
                    deflated);
        complete.reset();
        std::unique_lock lock(mutex_);
        deflating_.erase(band);
        ready_.emplace(band, std::move(deflated));
        return writeReady(lock) && holdWhileFarAhead(lock, band);
    }

    // A writer whose band lies far ahead of the next one the file takes waits, its band held
    // deflated, for the file to catch up: the bands waiting stay a few for each writer however
    // the threads are scheduled. It is let go once a band could not be made or written, once the
    // run abandons its lines, and after kLongestHold in any case. The band the file waits for is
    // never held by a writer that waits: a writer gives its next band only once let go.
    bool holdWhileFarAhead(std::unique_lock<std::mutex>& lock, std::int64_t band) {
        const std::int64_t window = 2 * std::int64_t{mostWriters_} + kWaitingBeyondWriters;
        progress_.wait_for(lock, kLongestHold, [&] {
            return !problem_.empty() || abandoned_ || band - written_ < window;
        });
        return problem_.empty();
    }

    // Writes the bands done that come next, unless another thread is writing: that one then
    // writes them. Returns false once a band could not be made or written.
    bool writeReady(std::unique_lock<std::mutex>& lock) {
        if (writing_) return problem_.empty();
        writing_ = true;
        for (auto next = ready_.find(written_); next != ready_.end() && problem_.empty();
             next = ready_.find(written_)) {
            const DeflatedBand band = std::move(next->second);
            ready_.erase(next);
            lock.unlock();
            const bool put = band.made && stream_.band(band, band.last);
            const int error = errno;
            lock.lock();
            progress_.notify_all();
            if (!put) {
                if (problem_.empty()) {
                    problem_ = FileProblem("cannot write", path_,
                                           band.made ? detail::ErrorText(error)
                                                     : std::string("there is not enough memory to "
                                                                   "compress its image data"));
                }
                break;
            }
            ++written_;
        }
        writing_ = false;
        return problem_.empty();
    }

    bool givenTwice(std::int32_t line) {
        if (problem_.empty()) {
            problem_ =
                FileProblem("cannot write", path_, "line " + NumberText(line) + " was given twice");
        }
        return false;
    }

    // The first line of the band due next that has not come.
    [[nodiscard]] std::int32_t firstMissing() const {
        const auto at = filling_.find(written_);
        if (at == filling_.end()) return bandFirst(written_);
        const std::vector<bool>& given = at->second.given;
        const auto missing = std::find(given.begin(), given.end(), false);
        return bandFirst(written_) + static_cast<std::int32_t>(missing - given.begin());
    }

    ParallelPngStream& stream_;
    const std::filesystem::path path_;
    const std::int32_t lines_;
    const int level_;
    const std::size_t width_;
    const std::int32_t bandLines_;
    const std::int64_t bandCount_;
    mutable std::mutex mutex_;
    std::map<std::int64_t, Filling> filling_;
    std::set<std::int64_t> deflating_;
    std::map<std::int64_t, DeflatedBand> ready_;  // deflated, waiting for the bands before them
    std::int64_t written_ = 0;                    // the bands in the file
    bool writing_ = false;
    bool abandoned_ = false;
    unsigned writers_ = 0;
    unsigned mostWriters_ = 0;
    std::condition_variable progress_;  // a band written, a failure, the lines abandoned
    std::string problem_;
};

}  // namespace

void SetPngWriting(const PngWriting& writing) {
    gLevel.store(std::clamp(writing.level, kPngDefaultLevel, kPngSmallestLevel),
                 std::memory_order_relaxed);
    gThreads.store(writing.threads, std::memory_order_relaxed);
}

PngWriting CurrentPngWriting() {
    return {gLevel.load(std::memory_order_relaxed), gThreads.load(std::memory_order_relaxed)};
}

WriteOutcome WritePng(const std::filesystem::path& path, const GreyRaster* raster,
                      std::int32_t columns, std::int32_t lines) {
    return WritePngWith(path, raster, columns, lines, CurrentPngWriting());
}

WriteOutcome WritePngWith(const std::filesystem::path& path, const GreyRaster* raster,
                          std::int32_t columns, std::int32_t lines, const PngWriting& asked) {
    if (columns < 1 || lines < 1) return SizeRefusal(path, columns, lines);
    // A line of `columns` bytes for the lines the raster lacks in part.
    std::vector<std::uint8_t> padded;
    if (raster == nullptr || raster->columns() < columns || raster->lines() < lines) {
        try {
            padded.resize(static_cast<std::size_t>(columns));
        } catch (const std::bad_alloc&) {
            return NoMemory(path);
        }
    }
    const auto width = static_cast<std::size_t>(columns);
    auto row = [&](std::int32_t line) -> const std::uint8_t* {
        if (raster != nullptr && line < raster->lines() && raster->columns() >= columns) {
            return raster->row(line).data();
        }
        std::size_t kept = 0;
        if (raster != nullptr && line < raster->lines()) {
            kept = static_cast<std::size_t>(raster->columns());
            std::memcpy(padded.data(), raster->row(line).data(), kept);
        }
        std::memset(padded.data() + kept, 0, width - kept);
        return padded.data();
    };
    return WriteSourceSafely(path, WriteSource{columns, lines, 8, row}, asked);
}

WriteOutcome WritePngLinesWith(const std::filesystem::path& path, std::int32_t columns,
                               std::int32_t lines, const LineFiller& fill,
                               const PngWriting& writing) {
    if (columns < 1 || lines < 1) return SizeRefusal(path, columns, lines);
    const int level = std::clamp(writing.level, kPngDefaultLevel, kPngSmallestLevel);
    if (level == kPngSmallestLevel) {
        return {false, FileProblem("cannot write", path,
                                   "a PNG file of level 9 is written from the image held whole")};
    }
    std::string problem;
    const auto write = [&](std::FILE* file) {
        ParallelPngStream stream(file, columns, lines, 8, level);
        if (!stream.start()) return false;
        PngLineSink sink(stream, path, columns, lines, level);
        problem = fill(sink);
        if (problem.empty() && !sink.finish()) problem = sink.problem();
        return problem.empty() && stream.end();
    };
    WriteOutcome outcome = WriteFileSafely(path, write);
    if (!outcome && !problem.empty()) outcome.reason = std::move(problem);
    return outcome;
}

std::uint64_t PngLineWriterBytes(std::int32_t columns, std::int32_t lines, unsigned writers) {
    if (columns < 1 || lines < 1) return 0;
    const std::uint64_t band =
        static_cast<std::uint64_t>(DeflateBandLines(static_cast<std::size_t>(columns), lines)) *
        (static_cast<std::uint64_t>(columns) + 1);
    const std::uint64_t threads = std::max(writers, 1U);
    // The bands filtered in part lie where the lines given meet those still to come: two for
    // each writer's band in hand at most, and one where the lines to come begin. Each writer
    // deflates one band at a time into a buffer of about its size, and at most two for each
    // writer and a few more wait deflated for the bands before them.
    return (2 * threads + 1) * band + threads * (band + kDeflaterBytes) +
           (2 * threads + static_cast<std::uint64_t>(kWaitingBeyondWriters)) * band;
}

const LineStreamWriter kPngLineWriter{
    .takesLines = [] { return CurrentPngWriting().level < kPngSmallestLevel; },
    .write =
        [](const std::filesystem::path& path, std::int32_t columns, std::int32_t lines,
           const LineFiller& fill) {
            return WritePngLinesWith(path, columns, lines, fill, CurrentPngWriting());
        },
    .memoryBytes = PngLineWriterBytes,
};

WriteOutcome WriteDeepPng(const std::filesystem::path& path, const DeepRaster& raster) {
    return WriteDeepPngWith(path, raster, CurrentPngWriting());
}

WriteOutcome WriteDeepPngWith(const std::filesystem::path& path, const DeepRaster& raster,
                              const PngWriting& asked) {
    const std::int32_t columns = raster.columns();
    const std::int32_t lines = raster.lines();
    if (columns < 1 || lines < 1) return SizeRefusal(path, columns, lines);
    // Each line in the file's order, most significant byte first, whatever the machine's.
    std::vector<std::uint8_t> stored;
    try {
        stored.resize(2 * static_cast<std::size_t>(columns));
    } catch (const std::bad_alloc&) {
        return NoMemory(path);
    }
    auto row = [&](std::int32_t line) -> const std::uint8_t* {
        const std::span<const std::uint16_t> cells = raster.row(line);
        std::uint8_t* out = stored.data();
        for (const std::uint16_t cell : cells) {
            *out++ = static_cast<std::uint8_t>(cell >> 8);
            *out++ = static_cast<std::uint8_t>(cell);
        }
        return stored.data();
    };
    return WriteSourceSafely(path, WriteSource{columns, lines, 16, row}, asked);
}

}  // namespace vesk
