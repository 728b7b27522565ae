#pragma once
// A TIFF file's first image as libtiff's own colour reader (TIFFReadRGBAImageOriented) gives it,
// a separate road through the library that turns every kind of image into red, green, blue and
// alpha: the statement the TIFF fuzz target, and the tests of the inputs it stopped on, hold the
// reader to. Only libtiff; nothing of VESK's reader.
//
// The colour reader drops the alpha of two layouts: contiguous 8-bit grey images of more than two
// samples and contiguous palette images of more than one take the grey or the palette entry and
// call every pixel opaque, alpha or not. For those the alpha sample is read from the decoded
// samples themselves (TIFFReadScanline or TIFFReadTile), so that the statement says what the
// file holds. The same images of more than one sample, in tiles that pass the image's right edge,
// it gives with their pixels out of place: of those it states nothing. 8-bit MinIsWhite images of
// more than one sample in separate planes it gives with their greys not turned round: they are
// turned here. It turns no picture whose rows are columns (orientations 5 to 8) and flips the
// others its own way: the rows are taken as stored and put where the orientation tag says.

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include <tiffio.h>

namespace vesk::fuzz {

namespace tiff_reference {

struct Input {
    std::span<const std::uint8_t> bytes;
    std::uint64_t at = 0;
};

inline tmsize_t Read(thandle_t h, void* out, tmsize_t n) {
    auto* input = static_cast<Input*>(h);
    const std::uint64_t left =
        input->at < input->bytes.size() ? input->bytes.size() - input->at : 0;
    const auto got =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n)));
    if (got > 0) std::memcpy(out, input->bytes.data() + input->at, got);
    input->at += got;
    return static_cast<tmsize_t>(got);
}
inline tmsize_t Write(thandle_t, void*, tmsize_t) { return -1; }
inline toff_t Seek(thandle_t h, toff_t offset, int whence) {
    auto* input = static_cast<Input*>(h);
    const std::uint64_t base = whence == SEEK_SET   ? 0
                               : whence == SEEK_CUR ? input->at
                                                    : input->bytes.size();
    input->at = base + offset;
    return input->at;
}
inline int Close(thandle_t) { return 0; }
inline toff_t Size(thandle_t h) { return static_cast<Input*>(h)->bytes.size(); }
inline int Map(thandle_t, void**, toff_t*) { return 0; }
inline void Unmap(thandle_t, void*, toff_t) {}
inline int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Whether the colour reader takes the first extra sample for alpha (its own rule: said to be
// alpha, or left unspecified in an image of more than three samples).
inline bool HasAlpha(TIFF* tiff, std::uint16_t samples) {
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    if (TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1 || count == 0 ||
        kinds == nullptr) {
        return false;
    }
    return kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA ||
           (kinds[0] == EXTRASAMPLE_UNSPECIFIED && samples > 3);
}

// True when the colour reader gives this image without its alpha.
inline bool AlphaDropped(TIFF* tiff) {
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t photometric = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) return false;
    if (bits != 8 || planar != PLANARCONFIG_CONTIG || !HasAlpha(tiff, samples)) return false;
    return ((photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
            samples > 2) ||
           (photometric == PHOTOMETRIC_PALETTE && samples > 1);
}

// True when the colour reader puts this image's pixels in the wrong places: for contiguous 8-bit
// grey and palette images of more than one sample it skips the part of a tile past the image's
// right edge as if each pixel were one byte.
inline bool TilesMisplaced(TIFF* tiff, std::uint32_t width) {
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t photometric = 0;
    std::uint32_t tileWidth = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    if (TIFFIsTiled(tiff) == 0 || TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) != 1 ||
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
        return false;
    }
    return bits == 8 && planar == PLANARCONFIG_CONTIG && samples > 1 &&
           (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE ||
            photometric == PHOTOMETRIC_PALETTE) &&
           (tileWidth == 0 || width % tileWidth != 0);
}

