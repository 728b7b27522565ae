#include "core/formats/TiffFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include "core/common/Processors.h"
#include "core/common/TextBuilding.h"
#include "core/common/Texts.h"
#include "core/files/InputFile.h"

namespace vesk {

namespace {

using detail::PixelFaultAt;

std::string Number(std::uint64_t value) { return std::to_string(value); }

// ---- Where libtiff's messages go -------------------------------------------------------------

// libtiff's first error is the one that explains a refusal: later ones follow from it.
struct Messages {
    std::string firstError;
};

int KeepError(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* messages = static_cast<Messages*>(user);
    if (messages != nullptr && messages->firstError.empty()) {
        std::array<char, 512> text{};
        std::vsnprintf(text.data(), text.size(), format, arguments);
        messages->firstError = text.data();
        if (module != nullptr && *module != '\0') {
            messages->firstError = std::string(module) + ": " + messages->firstError;
        }
    }
    return 1;  // handled: libtiff prints nothing
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The few places in libtiff that still report through the process-wide handlers must not print
// either.
void SilenceGlobalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct CloseTiff {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, CloseTiff>;

struct FreeOptions {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

std::unique_ptr<TIFFOpenOptions, FreeOptions> MakeOptions(Messages& messages,
                                                          std::uint64_t largestAllocation) {
    std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
    if (!options) return options;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), DropWarning, nullptr);
    if (largestAllocation != 0) {
        TIFFOpenOptionsSetMaxSingleMemAlloc(
            options.get(), static_cast<tmsize_t>(std::min<std::uint64_t>(
                               largestAllocation, std::numeric_limits<tmsize_t>::max())));
    }
    return options;
}

// ---- Reading: the bytes libtiff asks for -----------------------------------------------------

struct ReadSource {
    detail::InputFile* file = nullptr;     // the file read, or
    const std::uint8_t* memory = nullptr;  // the bytes read, or
    int fd = -1;                           // a file shared by several readers (pread only)
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    bool readError = false;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* source = static_cast<ReadSource*>(handle);
    if (count <= 0) return 0;
    std::size_t got = 0;
    if (source->file != nullptr) {
        const std::int64_t read =
            source->file->readAt(source->position, buffer, static_cast<std::size_t>(count));
        if (read < 0) {
            source->readError = true;
            return -1;
        }
        got = static_cast<std::size_t>(read);
    } else if (source->fd >= 0) {
        while (got < static_cast<std::size_t>(count)) {
            const ssize_t read = ::pread(source->fd, static_cast<std::uint8_t*>(buffer) + got,
                                         static_cast<std::size_t>(count) - got,
                                         static_cast<off_t>(source->position + got));
            if (read < 0 && errno == EINTR) continue;
            if (read < 0) {
                source->readError = true;
                return -1;
            }
            if (read == 0) break;
            got += static_cast<std::size_t>(read);
        }
    } else {
        const std::uint64_t left =
            source->position < source->size ? source->size - source->position : 0;
        got = static_cast<std::size_t>(
            std::min<std::uint64_t>(left, static_cast<std::uint64_t>(count)));
        if (got > 0) std::memcpy(buffer, source->memory + source->position, got);
    }
    source->position += got;
    return static_cast<tmsize_t>(got);
}

tmsize_t NoWriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekTo(std::uint64_t& position, std::uint64_t size, toff_t offset, int whence) {
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = position;
    if (whence == SEEK_END) base = size;
    // libtiff passes negative moves as their two's complement.
    const std::uint64_t target = base + offset;
    if ((whence == SEEK_SET &&
         offset > static_cast<toff_t>(std::numeric_limits<std::int64_t>::max())) ||
        (whence != SEEK_SET && static_cast<std::int64_t>(offset) < 0 &&
         static_cast<std::uint64_t>(-static_cast<std::int64_t>(offset)) > base)) {
        return static_cast<toff_t>(-1);
    }
    position = target;
    return position;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<ReadSource*>(handle);
    return SeekTo(source->position, source->size, offset, whence);
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<ReadSource*>(handle)->size; }
// Never mapped: a file that shrinks while mapped would stop the program with a bus error.
int NoMapProc(thandle_t, void**, toff_t*) { return 0; }
void NoUnmapProc(thandle_t, void*, toff_t) {}

// The file opened as every read opens it: never mapped, never written.
TiffHandle OpenToRead(ReadSource& source, TIFFOpenOptions* options) {
    return TiffHandle(TIFFClientOpenExt("TIFF", "rm", &source, ReadProc, NoWriteProc, SeekProc,
                                        CloseProc, SizeProc, NoMapProc, NoUnmapProc, options));
}

// ---- Reading: what the first image is --------------------------------------------------------

struct Shape {
    std::uint32_t width = 0;
    std::uint32_t length = 0;
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t photometric = 0;
    bool planar = false;    // one plane per sample
    int colourSamples = 1;  // 1 (grey or palette index) or 3 (red, green, blue)
    int alphaSample = -1;   // the sample that holds alpha, or -1
    bool tiled = false;
    std::uint32_t blockWidth = 0;
    std::uint32_t blockLength = 0;
    std::uint16_t compression = COMPRESSION_NONE;
    // Where the first stored row and column are to be shown (ORIENTATION_TOPLEFT ..
    // ORIENTATION_LEFTBOT); from ORIENTATION_LEFTTOP on, the stored rows are shown as columns.
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    // The palette's tones as 8 bits, red, green and blue of each entry.
    std::vector<std::array<std::uint8_t, 3>> palette;
    // One grey sample of 9 to 16 bits, read as a 16-bit image; signed (16 bits only) when
    // `signedSamples`.
    bool deep = false;
    bool signedSamples = false;
};

// The largest value a sample of `bits` bits takes.
std::uint32_t LargestSample(unsigned bits) { return (std::uint32_t{1} << bits) - 1; }

std::string PhotometricName(std::uint16_t photometric) {
    switch (photometric) {
    case PHOTOMETRIC_SEPARATED:
        return "CMYK (separated) colour";
    case PHOTOMETRIC_YCBCR:
        return "YCbCr colour";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
        return "Lab colour";
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
        return "LogLuv high dynamic range";
    case PHOTOMETRIC_MASK:
        return "a transparency mask";
    default:
        return "colour space number " + Number(photometric);
    }
}

// The palette as 8-bit tones. Some writers store 8-bit values in the 16-bit entries; when no
// entry passes 255 the entries are taken as they are, as libtiff's own colour reader does.
bool ReadPalette(TIFF* tiff, Shape& shape) {
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr ||
        green == nullptr || blue == nullptr) {
        return false;
    }
    const std::size_t entries = std::size_t{1} << shape.bits;
    bool eightBit = true;
    for (std::size_t i = 0; i < entries; ++i) {
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
    }
    const int shift = eightBit ? 0 : 8;
    shape.palette.resize(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        shape.palette[i] = {static_cast<std::uint8_t>(red[i] >> shift),
                            static_cast<std::uint8_t>(green[i] >> shift),
                            static_cast<std::uint8_t>(blue[i] >> shift)};
    }
    return true;
}

// Empty when the samples of 9 to 16 bits of a caller that takes 16-bit images are ones VESK reads
// (whole numbers, unsigned or signed of 16 bits), else the reason.
std::string DescribeDeepSamples(std::uint16_t format, Shape& shape) {
    if (format == SAMPLEFORMAT_INT && shape.bits == 16) {
        shape.signedSamples = true;
    } else if (format == SAMPLEFORMAT_INT) {
        return "it holds signed samples of " + Number(shape.bits) +
               " bits; VESK reads signed samples of 16 bits only";
    } else if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID) {
        return "it holds samples of a kind VESK does not read (sample format " + Number(format) +
               ")";
    }
    shape.deep = true;
    return {};
}

// Empty when a 16-bit image is one grey sample a pixel, MinIsBlack or MinIsWhite, else the reason.
std::string CheckDeepGrey(const Shape& shape) {
    if (shape.photometric == PHOTOMETRIC_PALETTE) {
        return "it is a palette image of " + Number(shape.bits) +
               " bits per sample; VESK reads palettes of 1 to 8 bits";
    }
    if (shape.colourSamples == 1 && shape.samples != 1) {
        return "it has " + Number(shape.samples) + " samples per pixel of " + Number(shape.bits) +
               " bits; VESK reads one grey sample a pixel of 9 to 16 bits";
    }
    return {};
}

// Empty when the first image is one VESK reads, else the reason. Samples of 9 to 16 bits are read
// only for a caller that `acceptsDeep`; for any other they are refused as they always were.
std::string Describe(TIFF* tiff, Shape& shape, bool acceptsDeep) {
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &shape.width) != 1 ||
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &shape.length) != 1) {
        return "the TIFF file does not give the image's size";
    }
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &shape.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &shape.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &shape.photometric) != 1) {
        return "the TIFF file does not say how its pixels are to be shown (no photometric "
               "interpretation)";
    }
    shape.planar = planar == PLANARCONFIG_SEPARATE;

    if (format == SAMPLEFORMAT_IEEEFP || format == SAMPLEFORMAT_COMPLEXIEEEFP) {
        return acceptsDeep ? "it holds floating-point samples; VESK reads whole-number samples of "
                             "1 to 16 bits"
                           : "it holds floating-point samples; VESK reads images of 8 bits or "
                             "fewer per sample";
    }
    if (acceptsDeep && shape.bits > 8 && shape.bits <= 16) {
        if (std::string reason = DescribeDeepSamples(format, shape); !reason.empty()) {
            return reason;
        }
    } else if (shape.bits == 16) {
        return "it is a 16-bit image; VESK reads images of 8 bits or fewer per sample";
    } else if (shape.bits < 1 || shape.bits > 8) {
        return "it has " + Number(shape.bits) + " bits per sample; VESK reads images of 1 to " +
               (acceptsDeep ? "16" : "8") + " bits per sample";
    } else if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID) {
        return "it holds signed samples; VESK reads unsigned grey tones";
    }

    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    shape.compression = compression;
    // libtiff keeps only the values 1 to 8 the format defines.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &shape.orientation);
    if (shape.orientation < ORIENTATION_TOPLEFT || shape.orientation > ORIENTATION_LEFTBOT) {
        shape.orientation = ORIENTATION_TOPLEFT;
    }
    if (TIFFIsCODECConfigured(compression) == 0) {
        const TIFFCodec* codec = TIFFFindCODEC(compression);
        return "it is compressed with a method that cannot be decoded here (" +
               (codec != nullptr ? std::string(codec->name) : "code " + Number(compression)) + ")";
    }

    switch (shape.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        shape.colourSamples = 1;
        break;
    case PHOTOMETRIC_PALETTE:
        shape.colourSamples = 1;
        if (!ReadPalette(tiff, shape)) return "the TIFF file's palette is missing";
        break;
    case PHOTOMETRIC_YCBCR:
        // JPEG data is turned into red, green and blue by libjpeg itself; other YCbCr data is
        // not read.
        if (compression != COMPRESSION_JPEG || shape.bits != 8 ||
            TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1) {
            return "it is a TIFF image in " + PhotometricName(shape.photometric) +
                   "; VESK reads grey images";
        }
        shape.photometric = PHOTOMETRIC_RGB;
        shape.colourSamples = 3;
        break;
    case PHOTOMETRIC_RGB:
        shape.colourSamples = 3;
        break;
    default:
        return "it is a TIFF image in " + PhotometricName(shape.photometric) +
               "; VESK reads grey images";
    }
    if (shape.colourSamples == 3 && shape.bits != 8) {
        return "it is a colour image of " + Number(shape.bits) +
               " bits per sample; VESK reads grey images";
    }
    if (shape.samples < shape.colourSamples) {
        return "the TIFF file gives " + Number(shape.samples) +
               " samples per pixel, too few for "
               "its colour space";
    }
    if (shape.samples > 4 + shape.colourSamples) {
        return "the TIFF file gives " + Number(shape.samples) + " samples per pixel";
    }
    // An alpha channel is the first extra sample when the file says so, or, as libtiff's own
    // colour reader takes it, when a fourth sample of a colour image is left unexplained; other
    // extra samples carry nothing that is shown.
    std::uint16_t extraCount = 0;
    std::uint16_t* extraKinds = nullptr;
    if (shape.samples > shape.colourSamples &&
        TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) == 1 &&
        extraCount > 0 && extraKinds != nullptr &&
        (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA || extraKinds[0] == EXTRASAMPLE_UNASSALPHA ||
         (extraKinds[0] == EXTRASAMPLE_UNSPECIFIED && shape.samples > 3))) {
        shape.alphaSample = shape.colourSamples;
    }

    shape.tiled = TIFFIsTiled(tiff) != 0;
    if (shape.tiled) {
        if (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &shape.blockWidth) != 1 ||
            TIFFGetField(tiff, TIFFTAG_TILELENGTH, &shape.blockLength) != 1 ||
            shape.blockWidth == 0 || shape.blockLength == 0) {
            return "the TIFF file's tiles have no size";
        }
    } else {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        shape.blockWidth = shape.width;
        shape.blockLength = std::min(std::max<std::uint32_t>(rowsPerStrip, 1), shape.length);
    }
    return shape.deep ? CheckDeepGrey(shape) : std::string();
}

