#pragma once
// Independent statements of what the readers must accept, written from the file formats and the
// number grammar rather than from the readers' code, so that a fuzz target can compare the two
// on every input and any disagreement stops the run.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

namespace vesk::fuzz {

// ---- Bitmap files ----------------------------------------------------------------------------

inline std::uint32_t Little32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
inline std::uint16_t Little16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

struct ExpectedBmp {
    bool headersValid = false;  // everything but the run-length data and the memory
    bool valid = false;         // the reader must give an image
    std::int32_t width = 0;
    std::int32_t lines = 0;
    int bytesPerPixel = 1;
    bool topDown = false;
    bool runLength = false;
    std::uint64_t pixelStart = 0;  // the offset at byte 10
    std::uint64_t rowLength = 0;   // an uncompressed row in the file, fill bytes included
    std::array<std::uint8_t, 256> tones{};
    bool colourPixel = false;  // a pixel uses a palette entry of colour: refused
    // The image, top line first, each row width x bytesPerPixel bytes; filled when valid.
    std::vector<std::uint8_t> pixels;
};

// Run-length data decoded by the letter of the format, one byte pair at a time, into `image`
// (the file's line 0 at the bottom), pixel values rather than tones. False when a run or a delta
// passes the padded end of its line or the last line, or the data ends inside a literal run or
// before the last line without an end-of-bitmap mark.
inline bool DecodeRunLength(std::span<const std::uint8_t> data, std::uint64_t width,
                            std::uint64_t lines, std::vector<std::uint8_t>& image) {
    const std::uint64_t padded = (width + 3) / 4 * 4;
    std::uint64_t x = 0, y = 0;
    std::size_t i = 0;
    auto put = [&](std::uint8_t value) {
        if (x < width) image[(lines - 1 - y) * width + x] = value;
        ++x;
    };
    while (i + 2 <= data.size()) {
        const std::uint8_t first = data[i], second = data[i + 1];
        i += 2;
        if (first != 0) {
            if (y >= lines || x + first > padded) return false;
            for (int n = 0; n < first; ++n) put(second);
        } else if (second == 0) {
            x = 0;
            ++y;
        } else if (second == 1) {
            return true;
        } else if (second == 2) {
            if (i + 2 > data.size()) break;
            if (x + data[i] > padded || y + data[i + 1] > lines) return false;
            x += data[i];
            y += data[i + 1];
            i += 2;
        } else {
            if (y >= lines || x + second > padded) return false;
            if (i + second > data.size()) return false;
            for (int n = 0; n < second; ++n) put(data[i + static_cast<std::size_t>(n)]);
            i += second + (second % 2);
        }
    }
    return y >= lines || (y + 1 == lines && x >= width);
}

// What a bitmap reader must make of `bytes`, when a raster may take `memoryBytes`: the file
// header with "BM" and the pixel offset at byte 10; an information header of 12 bytes (16-bit
// width and height, 8 or 24 bits, no compression, 3-byte palette entries filling the room up to
// the pixels, at most 256) or of 40, 52, 56, 64, 108 or 124 bytes (signed width and height, the
// bit count at 28, the compression at 30, the colour count at 46: at most 256, 0 meaning 256,
// 4-byte entries); 8 bits with compression 0 or 1, or 24 bits with 0; a width above 0; a height
// other than 0 and the smallest number (negative: top line first, never with compression 1); the
// pixels after the headers and the palette, within the file, and for uncompressed files every
// promised row present; a row of at most 2^31 - 1 bytes; the raster within the memory; no pixel
// of an 8-bit file that uses a palette entry of colour. A value gives its entry's grey, 0 past
// the last one, and itself when there is no palette.
inline ExpectedBmp ExpectBmp(std::span<const std::uint8_t> bytes, std::uint64_t memoryBytes) {
    ExpectedBmp expected;
    if (bytes.size() < 18 || bytes[0] != 'B' || bytes[1] != 'M') return expected;
    const std::uint32_t headerSize = Little32(bytes, 14);
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 &&
        headerSize != 64 && headerSize != 108 && headerSize != 124) {
        return expected;
    }
    const std::uint64_t headerEnd = 14 + headerSize;
    if (bytes.size() < headerEnd) return expected;
    const bool core = headerSize == 12;
    const std::int64_t width =
        core ? Little16(bytes, 18) : static_cast<std::int32_t>(Little32(bytes, 18));
    const std::int64_t height =
        core ? Little16(bytes, 20) : static_cast<std::int32_t>(Little32(bytes, 22));
    const std::uint16_t bits = core ? Little16(bytes, 24) : Little16(bytes, 28);
    const std::uint32_t compression = core ? 0 : Little32(bytes, 30);
    const std::uint32_t colours = core ? 0 : Little32(bytes, 46);
    const std::uint64_t offset = Little32(bytes, 10);
    if (bits == 8) {
        if (compression != 0 && compression != 1) return expected;
    } else if (bits == 24) {
        if (compression != 0) return expected;
    } else {
        return expected;
    }
    if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min())
        return expected;
    expected.runLength = compression == 1;
    if (expected.runLength && height < 0) return expected;
    std::uint64_t entries = 0;
    const std::uint64_t entryBytes = core ? 3 : 4;
    if (bits == 8) {
        if (colours > 256) return expected;
        entries =
            core ? std::min<std::uint64_t>(256, offset > headerEnd ? (offset - headerEnd) / 3 : 0)
                 : (colours == 0 ? 256 : colours);
    }
    const std::uint64_t paletteEnd = headerEnd + entries * entryBytes;
    if (offset < paletteEnd || bytes.size() < paletteEnd) return expected;
    expected.bytesPerPixel = bits / 8;
    expected.width = static_cast<std::int32_t>(width);
    expected.lines = static_cast<std::int32_t>(height < 0 ? -height : height);
    expected.topDown = height < 0;
    expected.pixelStart = offset;
    const std::uint64_t rowBytes =
        static_cast<std::uint64_t>(width) * static_cast<unsigned>(expected.bytesPerPixel);
    expected.rowLength = (rowBytes + 3) / 4 * 4;
    if (expected.runLength) {
        if (offset > bytes.size()) return expected;
    } else if (offset + static_cast<std::uint64_t>(expected.lines) * expected.rowLength >
               bytes.size()) {
        return expected;
    }
    if (rowBytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return expected;

    // A value's tone is the grey of its entry, 0 past the last entry and for an entry of colour
    // (whose pixels refuse the file); without a palette, the value itself.
    std::array<bool, 256> colour{};
    for (std::uint64_t v = 0; v < 256; ++v) {
        const std::size_t at = static_cast<std::size_t>(headerEnd + v * entryBytes);
        const bool entry = v < entries;
        colour[v] = entry && (bytes[at] != bytes[at + 1] || bytes[at + 1] != bytes[at + 2]);
        expected.tones[v] = static_cast<std::uint8_t>(entries == 0          ? v
                                                      : entry && !colour[v] ? bytes[at]
                                                                            : 0);
    }
    expected.headersValid = true;

    const std::uint64_t cells = static_cast<std::uint64_t>(expected.lines) * rowBytes;
    if (cells > memoryBytes) return expected;
    expected.pixels.assign(static_cast<std::size_t>(cells), 0);
    if (expected.runLength) {
        if (!DecodeRunLength(bytes.subspan(static_cast<std::size_t>(offset)), rowBytes,
                             static_cast<std::uint64_t>(expected.lines), expected.pixels)) {
            expected.pixels.clear();
            return expected;
        }
    } else {
        for (std::int32_t line = 0; line < expected.lines; ++line) {
            const std::int32_t rowInFile = expected.topDown ? line : expected.lines - 1 - line;
            const std::uint64_t start =
                offset + static_cast<std::uint64_t>(rowInFile) * expected.rowLength;
            for (std::uint64_t c = 0; c < rowBytes; ++c) {
                expected.pixels[static_cast<std::size_t>(
                    static_cast<std::uint64_t>(line) * rowBytes + c)] =
                    bytes[static_cast<std::size_t>(start + c)];
            }
        }
    }
    if (bits == 8) {
        for (const std::uint8_t pixel : expected.pixels) {
            if (colour[pixel]) expected.colourPixel = true;
        }
        if (expected.colourPixel) {
            expected.pixels.clear();
            return expected;
        }
        for (std::uint8_t& pixel : expected.pixels) pixel = expected.tones[pixel];
    }
    expected.valid = true;
    return expected;
}