// Puts the alpha of every pixel (the sample after the grey or the palette index) into `abgr`,
// stored rows first; false when the samples cannot be read.
inline bool PutStoredAlpha(TIFF* tiff, std::uint32_t width, std::uint32_t length,
                           std::uint64_t memory, std::vector<std::uint32_t>& abgr) {
    std::uint16_t samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    auto put = [&](std::uint32_t line, std::uint32_t column, std::uint8_t alpha) {
        std::uint32_t& pixel = abgr[static_cast<std::size_t>(line) * width + column];
        pixel = (pixel & 0x00ffffffU) | static_cast<std::uint32_t>(alpha) << 24;
    };
    if (TIFFIsTiled(tiff) == 0) {
        const std::int64_t lineBytes = TIFFScanlineSize64(tiff);
        if (lineBytes < static_cast<std::int64_t>(width) * samples ||
            static_cast<std::uint64_t>(lineBytes) > memory) {
            return false;
        }
        std::vector<std::uint8_t> row(static_cast<std::size_t>(lineBytes));
        for (std::uint32_t line = 0; line < length; ++line) {
            if (TIFFReadScanline(tiff, row.data(), line, 0) != 1) return false;
            for (std::uint32_t column = 0; column < width; ++column) {
                put(line, column, row[static_cast<std::size_t>(column) * samples + 1]);
            }
        }
        return true;
    }
    std::uint32_t tileWidth = 0;
    std::uint32_t tileLength = 0;
    const std::int64_t tileBytes = TIFFTileSize64(tiff);
    if (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) != 1 ||
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength) != 1 || tileWidth == 0 ||
        tileLength == 0 ||
        tileBytes < static_cast<std::int64_t>(tileWidth) * tileLength * samples ||
        static_cast<std::uint64_t>(tileBytes) > memory) {
        return false;
    }
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileBytes));
    for (std::uint32_t top = 0; top < length; top += tileLength) {
        for (std::uint32_t left = 0; left < width; left += tileWidth) {
            if (TIFFReadTile(tiff, tile.data(), left, top, 0, 0) < 0) return false;
            for (std::uint32_t y = 0; y < tileLength && top + y < length; ++y) {
                for (std::uint32_t x = 0; x < tileWidth && left + x < width; ++x) {
                    const std::size_t at =
                        (static_cast<std::size_t>(y) * tileWidth + x) * samples + 1;
                    put(top + y, left + x, tile[at]);
                }
            }
            if (tileWidth > width - left) break;
        }
        if (tileLength > length - top) break;
    }
    return true;
}

}  // namespace tiff_reference

struct TiffReference {
    bool decoded = false;
    std::uint32_t width = 0;  // of the picture as it is shown
    std::uint32_t length = 0;
    std::vector<std::uint32_t> abgr;  // the picture as it is shown, top line first
};

namespace tiff_reference {

inline TIFF* Open(Input& input, std::uint64_t memory) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(memory / 2));
    TIFF* tiff = TIFFClientOpenExt("reference", "rm", &input, Read, Write, Seek, Close, Size, Map,
                                   Unmap, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

// True when the colour reader gives the greys of this image without turning them round: 8-bit
// MinIsWhite in separate planes, more than one sample.
inline bool GreysNotTurned(TIFF* tiff) {
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t photometric = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) return false;
    return photometric == PHOTOMETRIC_MINISWHITE && bits == 8 && planar == PLANARCONFIG_SEPARATE &&
           samples > 1;
}

inline void TurnGreysRound(std::vector<std::uint32_t>& abgr) {
    for (std::uint32_t& pixel : abgr) pixel ^= 0x00ffffffU;
}

// The stored rows put where the orientation tag (TIFF 6.0: the sides where the first stored row
// and the first stored column lie) says; the shown width and length given back.
inline std::vector<std::uint32_t> Upright(const std::vector<std::uint32_t>& stored,
                                          std::uint32_t width, std::uint32_t length,
                                          std::uint16_t orientation, std::uint32_t& shownWidth,
                                          std::uint32_t& shownLength) {
    const bool rowsAreColumns = orientation >= ORIENTATION_LEFTTOP;
    shownWidth = rowsAreColumns ? length : width;
    shownLength = rowsAreColumns ? width : length;
    std::vector<std::uint32_t> shown(stored.size());
    for (std::uint32_t row = 0; row < length; ++row) {
        for (std::uint32_t column = 0; column < width; ++column) {
            const std::uint32_t flippedRow = length - 1 - row;
            const std::uint32_t flippedColumn = width - 1 - column;
            std::uint32_t x = column;
            std::uint32_t y = row;
            switch (orientation) {
            case ORIENTATION_TOPRIGHT:
                x = flippedColumn;
                break;
            case ORIENTATION_BOTRIGHT:
                x = flippedColumn, y = flippedRow;
                break;
            case ORIENTATION_BOTLEFT:
                y = flippedRow;
                break;
            case ORIENTATION_LEFTTOP:
                x = row, y = column;
                break;
            case ORIENTATION_RIGHTTOP:
                x = flippedRow, y = column;
                break;
            case ORIENTATION_RIGHTBOT:
                x = flippedRow, y = flippedColumn;
                break;
            case ORIENTATION_LEFTBOT:
                x = row, y = flippedColumn;
                break;
            default:
                break;
            }
            shown[static_cast<std::size_t>(y) * shownWidth + x] =
                stored[static_cast<std::size_t>(row) * width + column];
        }
    }
    return shown;
}

}  // namespace tiff_reference