// ---- Reading: the pixels ---------------------------------------------------------------------

// One sample of `bits` bits (1 to 8), the index-th of a row that starts at a byte. The samples
// are packed from the highest bit down; a sample of 3, 5, 6 or 7 bits may span two bytes.
std::uint8_t SampleAt(const std::uint8_t* row, std::size_t index, int bits) {
    if (bits == 8) return row[index];
    const std::size_t first = index * static_cast<std::size_t>(bits);
    const std::size_t byte = first / 8;
    const auto shift = static_cast<int>(first % 8);
    // The two bytes the sample may touch, the second one only when it does.
    unsigned pair = static_cast<unsigned>(row[byte]) << 8;
    if (shift + bits > 8) pair |= row[byte + 1];
    const unsigned mask = (1U << bits) - 1;
    return static_cast<std::uint8_t>((pair >> (16 - shift - bits)) & mask);
}

// Onto 0..255: value x 255 / (2^bits - 1), the fraction dropped, as libtiff's own colour reader
// and ImageMagick widen them. 1 bit gives 0 and 255, 2 bits steps of 85, 4 bits steps of 17; the
// depths between are not evenly spaced.
std::uint8_t Widen(std::uint8_t value, int bits) {
    const unsigned largest = (1U << bits) - 1;
    return static_cast<std::uint8_t>(value * 255U / largest);
}

// One sample of `bits` bits (9 to 16), the index-th of a row that starts at a byte, as libtiff
// decodes it: 16-bit samples in the machine's order, fewer bits packed from the highest bit down,
// a sample spanning two or three bytes.
std::uint16_t DeepSampleAt(const std::uint8_t* row, std::size_t index, int bits) {
    if (bits == 16) {
        std::uint16_t sample = 0;
        std::memcpy(&sample, row + 2 * index, sizeof sample);
        return sample;
    }
    const std::size_t first = index * static_cast<std::size_t>(bits);
    const std::size_t byte = first / 8;
    const auto shift = static_cast<int>(first % 8);
    // The three bytes the sample may touch, the later ones only when it does.
    std::uint32_t bytes = std::uint32_t{row[byte]} << 16;
    if (shift + bits > 8) bytes |= std::uint32_t{row[byte + 1]} << 8;
    if (shift + bits > 16) bytes |= row[byte + 2];
    return static_cast<std::uint16_t>((bytes >> (24 - shift - bits)) & LargestSample(bits));
}

// The `count` grey samples of one stored row of a block from `from` as tones into `to`: 8-bit
// tones (fewer bits widened, MinIsWhite turned round), or 16-bit ones kept as stored (signed ones
// read by order, MinIsWhite turned round about the largest value of the depth).
void StoredRowInto(const Shape& shape, const std::uint8_t* from, std::size_t count,
                   std::uint8_t* to) {
    const int bits = shape.bits;
    if (bits == 8) {
        std::memcpy(to, from, count);
    } else {
        for (std::size_t i = 0; i < count; ++i) to[i] = Widen(SampleAt(from, i, bits), bits);
    }
    if (shape.photometric == PHOTOMETRIC_MINISWHITE) {
        for (std::size_t i = 0; i < count; ++i) to[i] = static_cast<std::uint8_t>(255 - to[i]);
    }
}

void StoredRowInto(const Shape& shape, const std::uint8_t* from, std::size_t count,
                   std::uint16_t* to) {
    const int bits = shape.bits;
    if (bits == 16) {
        std::memcpy(to, from, count * sizeof *to);
    } else {
        for (std::size_t i = 0; i < count; ++i) to[i] = DeepSampleAt(from, i, bits);
    }
    // Signed samples by order: -32768 becomes 0, 32767 becomes 65535.
    if (shape.signedSamples) {
        for (std::size_t i = 0; i < count; ++i) to[i] = static_cast<std::uint16_t>(to[i] ^ 0x8000U);
    }
    if (shape.photometric == PHOTOMETRIC_MINISWHITE) {
        const std::uint32_t largest = LargestSample(shape.bits);
        for (std::size_t i = 0; i < count; ++i) to[i] = static_cast<std::uint16_t>(largest - to[i]);
    }
}

