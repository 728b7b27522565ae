#pragma once
// Independent statements of what the readers must accept, written from the file formats and the
// number grammar rather than from the readers' code, so that a fuzz target can compare the two
// on every input and any disagreement stops the run.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace vesk::fuzz {

// ---- Bitmap files ----------------------------------------------------------------------------

struct ExpectedBmp {
    bool valid = false;
    std::int32_t width = 0;
    std::int32_t lines = 0;
    int bytesPerPixel = 1;
    bool topDown = false;
    std::uint64_t pixelStart = 0;  // 1078 for 8-bit files, 54 for 24-bit ones
    std::uint64_t rowLength = 0;   // in the file, fill bytes included
};

inline std::uint32_t Little32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
inline std::uint16_t Little16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// What a bitmap reader must make of `bytes`: the 54-byte headers with "BM", 8 bits with the pixels
// at 1078 or 24 bits with them at 54, any compression but 1, a width above 0, a height other than
// 0 (negative: rows stored top first), and every promised row present in the bytes.
inline ExpectedBmp ExpectBmp(std::span<const std::uint8_t> bytes) {
    ExpectedBmp expected;
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return expected;
    const std::uint16_t bits = Little16(bytes, 28);
    if (bits == 8) {
        expected.bytesPerPixel = 1;
        expected.pixelStart = 1078;
    } else if (bits == 24) {
        expected.bytesPerPixel = 3;
        expected.pixelStart = 54;
    } else {
        return expected;
    }
    if (Little32(bytes, 10) != expected.pixelStart) return expected;
    if (Little32(bytes, 30) == 1) return expected;
    const auto width = static_cast<std::int32_t>(Little32(bytes, 18));
    const auto height = static_cast<std::int32_t>(Little32(bytes, 22));
    if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min()) return expected;
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * static_cast<unsigned>(expected.bytesPerPixel);
    if (rowBytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return expected;
    expected.width = width;
    expected.lines = height < 0 ? -height : height;
    expected.topDown = height < 0;
    expected.rowLength = (rowBytes + 3) / 4 * 4;
    const std::uint64_t end = expected.pixelStart + static_cast<std::uint64_t>(expected.lines) * expected.rowLength;
    expected.valid = end <= bytes.size();
    return expected;
}

// Where the row that ends up as `line` (0 at the top of the image) starts in the file.
inline std::uint64_t RowStartInFile(const ExpectedBmp& expected, std::int32_t line) {
    const std::int32_t rowInFile = expected.topDown ? line : expected.lines - 1 - line;
    return expected.pixelStart + static_cast<std::uint64_t>(rowInFile) * expected.rowLength;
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
    std::int64_t integerDigits = 0;   // significant digits before the point
    std::int64_t leadingZeros = 0;    // zeros after the point before the first significant digit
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