// ---- Grey maps ----------------------------------------------------------------------------------

struct ExpectedPgm {
    bool headerValid = false;  // everything but the plain values
    bool valid = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t maxValue = 0;
    bool plain = false;
    std::vector<std::uint8_t> pixels;  // top line first
    // For a maximum above 255, read only when 16-bit files are accepted: the samples as stored.
    std::vector<std::uint16_t> deepPixels;
};

// What a PGM reader must make of `bytes`, when a raster may take `memoryBytes`: "P2" or "P5";
// then the width, the height and the maximum value, each after at least one byte of white space
// (blank, tab, line feed, vertical tab, form feed, carriage return) or a comment ("#" up to a line
// feed or carriage return), as decimal digits; a width and height of 1 to 2^31 - 1, a maximum of
// 1 to 255. P5: one white-space byte after the maximum (unless the file ends there), then a byte
// a pixel, all present. P2: at least two bytes a pixel left after the maximum, then each value
// after white space or comments, as digits. No value above the maximum; each value v gives
// v x 255 / max rounded to nearest, a half to the even tone. When `deep`, a maximum of 256 to
// 65535 is allowed too: P5 then holds two bytes a pixel, most significant first, the raster two
// bytes a pixel, and each value is kept as it is.
inline ExpectedPgm ExpectPgm(std::span<const std::uint8_t> bytes, std::uint64_t memoryBytes,
                             bool deep = false) {
    ExpectedPgm expected;
    std::size_t at = 0;
    auto space = [](std::uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    auto separator = [&] {
        const std::size_t start = at;
        while (at < bytes.size()) {
            if (space(bytes[at])) {
                ++at;
            } else if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
            } else {
                break;
            }
        }
        return at > start;
    };
    // Digits at `at`, their value capped far above every limit; false when there are none.
    auto digits = [&](std::uint64_t& value) {
        const std::size_t start = at;
        value = 0;
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
            value = std::min<std::uint64_t>(value * 10 + (bytes[at] - '0'), std::uint64_t{1} << 50);
            ++at;
        }
        return at > start;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '2' && bytes[1] != '5'))
        return expected;
    expected.plain = bytes[1] == '2';
    at = 2;
    std::uint64_t numbers[3] = {};
    for (std::uint64_t& number : numbers) {
        if (!separator() || !digits(number)) return expected;
    }
    const auto [width, height, maxValue] = numbers;
    if (width < 1 || width > 2147483647 || height < 1 || height > 2147483647) return expected;
    if (maxValue < 1 || maxValue > (deep ? 65535U : 255U)) return expected;
    const bool wide = maxValue > 255;
    const std::uint64_t pixels = width * height;
    const std::uint64_t sampleBytes = wide ? 2 : 1;
    if (expected.plain) {
        if (bytes.size() - at < 2 * pixels) return expected;
    } else {
        if (at < bytes.size()) {
            if (!space(bytes[at])) return expected;
            ++at;
        }
        if ((bytes.size() - at) / sampleBytes < pixels) return expected;
    }
    expected.width = static_cast<std::int32_t>(width);
    expected.height = static_cast<std::int32_t>(height);
    expected.maxValue = static_cast<std::uint32_t>(maxValue);
    expected.headerValid = true;
    if (pixels * sampleBytes > memoryBytes) return expected;
    for (std::uint64_t i = 0; i < pixels; ++i) {
        std::uint64_t value = 0;
        if (expected.plain) {
            if (!separator() || !digits(value)) return expected;
        } else if (wide) {
            value = (std::uint64_t{bytes[at]} << 8) | bytes[at + 1];
            at += 2;
        } else {
            value = bytes[at++];
        }
        if (value > maxValue) return expected;
        if (wide) {
            expected.deepPixels.push_back(static_cast<std::uint16_t>(value));
            continue;
        }
        // v x 255 / max to nearest, halves to even: compare twice the remainder with the divisor.
        const std::uint64_t whole = value * 255 / maxValue, rest2 = 2 * (value * 255 % maxValue);
        expected.pixels.push_back(static_cast<std::uint8_t>(
            whole + ((rest2 > maxValue || (rest2 == maxValue && whole % 2 == 1)) ? 1 : 0)));
    }
    expected.valid = true;
    return expected;
}