// What the samples of a 16-bit image are, for the caller to say.
DeepSamples DeepSamplesOf(const Shape& shape) {
    return {shape.bits, LargestSample(shape.bits), shape.signedSamples};
}

// The bytes one pixel of the raster takes: the 16-bit raster two.
std::uint64_t RasterSampleBytes(const Shape& shape) { return shape.deep ? 2 : 1; }

// The limits the read of this image is held to: a 16-bit image's working set is that of the
// caller's 8-bit one and the byte more its original takes.
GreyReadLimits LimitsFor(const Shape& shape, GreyReadLimits limits) {
    if (shape.deep) limits.bytesPerPixel = DeepBytesPerPixel(limits.bytesPerPixel);
    return limits;
}

// The size of one decoded strip or tile of one plane, as libtiff makes it; 0 when it gives none.
std::uint64_t BlockBytes(TIFF* tiff, const Shape& shape) {
    const std::int64_t bytes = shape.tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    return bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
}
int Planes(const Shape& shape) { return shape.planar ? shape.samples : 1; }
// Bytes of one row of a strip or tile of one plane.
std::uint64_t BlockRowBytes(const Shape& shape) {
    const std::uint64_t samples =
        static_cast<std::uint64_t>(shape.blockWidth) * (shape.planar ? 1U : shape.samples);
    return (samples * shape.bits + 7) / 8;
}

// a x b, the largest number when that passes 64 bits.
std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return a * b;
}

bool IsFax(std::uint16_t compression) {
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
           compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

// The most bytes of strips or tiles that `stored` bytes compressed with the file's method can
// decode to; none for the methods with no bound both known and sound (JPEG, whose arithmetic
// coding can spend less than a bit on a block of pixels, LZMA, JBIG, ...), which only the memory
// check bounds.
std::optional<std::uint64_t> MostDecodedBytes(const Shape& shape, std::uint64_t stored) {
    switch (shape.compression) {
    case COMPRESSION_NONE:
        return stored;
    case COMPRESSION_PACKBITS:
        // A run of at most 128 bytes takes two.
        return Times(stored, 64);
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        // Each bit of a deflate stream gives at most 129 bytes (a match of 258 bytes in a length
        // and a distance code of one bit each): 1032 bytes a byte.
        return Times(stored, 1032);
    case COMPRESSION_LZW:
        // A code takes at least 9 bits and gives at most one string of the code table, which
        // never holds more than 8192 entries (libtiff's, old-style files included).
        return Times(stored, 8 * 8192 / 9 + 1);
    case COMPRESSION_ZSTD:
        // The densest block repeats one byte 128 KiB times in 4 bytes.
        return Times(stored, 32768);
    default:
        break;
    }
    if (IsFax(shape.compression)) {
        // A fax row can be coded in one bit (the same as the row above), but no row in less.
        return Times(Times(stored, 8), BlockRowBytes(shape));
    }
    return std::nullopt;
}

// The bytes of strips or tiles that the image's pixels need once decoded.
std::uint64_t DecodedBytesNeeded(const Shape& shape, std::uint64_t blockBytes) {
    const auto planes = static_cast<std::uint64_t>(Planes(shape));
    if (!shape.tiled) return Times(Times(BlockRowBytes(shape), shape.length), planes);
    const std::uint64_t across =
        (std::uint64_t{shape.width} + shape.blockWidth - 1) / shape.blockWidth;
    const std::uint64_t down =
        (std::uint64_t{shape.length} + shape.blockLength - 1) / shape.blockLength;
    return Times(Times(Times(across, down), planes), blockBytes);
}

// Empty when a file of `fileBytes` can hold the pixels its header promises, else the reason: a
// header of a few bytes may claim any size, and the reader would allocate for it before libtiff
// finds the data missing.
std::string CheckDataFitsInFile(const Shape& shape, std::uint64_t blockBytes,
                                std::uint64_t fileBytes) {
    const std::optional<std::uint64_t> most = MostDecodedBytes(shape, fileBytes);
    const std::uint64_t needed = DecodedBytesNeeded(shape, blockBytes);
    if (!most || needed <= *most) return {};
    std::string text = "the TIFF data is damaged (its ";
    text.append(shape.tiled ? "tiles" : "strips").append(" hold ").append(ByteAmountText(needed));
    text.append(" of pixels, more than a file of ").append(ByteAmountText(fileBytes));
    if (shape.compression == COMPRESSION_NONE) {
        text.append(" holds uncompressed)");
    } else {
        const TIFFCodec* codec = TIFFFindCODEC(shape.compression);
        text.append(" can hold compressed with ")
            .append(codec != nullptr ? codec->name : "its method")
            .append(")");
    }
    return text;
}

// The bytes libtiff holds while it decodes one strip or tile: the compressed data, which it reads
// whole (at most the file), the LZW decoder's table of codes (81904 bytes, as libtiff allocates
// it), zlib's inflate state and window (the 64 KiB the PNG reader counts), and the two lines of
// runs of the fax decoders.
std::uint64_t LibraryBytes(TIFF* tiff, const Shape& shape, std::uint64_t fileBytes) {
    if (shape.compression == COMPRESSION_NONE) return 0;  // read straight into the block
    std::uint64_t largest = 0;
    const std::uint32_t striles = shape.tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    // Beyond a few million a loop costs more than it tells: the file size bounds it as well.
    if (striles <= (1U << 22)) {
        for (std::uint32_t strile = 0; strile < striles; ++strile) {
            largest = std::max(largest, TIFFGetStrileByteCount(tiff, strile));
        }
    } else {
        largest = fileBytes;
    }
    std::uint64_t bytes = std::min(largest, fileBytes);
    if (IsFax(shape.compression)) bytes += Times(8, std::uint64_t{shape.blockWidth} + 64);
    if (shape.compression == COMPRESSION_LZW) bytes += std::uint64_t{80} << 10;
    if (shape.compression == COMPRESSION_ADOBE_DEFLATE ||
        shape.compression == COMPRESSION_DEFLATE) {
        bytes += std::uint64_t{64} << 10;
    }
    return bytes;
}

// Everything the reader holds beside the raster while it reads the pixels of the first image, of
// strips or tiles of `blockBytes` each: a decoded block of each plane, a line of red, green, blue
// and alpha, libtiff's own buffers, and the raster the picture is turned into when the file
// stores its rows as columns.
std::uint64_t ReaderBytes(TIFF* tiff, const Shape& shape, std::uint64_t blockBytes,
                          std::uint64_t fileBytes) {
    const auto planes = static_cast<std::uint64_t>(Planes(shape));
    const std::uint64_t pixels = static_cast<std::uint64_t>(shape.width) * shape.length;
    const bool turned = shape.orientation >= ORIENTATION_LEFTTOP;
    return Times(blockBytes, planes) + Times(4, shape.blockWidth) +
           LibraryBytes(tiff, shape, fileBytes) +
           (turned ? Times(pixels, RasterSampleBytes(shape)) : 0);
}

// Moves `fault`, at a stored line and column, to where the picture shows that pixel, so that the
// refusal names the place the user sees.
void ToShownPlace(const Shape& shape, PixelFaultAt& fault) {
    const std::int64_t line = fault.line;
    const std::int64_t column = fault.column;
    const std::int64_t lastLine = std::int64_t{shape.length} - 1;
    const std::int64_t lastColumn = std::int64_t{shape.width} - 1;
    switch (shape.orientation) {
    case ORIENTATION_TOPRIGHT:
        fault.column = lastColumn - column;
        break;
    case ORIENTATION_BOTRIGHT:
        fault.line = lastLine - line;
        fault.column = lastColumn - column;
        break;
    case ORIENTATION_BOTLEFT:
        fault.line = lastLine - line;
        break;
    case ORIENTATION_LEFTTOP:
        fault.line = column;
        fault.column = line;
        break;
    case ORIENTATION_RIGHTTOP:
        fault.line = column;
        fault.column = lastLine - line;
        break;
    case ORIENTATION_RIGHTBOT:
        fault.line = lastColumn - column;
        fault.column = lastLine - line;
        break;
    case ORIENTATION_LEFTBOT:
        fault.line = lastColumn - column;
        fault.column = line;
        break;
    default:
        break;
    }
}

// Decodes every strip or tile of the first image, each of its planes into `blocks`, and hands it
// to `take(top, left, rows, columns)`, which gives a reason to stop. Empty when every block was
// decoded and taken, else the reason.
template <typename Take>
std::string DecodeEveryBlock(TIFF* tiff, const Shape& shape,
                             std::vector<std::vector<std::uint8_t>>& blocks, Messages& messages,
                             Take&& take) {
    const std::uint64_t rowBytes = BlockRowBytes(shape);
    for (std::uint32_t top = 0; top < shape.length; top += shape.blockLength) {
        const std::uint32_t rows = std::min(shape.blockLength, shape.length - top);
        for (std::uint32_t left = 0; left < shape.width; left += shape.blockWidth) {
            const std::uint32_t columns = std::min(shape.blockWidth, shape.width - left);
            for (int plane = 0; plane < Planes(shape); ++plane) {
                const auto sample = static_cast<std::uint16_t>(plane);
                std::vector<std::uint8_t>& block = blocks[static_cast<std::size_t>(plane)];
                const auto size = static_cast<tmsize_t>(block.size());
                const tmsize_t got =
                    shape.tiled
                        ? TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, left, top, 0, sample),
                                              block.data(), size)
                        : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, top, sample),
                                               block.data(), size);
                if (got < 0) {
                    return messages.firstError.empty()
                               ? std::string("the TIFF data is damaged")
                               : "the TIFF data is damaged (" + messages.firstError + ")";
                }
                if (static_cast<std::uint64_t>(got) < rowBytes * rows) {
                    return "the TIFF data is damaged (a strip or tile holds fewer pixels than "
                           "its rows need)";
                }
            }
            if (std::string reason = take(top, left, rows, columns); !reason.empty()) {
                return reason;
            }
        }
    }
    return {};
}