// The first image of `bytes`, no larger than `memory` bytes as red, green, blue and alpha.
inline TiffReference DecodeTiffReference(std::span<const std::uint8_t> bytes,
                                         std::uint64_t memory) {
    namespace r = tiff_reference;
    TiffReference reference;
    r::Input input{bytes, 0};
    TIFF* tiff = r::Open(input, memory);
    if (tiff == nullptr) return reference;
    char message[1024] = {};
    bool alphaDropped = false;
    bool greysNotTurned = false;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &reference.width) == 1 &&
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &reference.length) == 1 &&
        static_cast<std::uint64_t>(reference.width) * reference.length * 4 <= memory &&
        TIFFRGBAImageOK(tiff, message) == 1) {
        reference.abgr.resize(static_cast<std::size_t>(reference.width) * reference.length);
        // Asking the colour reader for the file's own orientation keeps it from flipping the rows:
        // they come as stored, and are put upright below.
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
        if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) {
            orientation = ORIENTATION_TOPLEFT;
        }
        reference.decoded = TIFFReadRGBAImageOriented(tiff, reference.width, reference.length,
                                                      reference.abgr.data(), orientation, 1) == 1;
        alphaDropped = r::AlphaDropped(tiff);
        greysNotTurned = r::GreysNotTurned(tiff);
        if (r::TilesMisplaced(tiff, reference.width)) reference.decoded = false;
    }
    TIFFClose(tiff);
    if (reference.decoded && alphaDropped) {
        // A handle of its own: scanlines are read from the first one on, as libtiff wants them.
        r::Input again{bytes, 0};
        tiff = r::Open(again, memory);
        reference.decoded =
            tiff != nullptr &&
            r::PutStoredAlpha(tiff, reference.width, reference.length, memory / 2, reference.abgr);
        if (tiff != nullptr) TIFFClose(tiff);
    }
    if (reference.decoded) {
        if (greysNotTurned) r::TurnGreysRound(reference.abgr);
        std::uint32_t width = 0;
        std::uint32_t length = 0;
        reference.abgr = r::Upright(reference.abgr, reference.width, reference.length, orientation,
                                    width, length);
        reference.width = width;
        reference.length = length;
    }
    return reference;
}

// A TIFF file's first image of one grey sample of 9 to 16 bits, as the format states it: the
// samples libtiff decodes a strip or a tile at a time (TIFFReadEncodedStrip, TIFFReadTile), 16-bit
// ones in the machine's order and fewer bits taken one bit at a time from the highest bit of each
// byte down, each row from a byte of its own; signed 16-bit samples put in order (32768 added);
// MinIsWhite turned round about 2^bits - 1; the rows put upright as the orientation tag says. Only
// libtiff and the letter of the format; nothing of VESK's reader.
struct DeepTiffReference {
    bool decoded = false;
    std::uint32_t width = 0;  // of the picture as it is shown
    std::uint32_t length = 0;
    unsigned bits = 0;
    bool signedByOrder = false;
    std::vector<std::uint16_t> samples;  // the picture as it is shown, top line first
};