// ---- Integers as "%d" scans them -------------------------------------------------------------

inline bool IsScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct ExpectedInteger {
    bool found = false;
    bool inRange = false;
    std::int64_t value = 0;  // saturated far beyond the 32-bit range, so out-of-range shows
    std::size_t end = 0;
};

inline ExpectedInteger ExpectInteger(std::string_view text, std::size_t from) {
    ExpectedInteger expected;
    std::size_t at = from;
    while (at < text.size() && IsScanSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    const std::size_t digits = at;
    std::int64_t magnitude = 0;
    constexpr std::int64_t kSaturated = std::int64_t{1} << 40;
    while (at < text.size() && IsDigit(text[at])) {
        if (magnitude < kSaturated) magnitude = magnitude * 10 + (text[at] - '0');
        ++at;
    }
    if (at == digits) return expected;
    expected.found = true;
    expected.end = at;
    expected.value = negative ? -magnitude : magnitude;
    expected.inRange = expected.value >= std::numeric_limits<std::int32_t>::min() &&
                       expected.value <= std::numeric_limits<std::int32_t>::max();
    return expected;
}

// ---- Percentages: white space, sign, digits with "." as the decimal point, exponent ----------

struct PercentageSpan {
    bool number = false;    // a number stands at the start (after the white space)
    std::size_t start = 0;  // its sign or first digit
    std::size_t end = 0;    // just past it
    bool negative = false;
    // The order of magnitude of its first significant digit (10^magnitude), saturated; only
    // meaningful when it has one. Tells an overflow from an underflow.
    std::int64_t magnitude = 0;
    bool allZero = true;
};

inline PercentageSpan MatchPercentage(std::string_view text) {
    PercentageSpan span;
    std::size_t at = 0;
    while (at < text.size() && IsScanSpace(text[at])) ++at;
    span.start = at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) span.negative = text[at++] == '-';

    constexpr std::int64_t kFar = std::int64_t{1} << 40;
    std::int64_t integerDigits = 0;  // significant digits before the point
    std::int64_t leadingZeros = 0;   // zeros after the point before the first significant digit
    std::size_t mantissaDigits = 0;
    while (at < text.size() && IsDigit(text[at])) {
        if (text[at] != '0') span.allZero = false;
        if (!span.allZero && integerDigits < kFar) ++integerDigits;
        ++at;
        ++mantissaDigits;
    }
    if (at < text.size() && text[at] == '.') {
        std::size_t after = at + 1;
        std::size_t fraction = 0;
        while (after < text.size() && IsDigit(text[after])) {
            if (text[after] != '0' && span.allZero) span.allZero = false;
            else if (span.allZero && leadingZeros < kFar) ++leadingZeros;
            ++after;
            ++fraction;
        }
        if (mantissaDigits > 0 || fraction > 0) {
            at = after;
            mantissaDigits += fraction;
        }
    }
    if (mantissaDigits == 0) return PercentageSpan{};
    span.number = true;

    std::int64_t exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t after = at + 1;
        bool negativeExponent = false;
        if (after < text.size() && (text[after] == '+' || text[after] == '-')) {
            negativeExponent = text[after++] == '-';
        }
        const std::size_t digits = after;
        while (after < text.size() && IsDigit(text[after])) {
            if (exponent < kFar) exponent = exponent * 10 + (text[after] - '0');
            ++after;
        }
        if (after > digits) {
            at = after;
            if (negativeExponent) exponent = -exponent;
        }
    }
    span.end = at;
    span.magnitude = (integerDigits > 0 ? integerDigits - 1 : -leadingZeros - 1) + exponent;
    return span;
}

}  // namespace vesk::fuzz