// The stored rows of a 16-bit image into `raster`. Empty when every block was read, else the
// reason.
std::string ReadDeepPixels(TIFF* tiff, const Shape& shape,
                           std::vector<std::vector<std::uint8_t>>& blocks, Messages& messages,
                           DeepRaster& raster) {
    const std::uint64_t rowBytes = BlockRowBytes(shape);
    return DecodeEveryBlock(
        tiff, shape, blocks, messages,
        [&](std::uint32_t top, std::uint32_t left, std::uint32_t rows, std::uint32_t columns) {
            for (std::uint32_t row = 0; row < rows; ++row) {
                StoredRowInto(shape, blocks[0].data() + row * rowBytes, columns,
                              raster.row(static_cast<std::int32_t>(top + row)).data() + left);
            }
            return std::string();
        });
}

class PixelReader {
public:
    PixelReader(TIFF* tiff, const Shape& shape, GreyRaster& raster)
        : tiff_(tiff), shape_(shape), raster_(raster) {}

    // Empty when every pixel was read and is grey, else the reason.
    std::string read(std::vector<std::vector<std::uint8_t>>& blocks, Messages& messages) {
        const std::uint64_t rowBytes = BlockRowBytes(shape_);
        // gather() gives every pixel as red, green, blue and alpha.
        constexpr int kChannels = 4;
        std::vector<std::uint8_t> line(static_cast<std::size_t>(shape_.blockWidth) * 4);
        PixelFaultAt fault;
        return DecodeEveryBlock(
            tiff_, shape_, blocks, messages,
            [&](std::uint32_t top, std::uint32_t left, std::uint32_t rows, std::uint32_t columns) {
                for (std::uint32_t row = 0; row < rows; ++row) {
                    gather(blocks, row * rowBytes, columns, line.data());
                    std::uint8_t* grey =
                        raster_.row(static_cast<std::int32_t>(top + row)).data() + left;
                    if (!detail::ToGreyLine(line.data(), kChannels,
                                            static_cast<std::int32_t>(columns), grey, top + row,
                                            fault)) {
                        fault.column += left;
                        ToShownPlace(shape_, fault);
                        return detail::PixelFaultReason(fault);
                    }
                }
                return std::string();
            });
    }

private:
    // The samples of `columns` pixels of one block row as 8-bit red, green, blue and alpha.
    void gather(const std::vector<std::vector<std::uint8_t>>& blocks, std::uint64_t rowStart,
                std::uint32_t columns, std::uint8_t* out) const {
        const int bits = shape_.bits;
        const bool isPalette = shape_.photometric == PHOTOMETRIC_PALETTE;
        const bool turned = shape_.photometric == PHOTOMETRIC_MINISWHITE;
        auto sampleOf = [&](std::uint32_t column, int sample) {
            if (shape_.planar) {
                return SampleAt(blocks[static_cast<std::size_t>(sample)].data() + rowStart, column,
                                bits);
            }
            const std::size_t index = static_cast<std::size_t>(column) * shape_.samples +
                                      static_cast<std::size_t>(sample);
            return SampleAt(blocks[0].data() + rowStart, index, bits);
        };
        for (std::uint32_t column = 0; column < columns; ++column) {
            std::uint8_t* pixel = out + 4 * static_cast<std::size_t>(column);
            if (isPalette) {
                const auto& entry = shape_.palette[sampleOf(column, 0)];
                pixel[0] = entry[0], pixel[1] = entry[1], pixel[2] = entry[2];
            } else if (shape_.colourSamples == 1) {
                std::uint8_t tone = Widen(sampleOf(column, 0), bits);
                if (turned) tone = static_cast<std::uint8_t>(255 - tone);
                pixel[0] = pixel[1] = pixel[2] = tone;
            } else {
                for (int c = 0; c < 3; ++c) pixel[c] = sampleOf(column, c);
            }
            pixel[3] =
                shape_.alphaSample >= 0 ? Widen(sampleOf(column, shape_.alphaSample), bits) : 255;
        }
    }

    TIFF* tiff_;
    const Shape& shape_;
    GreyRaster& raster_;
};

// ---- Reading: the picture as it is meant to be seen ------------------------------------------

template <typename Cell>
void MirrorColumns(Raster<Cell>& raster) {
    for (std::int32_t line = 0; line < raster.lines(); ++line) {
        const std::span<Cell> row = raster.row(line);
        std::reverse(row.begin(), row.end());
    }
}

template <typename Cell>
void MirrorLines(Raster<Cell>& raster) {
    for (std::int32_t top = 0, bottom = raster.lines() - 1; top < bottom; ++top, --bottom) {
        const std::span<Cell> upper = raster.row(top);
        std::swap_ranges(upper.begin(), upper.end(), raster.row(bottom).begin());
    }
}

// Turns `raster`, the rows as the file stores them, into the picture its orientation describes.
// False when there is no memory for the turned raster (orientations whose rows are columns).
template <typename Cell>
bool Orient(Raster<Cell>& raster, std::uint16_t orientation) {
    switch (orientation) {
    case ORIENTATION_TOPRIGHT:
        MirrorColumns(raster);
        return true;
    case ORIENTATION_BOTRIGHT:
        MirrorColumns(raster);
        MirrorLines(raster);
        return true;
    case ORIENTATION_BOTLEFT:
        MirrorLines(raster);
        return true;
    case ORIENTATION_LEFTTOP:
    case ORIENTATION_RIGHTTOP:
    case ORIENTATION_RIGHTBOT:
    case ORIENTATION_LEFTBOT:
        break;
    default:
        return true;
    }
    // The stored rows are the picture's columns: the first the left one (LEFT...) or the right
    // one (RIGHT...), each from the top (...TOP) or from the bottom (...BOT).
    const std::int32_t storedColumns = raster.columns();
    const std::int32_t storedLines = raster.lines();
    auto turned = Raster<Cell>::allocate(storedLines, storedColumns);
    if (!turned) return false;
    const bool fromRight =
        orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
    const bool fromBottom =
        orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
    for (std::int32_t stored = 0; stored < storedLines; ++stored) {
        const std::span<const Cell> from = std::as_const(raster).row(stored);
        const std::int32_t column = fromRight ? storedLines - 1 - stored : stored;
        for (std::int32_t i = 0; i < storedColumns; ++i) {
            const std::int32_t line = fromBottom ? storedColumns - 1 - i : i;
            turned->at(column, line) = from[static_cast<std::size_t>(i)];
        }
    }
    raster = std::move(*turned);
    return true;
}

// A read image of either depth.
GreyImageResult ReadResult(GreyRaster raster, const Shape& /*shape*/, std::string note = {}) {
    return GreyImageResult::read(std::move(raster), std::move(note));
}
GreyImageResult ReadResult(DeepRaster raster, const Shape& shape, std::string note = {}) {
    GreyImageResult result;
    result.deepImage = std::move(raster);
    result.deepSamples = DeepSamplesOf(shape);
    result.note = std::move(note);
    return result;
}