namespace tiff_reference {

// The index-th sample of `bits` bits of a row as libtiff gives it.
inline std::uint32_t DeepSample(const std::uint8_t* row, std::size_t index, unsigned bits) {
    if (bits == 16) {
        std::uint16_t sample = 0;
        std::memcpy(&sample, row + 2 * index, 2);
        return sample;
    }
    std::uint32_t value = 0;
    for (std::size_t bit = index * bits; bit < (index + 1) * bits; ++bit) {
        value = value << 1 | ((row[bit / 8] >> (7 - bit % 8)) & 1U);
    }
    return value;
}

// The stored samples of `tiff` row by row into `stored`; false when libtiff cannot decode them.
inline bool ReadDeepStored(TIFF* tiff, std::uint32_t width, std::uint32_t length, unsigned bits,
                           std::uint64_t memory, std::vector<std::uint32_t>& stored) {
    if (TIFFIsTiled(tiff) == 0) {
        // Strip by strip, as libtiff's own colour reader decodes them: on damaged data a strip
        // decoded whole and one decoded a scanline at a time can differ.
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::max<std::uint32_t>(1, std::min(rowsPerStrip, length));
        const std::size_t rowBytes = (static_cast<std::size_t>(width) * bits + 7) / 8;
        const std::int64_t stripBytes = TIFFStripSize64(tiff);
        if (stripBytes < static_cast<std::int64_t>(rowBytes) * rowsPerStrip ||
            static_cast<std::uint64_t>(stripBytes) > memory) {
            return false;
        }
        std::vector<std::uint8_t> strip(static_cast<std::size_t>(stripBytes));
        for (std::uint32_t top = 0; top < length; top += rowsPerStrip) {
            const std::uint32_t rows = std::min(rowsPerStrip, length - top);
            const tmsize_t got = TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, top, 0),
                                                      strip.data(), stripBytes);
            if (got < static_cast<tmsize_t>(rowBytes * rows)) return false;
            for (std::uint32_t y = 0; y < rows; ++y) {
                for (std::uint32_t column = 0; column < width; ++column) {
                    stored[static_cast<std::size_t>(top + y) * width + column] =
                        DeepSample(strip.data() + y * rowBytes, column, bits);
                }
            }
            if (rowsPerStrip > length - top) break;
        }
        return true;
    }
    std::uint32_t tileWidth = 0;
    std::uint32_t tileLength = 0;
    const std::int64_t tileBytes = TIFFTileSize64(tiff);
    if (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) != 1 ||
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength) != 1 || tileWidth == 0 ||
        tileLength == 0 ||
        tileBytes <
            static_cast<std::int64_t>(tileLength) * ((std::int64_t{tileWidth} * bits + 7) / 8) ||
        static_cast<std::uint64_t>(tileBytes) > memory) {
        return false;
    }
    const std::size_t rowBytes = (static_cast<std::size_t>(tileWidth) * bits + 7) / 8;
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileBytes));
    for (std::uint32_t top = 0; top < length; top += tileLength) {
        for (std::uint32_t left = 0; left < width; left += tileWidth) {
            if (TIFFReadTile(tiff, tile.data(), left, top, 0, 0) < 0) return false;
            for (std::uint32_t y = 0; y < tileLength && top + y < length; ++y) {
                for (std::uint32_t x = 0; x < tileWidth && left + x < width; ++x) {
                    stored[static_cast<std::size_t>(top + y) * width + left + x] =
                        DeepSample(tile.data() + y * rowBytes, x, bits);
                }
            }
            if (tileWidth > width - left) break;
        }
        if (tileLength > length - top) break;
    }
    return true;
}

}  // namespace tiff_reference

// The first image of `bytes` when it is one grey sample of 9 to 16 bits (unsigned, or signed of
// 16), no larger than `memory` bytes as 32-bit values.
inline DeepTiffReference DecodeDeepTiffReference(std::span<const std::uint8_t> bytes,
                                                 std::uint64_t memory) {
    namespace r = tiff_reference;
    DeepTiffReference reference;
    r::Input input{bytes, 0};
    TIFF* tiff = r::Open(input, memory);
    if (tiff == nullptr) return reference;
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t photometric = 0;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) {
        orientation = ORIENTATION_TOPLEFT;
    }
    const bool isSigned = format == SAMPLEFORMAT_INT;
    std::vector<std::uint32_t> stored;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &reference.width) == 1 &&
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &reference.length) == 1 &&
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1 &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
        samples == 1 && bits >= 9 && bits <= 16 &&
        (format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID || (isSigned && bits == 16)) &&
        reference.width > 0 && reference.length > 0 &&
        static_cast<std::uint64_t>(reference.width) * reference.length * 4 <= memory) {
        stored.resize(static_cast<std::size_t>(reference.width) * reference.length);
        reference.decoded =
            r::ReadDeepStored(tiff, reference.width, reference.length, bits, memory / 2, stored);
    }
    TIFFClose(tiff);
    if (!reference.decoded) return reference;
    const std::uint32_t largest = (std::uint32_t{1} << bits) - 1;
    for (std::uint32_t& sample : stored) {
        if (isSigned)
            sample = static_cast<std::uint32_t>(static_cast<std::int16_t>(sample) + 32768);
        if (photometric == PHOTOMETRIC_MINISWHITE) sample = largest - sample;
    }
    std::uint32_t width = 0;
    std::uint32_t length = 0;
    const std::vector<std::uint32_t> shown =
        r::Upright(stored, reference.width, reference.length, orientation, width, length);
    reference.width = width;
    reference.length = length;
    reference.bits = bits;
    reference.signedByOrder = isSigned;
    reference.samples.assign(shown.begin(), shown.end());
    return reference;
}

[[nodiscard]] inline bool GreyAndOpaque(std::uint32_t pixel) {
    return TIFFGetA(pixel) == 255 && TIFFGetR(pixel) == TIFFGetG(pixel) &&
           TIFFGetG(pixel) == TIFFGetB(pixel);
}

}  // namespace vesk::fuzz