// The pixels of the first image into a raster of the image's depth, turned as its orientation
// says, with `blocks` (empty when there was no memory for them) to decode into.
template <typename RasterOfDepth>
GreyImageResult ReadRaster(TIFF* tiff, const Shape& shape,
                           std::vector<std::vector<std::uint8_t>>& blocks, Messages& messages) {
    const std::string noMemory =
        "there is not enough memory for its " + texts::SizeText(shape.length, shape.width);
    auto raster = RasterOfDepth::allocate(static_cast<std::int32_t>(shape.width),
                                          static_cast<std::int32_t>(shape.length));
    if (!raster || blocks.empty()) return GreyImageResult::refused(noMemory);
    std::string reason;
    if constexpr (std::is_same_v<RasterOfDepth, DeepRaster>) {
        reason = ReadDeepPixels(tiff, shape, blocks, messages, *raster);
    } else {
        reason = PixelReader(tiff, shape, *raster).read(blocks, messages);
    }
    if (!reason.empty()) return GreyImageResult::refused(std::move(reason));
    blocks.clear();
    if (!Orient(*raster, shape.orientation)) return GreyImageResult::refused(noMemory);
    return ReadResult(std::move(*raster), shape);
}

GreyImageResult Read(ReadSource& source, const GreyReadLimits& limits) {
    SilenceGlobalHandlers();
    Messages messages;
    const std::uint64_t memory = detail::MemoryOf(limits).bytes;
    auto options = MakeOptions(messages, memory / 2);
    if (!options) return GreyImageResult::refused("there is not enough memory to read it");
    TiffHandle tiff = OpenToRead(source, options.get());
    auto damaged = [&](std::string_view what) {
        if (source.readError && source.file != nullptr) return source.file->problem();
        return messages.firstError.empty() ? std::string(what)
                                           : std::string(what) + " (" + messages.firstError + ")";
    };
    if (!tiff) return GreyImageResult::refused(damaged("not a readable TIFF file"));

    Shape shape;
    if (std::string reason = Describe(tiff.get(), shape, limits.acceptsDeep); !reason.empty()) {
        return GreyImageResult::refused(std::move(reason));
    }
    const std::uint64_t blockBytes = BlockBytes(tiff.get(), shape);
    if (blockBytes == 0 || blockBytes < BlockRowBytes(shape) * shape.blockLength) {
        return GreyImageResult::refused(
            damaged("the TIFF file's strips or tiles do not hold their rows"));
    }
    const auto planes = static_cast<std::uint64_t>(Planes(shape));
    // A hostile file can give tiles far larger than its image.
    if (blockBytes > memory / 4 / planes) {
        return GreyImageResult::refused("its strips or tiles (" +
                                        ByteAmountText(blockBytes * planes) +
                                        " decoded) are too large for the memory of this machine");
    }
    const std::uint64_t readerBytes = ReaderBytes(tiff.get(), shape, blockBytes, source.size);
    if (std::string reason = detail::CheckReadWorkingSet(shape.length, shape.width,
                                                         LimitsFor(shape, limits), readerBytes);
        !reason.empty()) {
        return GreyImageResult::refused(std::move(reason));
    }
    if (std::string reason = CheckDataFitsInFile(shape, blockBytes, source.size); !reason.empty()) {
        return GreyImageResult::refused(std::move(reason));
    }
    std::vector<std::vector<std::uint8_t>> blocks;
    try {
        blocks.assign(planes, std::vector<std::uint8_t>(blockBytes));
    } catch (const std::bad_alloc&) {
        blocks.clear();
    }
    GreyImageResult result = shape.deep
                                 ? ReadRaster<DeepRaster>(tiff.get(), shape, blocks, messages)
                                 : ReadRaster<GreyRaster>(tiff.get(), shape, blocks, messages);
    if (!result) {
        if (source.readError && source.file != nullptr) result.reason = source.file->problem();
        return result;
    }
    const tdir_t images = TIFFNumberOfDirectories(tiff.get());
    if (images > 1) {
        result.note = "the file holds " + Number(images) + " images; only the first is read";
    }
    return result;
}

// ---- Reading band by band --------------------------------------------------------------------

// The most bytes of decoded strips or tiles one reader of lines holds (a strip, or a row of
// tiles): each thread of a streamed run has one, and the run's memory is to stay a few tens of
// megabytes whatever the image. A file whose strips are larger (one strip for the whole picture,
// tiles of thousands of lines) is read whole.
constexpr std::uint64_t kMostBandBlockBytes = std::uint64_t{4} << 20;
// Past this many strips, checking that they lie one after the other costs more than reading them
// through libtiff.
constexpr std::uint32_t kMostStripsLookedAt = 1U << 22;

// What a file read band by band is, once the reader has found it can be: grey of one sample,
// stored from the top or the bottom, each row from the left or the right.
struct LineShape {
    Shape shape;
    std::uint64_t blockBytes = 0;  // one strip or tile, decoded
    std::uint64_t bandBytes = 0;   // the strips or tiles of one row of blocks
    std::uint64_t across = 1;      // tiles in a row of them
    bool bottomUp = false;
    bool mirrored = false;
    bool bigEndian =
        false;  // the file's numbers, 16-bit samples among them, most significant first
    std::string note;
};

// Whether `shape` is read band by band: one grey sample of 1 to 8 bits (MinIsBlack or
// MinIsWhite), rows stored as rows (the four orientations whose rows are columns need the whole
// picture to be turned), and strips or rows of tiles small enough to be held by every thread.
// Palettes and colour stored as grey are read whole: a pixel of colour anywhere refuses the file,
// and that must be known before any line is given.
bool ReadsByBands(const Shape& shape) {
    return (shape.photometric == PHOTOMETRIC_MINISBLACK ||
            shape.photometric == PHOTOMETRIC_MINISWHITE) &&
           shape.samples == 1 && shape.colourSamples == 1 && shape.alphaSample < 0 &&
           shape.orientation <= ORIENTATION_BOTLEFT &&
           shape.width <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) &&
           shape.length <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
}

// Describes the first image of the file that `tiff` reads for a read band by band, with the
// checks of the whole read (the blocks' sizes, the data the file can hold); the reason when it is
// not read so (the whole read then decides, and gives its own reason for a refusal).
std::string DescribeLines(TIFF* tiff, std::uint64_t fileBytes, const GreyReadLimits& limits,
                          LineShape& lines) {
    Shape& shape = lines.shape;
    if (std::string reason = Describe(tiff, shape, limits.acceptsDeep); !reason.empty()) {
        return reason;
    }
    if (!ReadsByBands(shape)) return "read whole";
    lines.blockBytes = BlockBytes(tiff, shape);
    if (lines.blockBytes == 0 || lines.blockBytes < BlockRowBytes(shape) * shape.blockLength) {
        return "the TIFF file's strips or tiles do not hold their rows";
    }
    lines.across =
        shape.tiled ? (std::uint64_t{shape.width} + shape.blockWidth - 1) / shape.blockWidth : 1;
    lines.bandBytes = Times(lines.blockBytes, lines.across);
    if (lines.bandBytes > kMostBandBlockBytes ||
        lines.bandBytes > detail::MemoryOf(limits).bytes / 64) {
        return "read whole";
    }
    if (std::string reason = CheckDataFitsInFile(shape, lines.blockBytes, fileBytes);
        !reason.empty()) {
        return reason;
    }
    lines.bottomUp =
        shape.orientation == ORIENTATION_BOTLEFT || shape.orientation == ORIENTATION_BOTRIGHT;
    lines.mirrored =
        shape.orientation == ORIENTATION_TOPRIGHT || shape.orientation == ORIENTATION_BOTRIGHT;
    lines.bigEndian = TIFFIsBigEndian(tiff) != 0;
    const tdir_t images = TIFFNumberOfDirectories(tiff);
    if (images > 1) {
        lines.note = "the file holds " + Number(images) + " images; only the first is read";
    }
    return {};
}

// Whether the stored samples are the tones themselves: 8 bits, or 16 bits unsigned and
// MinIsBlack (the 8-bit MinIsWhite tones are turned by a table as the rows are read).
bool SamplesAreTones(const Shape& shape) {
    if (!shape.deep) return shape.bits == 8;
    return shape.bits == 16 && !shape.signedSamples && shape.photometric == PHOTOMETRIC_MINISBLACK;
}

// Where the rows of an uncompressed file of 8-bit samples (or 16-bit MinIsBlack ones) lie when its
// strips follow each other in order without a gap, as VESK and most writers store them: read then
// straight from the file. None when they do not.
std::optional<RowLayout> StraightRows(TIFF* tiff, const LineShape& lines) {
    const Shape& shape = lines.shape;
    if (shape.compression != COMPRESSION_NONE || !SamplesAreTones(shape) || shape.tiled ||
        lines.mirrored) {
        return std::nullopt;
    }
    const std::uint32_t strips = TIFFNumberOfStrips(tiff);
    if (strips == 0 || strips > kMostStripsLookedAt) return std::nullopt;
    const std::uint64_t rowBytes = std::uint64_t{shape.width} * RasterSampleBytes(shape);
    const std::uint64_t first = TIFFGetStrileOffset(tiff, 0);
    for (std::uint32_t strip = 0; strip < strips; ++strip) {
        const std::uint64_t top = std::uint64_t{strip} * shape.blockLength;
        const std::uint64_t rows = std::min<std::uint64_t>(shape.blockLength, shape.length - top);
        if (TIFFGetStrileOffset(tiff, strip) != first + top * rowBytes ||
            TIFFGetStrileByteCount(tiff, strip) < rows * rowBytes) {
            return std::nullopt;
        }
    }
    return RowLayout{first, rowBytes, lines.bottomUp};
}

class CloseFd {
public:
    explicit CloseFd(int fd) : fd_(fd) {}
    ~CloseFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    CloseFd(const CloseFd&) = delete;
    CloseFd& operator=(const CloseFd&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The lines of a TIFF file decoded a strip or a row of tiles at a time. Each thread that reads
// at once has a decoder of its own: a libtiff handle opened on the same file (a handle holds the
// state of its codec and may serve one thread at a time; separate handles share nothing, and
// their messages go to their own handlers), the decoded blocks of one band and the place of the
// band they hold. So compressed strips are decoded on as many processors as the run reads with.
// Lines of 8-bit tones (a LineSource) or of 16-bit ones (a DeepLineSource), by the sample type.
template <typename Sample>
class TiffLineSource final : public LineSourceOf<Sample> {
public:
    TiffLineSource(std::filesystem::path path, int fd, const struct stat& seen, LineShape lines)
        : path_(std::move(path)), fd_(fd), seen_(seen), lines_(std::move(lines)) {}

    std::int32_t columns() const override { return static_cast<std::int32_t>(shape().width); }
    std::int32_t lines() const override { return static_cast<std::int32_t>(shape().length); }

    std::string problem() const override {
        const std::scoped_lock lock(mutex_);
        return problem_;
    }

    bool unchanged() override {
        struct stat now {};
        if (::fstat(fd_.get(), &now) == 0 && now.st_size == seen_.st_size &&
            now.st_mtim.tv_sec == seen_.st_mtim.tv_sec &&
            now.st_mtim.tv_nsec == seen_.st_mtim.tv_nsec) {
            return true;
        }
        return fail("the file changed while it was being read");
    }

    bool readLines(std::int32_t first, std::int32_t end, std::span<Sample> into) override {
        const auto width = static_cast<std::size_t>(columns());
        if (first < 0 || end > lines() || first > end ||
            into.size() != static_cast<std::size_t>(end - first) * width) {
            return fail("lines asked for outside the image");
        }
        std::unique_ptr<Decoder> decoder;
        try {
            decoder = take();
        } catch (const std::bad_alloc&) {
            return fail("there is not enough memory to read it");
        }
        if (!decoder) return false;
        bool read = true;
        for (std::int32_t line = first; line < end && read; ++line) {
            const std::uint32_t stored = lines_.bottomUp
                                             ? shape().length - 1 - static_cast<std::uint32_t>(line)
                                             : static_cast<std::uint32_t>(line);
            read = rowInto(*decoder, stored,
                           into.data() + static_cast<std::size_t>(line - first) * width);
        }
        give(std::move(decoder));
        return read;
    }

private:
    struct Decoder {
        ReadSource source;
        Messages messages;
        std::unique_ptr<TIFFOpenOptions, FreeOptions> options;
        TiffHandle tiff;
        std::vector<std::uint8_t> blocks;  // the strip or the row of tiles of one band
        std::int64_t band = -1;            // which; -1 for none
    };

    [[nodiscard]] const Shape& shape() const { return lines_.shape; }

    bool fail(std::string_view reason) {
        const std::scoped_lock lock(mutex_);
        if (problem_.empty()) problem_ = FileProblem("cannot read", path_, reason);
        return false;
    }

    // A decoder no other thread uses: one left by an earlier read, or a new one.
    std::unique_ptr<Decoder> take() {
        {
            const std::scoped_lock lock(mutex_);
            if (!idle_.empty()) {
                std::unique_ptr<Decoder> decoder = std::move(idle_.back());
                idle_.pop_back();
                return decoder;
            }
        }
        auto decoder = std::make_unique<Decoder>();
        decoder->source.fd = fd_.get();
        decoder->source.size = static_cast<std::uint64_t>(seen_.st_size);
        decoder->options = MakeOptions(decoder->messages, detail::MemoryOf({}).bytes / 2);
        if (decoder->options) decoder->tiff = OpenToRead(decoder->source, decoder->options.get());
        Shape again;
        if (!decoder->tiff || !Describe(decoder->tiff.get(), again, shape().deep).empty() ||
            again.deep != shape().deep || again.bits != shape().bits ||
            again.width != shape().width || again.length != shape().length ||
            again.blockLength != shape().blockLength || again.blockWidth != shape().blockWidth) {
            fail(decoder->source.readError ? detail::ErrorText(errno)
                                           : "the file changed while it was being read");
            return nullptr;
        }
        decoder->blocks.resize(static_cast<std::size_t>(lines_.bandBytes));
        return decoder;
    }

    void give(std::unique_ptr<Decoder> decoder) {
        const std::scoped_lock lock(mutex_);
        idle_.push_back(std::move(decoder));
    }

    // Decodes the strip, or the row of tiles, of `band` into the decoder's blocks.
    bool decode(Decoder& decoder, std::uint32_t band) {
        decoder.band = -1;
        const std::uint32_t top = band * shape().blockLength;
        const std::uint32_t rows = std::min(shape().blockLength, shape().length - top);
        const std::uint64_t needed = BlockRowBytes(shape()) * rows;
        const auto size = static_cast<tmsize_t>(lines_.blockBytes);
        for (std::uint64_t k = 0; k < lines_.across; ++k) {
            std::uint8_t* block = decoder.blocks.data() + k * lines_.blockBytes;
            const tmsize_t got =
                shape().tiled
                    ? TIFFReadEncodedTile(
                          decoder.tiff.get(),
                          TIFFComputeTile(decoder.tiff.get(),
                                          static_cast<std::uint32_t>(k * shape().blockWidth), top,
                                          0, 0),
                          block, size)
                    : TIFFReadEncodedStrip(decoder.tiff.get(), band, block, size);
            if (got < 0) {
                if (decoder.source.readError) return fail(detail::ErrorText(errno));
                const std::string& error = decoder.messages.firstError;
                return fail(error.empty() ? std::string("the TIFF data is damaged")
                                          : "the TIFF data is damaged (" + error + ")");
            }
            if (static_cast<std::uint64_t>(got) < needed) {
                return fail(
                    "the TIFF data is damaged (a strip or tile holds fewer pixels than its rows "
                    "need)");
            }
        }
        decoder.band = band;
        return true;
    }

    // The stored row `stored` as grey tones into `out`, left to right as the picture shows it.
    bool rowInto(Decoder& decoder, std::uint32_t stored, Sample* out) {
        const std::uint32_t band = stored / shape().blockLength;
        if (decoder.band != static_cast<std::int64_t>(band) && !decode(decoder, band)) return false;
        const std::uint64_t row = stored - band * shape().blockLength;
        for (std::uint64_t k = 0; k < lines_.across; ++k) {
            const std::uint8_t* from =
                decoder.blocks.data() + k * lines_.blockBytes + row * BlockRowBytes(shape());
            const std::uint64_t left = k * shape().blockWidth;
            const auto count = static_cast<std::size_t>(
                std::min<std::uint64_t>(shape().blockWidth, shape().width - left));
            StoredRowInto(shape(), from, count, out + left);
        }
        if (lines_.mirrored) std::reverse(out, out + shape().width);
        return true;
    }

    const std::filesystem::path path_;
    const CloseFd fd_;
    const struct stat seen_;
    const LineShape lines_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Decoder>> idle_;
    std::string problem_;
};

// Describes the TIFF file opened as `fd` (-1 when it could not be) for a read band by band, and
// where its rows lie when they can be read straight; the reason when it is not read so.
std::string DescribeFile(const std::filesystem::path& path, int fd, struct stat& seen,
                         const GreyReadLimits& limits, LineShape& lines,
                         std::optional<RowLayout>& straight) {
    if (fd < 0) return FileProblem("cannot read", path, detail::ErrorText(errno));
    if (::fstat(fd, &seen) != 0 || !S_ISREG(seen.st_mode)) {
        return FileProblem("cannot read", path, "it is not a regular file");
    }
    Messages messages;
    auto options = MakeOptions(messages, detail::MemoryOf(limits).bytes / 2);
    if (!options) return "there is not enough memory to read it";
    ReadSource source;
    source.fd = fd;
    source.size = static_cast<std::uint64_t>(seen.st_size);
    TiffHandle tiff = OpenToRead(source, options.get());
    if (!tiff) return "not a readable TIFF file";
    if (std::string reason = DescribeLines(tiff.get(), source.size, limits, lines);
        !reason.empty()) {
        return reason;
    }
    straight = StraightRows(tiff.get(), lines);
    return {};
}

LineSourceResult NotByBands(std::string reason) {
    LineSourceResult result;
    result.reason = std::move(reason);
    result.streamable = false;
    return result;
}

// ---- Reading whole on several processors ------------------------------------------------------

// Lines a thread of the whole read decodes at a time: about a strip of VESK's own.
constexpr std::uint64_t kParallelBandBytes = std::uint64_t{256} << 10;

// The threads the whole read of a file of compressed strips or tiles, read band by band, decodes
// with (the rule of the treatment's threads, by the image's size), and the bytes they hold beside
// the raster: each its decoded strip or row of tiles, and about as much for libtiff's compressed
// data and codec. One thread (and the serial read) for an uncompressed file, whose strips cost
// only their copy, or a layout read whole only.
struct ParallelRead {
    unsigned threads = 1;
    std::uint64_t bytes = 0;
};

ParallelRead ParallelReadOf(const LineShape& lines) {
    const Shape& shape = lines.shape;
    if (shape.compression == COMPRESSION_NONE || !ReadsByBands(shape) ||
        lines.bandBytes > kMostBandBlockBytes) {
        return {};
    }
    const unsigned threads =
        ThreadsForPixels(std::uint64_t{shape.width} * shape.length, UsableProcessors());
    if (threads < 2) return {};
    return {threads, Times(threads, 2 * lines.bandBytes + (std::uint64_t{144} << 10))};
}

// The picture of the file described as `lines`, opened as `fd`, read whole by `plan.threads`
// threads into a raster of `Sample`s; none when a band cannot be had.
template <typename Sample>
std::optional<GreyImageResult> ReadBandsInParallel(const std::filesystem::path& path, int fd,
                                                   const struct stat& seen, LineShape lines,
                                                   const ParallelRead& plan) {
    std::string note = lines.note;
    const Shape shape = lines.shape;
    TiffLineSource<Sample> source(path, fd, seen, std::move(lines));
    auto raster = Raster<Sample>::allocate(source.columns(), source.lines());
    if (!raster) return std::nullopt;
    const auto width = static_cast<std::size_t>(source.columns());
    const auto bandLines = static_cast<std::int32_t>(
        std::clamp<std::uint64_t>(kParallelBandBytes / (width * sizeof(Sample)), 1,
                                  static_cast<std::uint64_t>(source.lines())));
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        try {
            while (!failed.load(std::memory_order_relaxed)) {
                const std::int64_t first = next.fetch_add(bandLines);
                if (first >= source.lines()) return;
                const auto end = static_cast<std::int32_t>(
                    std::min<std::int64_t>(source.lines(), first + bandLines));
                const std::span<Sample> into{
                    raster->data() + static_cast<std::size_t>(first) * width,
                    static_cast<std::size_t>(end - first) * width};
                if (!source.readLines(static_cast<std::int32_t>(first), end, into)) failed = true;
            }
        } catch (...) {
            failed = true;
        }
    };
    {
        std::vector<std::jthread> threads;
        try {
            for (unsigned k = 1; k < plan.threads; ++k) threads.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads than planned: the others share the bands.
        }
        work();
    }
    if (failed || !source.unchanged()) return std::nullopt;
    return ReadResult(std::move(*raster), shape, std::move(note));
}

// The picture of `path` read whole by several threads, each decoding its own strips. None when
// the file is not read so, or when a band cannot be had: the serial read then decides, with its
// own reason where it meets the fault.
std::optional<GreyImageResult> ReadWholeInParallel(const std::filesystem::path& path,
                                                   const GreyReadLimits& limits) {
    SilenceGlobalHandlers();
    CloseFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat seen {};
    LineShape lines;
    std::optional<RowLayout> straight;
    if (!DescribeFile(path, fd.get(), seen, limits, lines, straight).empty()) return std::nullopt;
    const ParallelRead plan = ParallelReadOf(lines);
    if (plan.threads < 2 || !detail::CheckReadWorkingSet(lines.shape.length, lines.shape.width,
                                                         LimitsFor(lines.shape, limits), plan.bytes)
                                 .empty()) {
        return std::nullopt;
    }
    if (lines.shape.deep) {
        return ReadBandsInParallel<std::uint16_t>(path, fd.release(), seen, std::move(lines), plan);
    }
    return ReadBandsInParallel<std::uint8_t>(path, fd.release(), seen, std::move(lines), plan);
}

// ---- Writing ---------------------------------------------------------------------------------

// A strip of about this size: few enough strips that a reader spends nothing on their count (one
// row a strip, libtiff's choice for a wide image, gives 8,192 strips at 8192 columns), small
// enough that a reader holding a strip or two of every thread stays in a few megabytes.
constexpr std::uint64_t kStripBytes = std::uint64_t{256} << 10;

// The directory's entries as VESK writes them, in the order of their tags.
enum : std::uint16_t {
    kTagWidth = 256,
    kTagLength = 257,
    kTagBits = 258,
    kTagCompression = 259,
    kTagPhotometric = 262,
    kTagStripOffsets = 273,
    kTagOrientation = 274,
    kTagSamples = 277,
    kTagRowsPerStrip = 278,
    kTagStripByteCounts = 279,
    kTagPlanar = 284,
};
enum : std::uint16_t { kTypeShort = 3, kTypeLong = 4, kTypeLong8 = 16 };
constexpr std::uint64_t kEntries = 11;

// Little-endian numbers appended to a head.
void Put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

TiffLayout PlanTiffLayout(std::int32_t columns, std::int32_t lines, unsigned sampleBytes) {
    TiffLayout plan;
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(columns) * sampleBytes;
    plan.rowsPerStrip = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(kStripBytes / rowBytes, 1, static_cast<std::uint64_t>(lines)));
    const std::uint64_t strips =
        (static_cast<std::uint64_t>(lines) + plan.rowsPerStrip - 1) / plan.rowsPerStrip;
    // A classic TIFF addresses 4 GB; larger images go in a BigTIFF.
    plan.big = rowBytes * static_cast<std::uint64_t>(lines) > (std::uint64_t{0xf} << 28);
    const int offsetBytes = plan.big ? 8 : 4;
    std::vector<std::uint8_t>& head = plan.head;
    // The header, then the one directory, then the strips' places and lengths where they do not
    // fit in their entries, then the rows, all the strips one after the other: every row lies at
    // its own place, so that the rows may be written in any order once the head is.
    const std::uint64_t headerBytes = plan.big ? 16 : 8;
    const std::uint64_t directoryBytes = plan.big ? 8 + kEntries * 20 + 8 : 2 + kEntries * 12 + 4;
    const bool inEntry = strips * static_cast<std::uint64_t>(offsetBytes) <= (plan.big ? 8U : 4U);
    const std::uint64_t arrayBytes = inEntry ? 0 : strips * static_cast<std::uint64_t>(offsetBytes);
    const std::uint64_t offsetsAt = headerBytes + directoryBytes;
    const std::uint64_t countsAt = offsetsAt + arrayBytes;
    const std::uint64_t pixelsAt = countsAt + arrayBytes;
    head.reserve(static_cast<std::size_t>(pixelsAt));
    head.push_back('I');
    head.push_back('I');
    if (plan.big) {
        Put(head, 43, 2);
        Put(head, 8, 2);  // the size of an offset
        Put(head, 0, 2);
        Put(head, headerBytes, 8);
    } else {
        Put(head, 42, 2);
        Put(head, headerBytes, 4);
    }
    const int countBytes = plan.big ? 8 : 2;
    const int valueBytes = plan.big ? 8 : 4;
    Put(head, kEntries, countBytes);
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint64_t count,
                     std::uint64_t value) {
        Put(head, tag, 2);
        Put(head, type, 2);
        Put(head, count, plan.big ? 8 : 4);
        // A SHORT held in the entry lies in its first two bytes.
        Put(head, value, valueBytes);
    };
    const std::uint16_t offsetType = plan.big ? kTypeLong8 : kTypeLong;
    const std::uint64_t lastRows =
        static_cast<std::uint64_t>(lines) - (strips - 1) * plan.rowsPerStrip;
    entry(kTagWidth, kTypeLong, 1, static_cast<std::uint64_t>(columns));
    entry(kTagLength, kTypeLong, 1, static_cast<std::uint64_t>(lines));
    entry(kTagBits, kTypeShort, 1, std::uint64_t{8} * sampleBytes);
    entry(kTagCompression, kTypeShort, 1, COMPRESSION_NONE);
    entry(kTagPhotometric, kTypeShort, 1, PHOTOMETRIC_MINISBLACK);
    entry(kTagStripOffsets, offsetType, strips, inEntry ? pixelsAt : offsetsAt);
    entry(kTagOrientation, kTypeShort, 1, ORIENTATION_TOPLEFT);
    entry(kTagSamples, kTypeShort, 1, 1);
    entry(kTagRowsPerStrip, kTypeLong, 1, plan.rowsPerStrip);
    entry(kTagStripByteCounts, offsetType, strips, inEntry ? lastRows * rowBytes : countsAt);
    entry(kTagPlanar, kTypeShort, 1, PLANARCONFIG_CONTIG);
    Put(head, 0, valueBytes);  // no next directory
    if (!inEntry) {
        const std::uint64_t stripBytes = rowBytes * plan.rowsPerStrip;
        for (std::uint64_t strip = 0; strip < strips; ++strip) {
            Put(head, pixelsAt + strip * stripBytes, offsetBytes);
        }
        for (std::uint64_t strip = 0; strip + 1 < strips; ++strip) {
            Put(head, stripBytes, offsetBytes);
        }
        Put(head, lastRows * rowBytes, offsetBytes);
    }
    plan.pixelsAt = pixelsAt;
    return plan;
}

namespace {

// Writes the image through `file` in order, head first: a pipe takes it as a file does.
bool WriteImage(std::FILE* file, const GreyRaster* raster, std::int32_t columns,
                std::int32_t lines) {
    const TiffLayout plan = PlanTiffLayout(columns, lines);
    if (!WriteAll(file, plan.head.data(), plan.head.size())) return false;
    std::vector<std::uint8_t> row;
    if (raster == nullptr || raster->columns() < columns || raster->lines() < lines) {
        row.assign(static_cast<std::size_t>(columns), 0);
    }
    const auto width = static_cast<std::size_t>(columns);
    for (std::int32_t line = 0; line < lines; ++line) {
        const std::uint8_t* out = nullptr;
        if (raster != nullptr && line < raster->lines() && raster->columns() >= columns) {
            out = raster->row(line).data();
        } else {
            std::fill(row.begin(), row.end(), 0);
            if (raster != nullptr && line < raster->lines()) {
                std::copy_n(raster->row(line).data(), std::min(raster->columns(), columns),
                            row.begin());
            }
            out = row.data();
        }
        if (!WriteAll(file, out, width)) return false;
    }
    return true;
}

// Writes the 16-bit image through `file` in order, head first, its samples least significant byte
// first as the head says.
bool WriteDeepImage(std::FILE* file, const DeepRaster& raster) {
    const TiffLayout plan = PlanTiffLayout(raster.columns(), raster.lines(), 2);
    if (!WriteAll(file, plan.head.data(), plan.head.size())) return false;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(raster.columns()) * 2);
    for (std::int32_t line = 0; line < raster.lines(); ++line) {
        const std::span<const std::uint16_t> samples = raster.row(line);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            row[2 * i] = static_cast<std::uint8_t>(samples[i] & 0xff);
            row[2 * i + 1] = static_cast<std::uint8_t>(samples[i] >> 8);
        }
        if (!WriteAll(file, row.data(), row.size())) return false;
    }
    return true;
}

std::string TooSmallToWrite(const std::filesystem::path& path, std::int32_t columns,
                            std::int32_t lines) {
    return "cannot write " + path.string() +
           ": a TIFF image needs at least 1 line and 1 column; this one is " +
           texts::SizeText(lines, columns);
}

}  // namespace

GreyImageResult ReadTiffBytes(std::span<const std::uint8_t> bytes, const GreyReadLimits& limits) {
    ReadSource source;
    source.memory = bytes.data();
    source.size = bytes.size();
    return Read(source, limits);
}

std::optional<std::uint64_t> TiffReaderBytes(const std::filesystem::path& path) {
    detail::InputFile file;
    if (!file.open(path) || !file.isRegular()) return std::nullopt;
    ReadSource source;
    source.file = &file;
    source.size = file.size();
    SilenceGlobalHandlers();
    Messages messages;
    auto options = MakeOptions(messages, detail::MemoryOf({}).bytes / 2);
    if (!options) return std::nullopt;
    TiffHandle tiff = OpenToRead(source, options.get());
    Shape shape;
    // The bytes of a 16-bit file too: a caller that reads only 8 bits is refused it anyway.
    if (!tiff || !Describe(tiff.get(), shape, true).empty()) return std::nullopt;
    const std::uint64_t blockBytes = BlockBytes(tiff.get(), shape);
    if (blockBytes == 0) return std::nullopt;
    const std::uint64_t serial = ReaderBytes(tiff.get(), shape, blockBytes, source.size);
    // The whole read on several processors holds a band of blocks for each thread.
    LineShape lines;
    lines.shape = shape;
    lines.across =
        shape.tiled ? (std::uint64_t{shape.width} + shape.blockWidth - 1) / shape.blockWidth : 1;
    lines.bandBytes = Times(blockBytes, lines.across);
    return std::max(serial, ParallelReadOf(lines).bytes);
}

LineSourceResult OpenTiffLines(const std::filesystem::path& path, const GreyReadLimits& limits) {
    SilenceGlobalHandlers();
    CloseFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat seen {};
    LineShape lines;
    std::optional<RowLayout> straight;
    if (std::string reason = DescribeFile(path, fd.get(), seen, limits, lines, straight);
        !reason.empty()) {
        return NotByBands(std::move(reason));
    }
    if (!straight) {
        std::string note = lines.note;
        LineSourceResult result;
        if (lines.shape.deep) {
            result.deepSamples = DeepSamplesOf(lines.shape);
            result.deepSource = std::make_unique<TiffLineSource<std::uint16_t>>(
                path, fd.release(), seen, std::move(lines));
        } else {
            result.source = std::make_unique<TiffLineSource<std::uint8_t>>(path, fd.release(), seen,
                                                                           std::move(lines));
        }
        result.note = std::move(note);
        return result;
    }
    // Rows straight from the file, through the reader of laid-out rows, which opens the file again
    // and checks that the one described is the one it reads.
    auto describe = [&] {
        LaidOutLines laid;
        CloseFd again(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        struct stat now {};
        LineShape described;
        std::optional<RowLayout> rows;
        if (!DescribeFile(path, again.get(), now, limits, described, rows).empty() || !rows) {
            laid.refusal = FileProblem("cannot read", path, "the file changed");
            return laid;
        }
        if (described.shape.deep != lines.shape.deep || described.bigEndian != lines.bigEndian) {
            laid.refusal = FileProblem("cannot read", path, "the file changed");
            return laid;
        }
        laid.columns = static_cast<std::int32_t>(described.shape.width);
        laid.lines = static_cast<std::int32_t>(described.shape.length);
        laid.layout = *rows;
        if (described.shape.photometric == PHOTOMETRIC_MINISWHITE) {
            std::array<std::uint8_t, 256> tones{};
            for (std::size_t i = 0; i < tones.size(); ++i) {
                tones[i] = static_cast<std::uint8_t>(255 - i);
            }
            laid.tones = tones;
        }
        return laid;
    };
    LineSourceResult result = lines.shape.deep
                                  ? OpenLaidOutDeepLines(path, describe, lines.bigEndian)
                                  : OpenLaidOutLines(path, describe);
    if (!result) return NotByBands(std::move(result.reason));
    if (lines.shape.deep) result.deepSamples = DeepSamplesOf(lines.shape);
    result.note = std::move(lines.note);
    return result;
}

GreyImageResult ReadTiffFile(const std::filesystem::path& path, const GreyReadLimits& limits) {
    if (std::optional<GreyImageResult> read = ReadWholeInParallel(path, limits)) {
        return std::move(*read);
    }
    return detail::ReadOpenedFile(path, [&](detail::InputFile& file) {
        ReadSource source;
        source.file = &file;
        source.size = file.size();
        return Read(source, limits);
    });
}

WriteOutcome WriteTiff(const std::filesystem::path& path, const GreyRaster* raster,
                       std::int32_t columns, std::int32_t lines) {
    if (columns < 1 || lines < 1) return {false, TooSmallToWrite(path, columns, lines)};
    return WriteFileSafely(
        path, [&](std::FILE* file) { return WriteImage(file, raster, columns, lines); });
}

WriteOutcome WriteDeepTiff(const std::filesystem::path& path, const DeepRaster& raster) {
    if (raster.columns() < 1 || raster.lines() < 1) {
        return {false, TooSmallToWrite(path, raster.columns(), raster.lines())};
    }
    return WriteFileSafely(path, [&](std::FILE* file) { return WriteDeepImage(file, raster); });
}

}  // namespace vesk
