#include "core/common/LeadingNumber.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace vesk {

namespace {

// The white space of the "C" locale, fixed here so that no locale can change what is skipped.
constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    return at;
}

// An optional sign at `at`; moves past it.
bool TakeSign(std::string_view text, std::size_t& at) {
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) return text[at++] == '-';
    return false;
}

// Digits from `at` on, accumulated with their sign and saturated at +/- 2^32, which is already
// beyond either 32-bit limit. Moves past every digit, however many there are.
std::int64_t TakeDigits(std::string_view text, std::size_t& at, bool negative) {
    constexpr std::int64_t kBeyond = std::int64_t{1} << 32;
    std::int64_t magnitude = 0;
    while (at < text.size() && IsDigit(text[at])) {
        if (magnitude < kBeyond) magnitude = magnitude * 10 + (text[at] - '0');
        ++at;
    }
    return negative ? -magnitude : magnitude;
}

// Where a decimal number begins and ends within a text, in the grammar of the percentage fields:
// digits with an optional "." and an optional exponent, at least one mantissa digit.
struct DecimalSpan {
    bool found = false;
    bool negative = false;
    std::size_t mantissaBegin = 0;  // first character after the sign
    std::size_t pointAt = std::string_view::npos;
    std::size_t mantissaEnd = 0;
    std::int64_t exponent = 0;  // saturated; only its sign and rough size matter
    std::size_t end = 0;        // just past the number
};

DecimalSpan FindDecimal(std::string_view text, std::size_t at) {
    DecimalSpan span;
    span.negative = TakeSign(text, at);
    span.mantissaBegin = at;
    std::size_t digits = 0;
    while (at < text.size() && IsDigit(text[at])) {
        ++at;
        ++digits;
    }
    if (at < text.size() && text[at] == '.') {
        span.pointAt = at++;
        while (at < text.size() && IsDigit(text[at])) {
            ++at;
            ++digits;
        }
    }
    if (digits == 0) return span;
    span.found = true;
    span.mantissaEnd = at;
    span.end = at;
    // An "e" counts only when digits follow it (after an optional sign): "5e" and "5e+" are 5.
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t exponentAt = at + 1;
        const bool negativeExponent = TakeSign(text, exponentAt);
        if (exponentAt < text.size() && IsDigit(text[exponentAt])) {
            constexpr std::int64_t kHuge = 1'000'000'000;
            std::int64_t value = 0;
            while (exponentAt < text.size() && IsDigit(text[exponentAt])) {
                if (value < kHuge) value = value * 10 + (text[exponentAt] - '0');
                ++exponentAt;
            }
            span.exponent = negativeExponent ? -value : value;
            span.end = exponentAt;
        }
    }
    return span;
}

// The decimal power of the mantissa's first non-zero digit plus the exponent: the value lies in
// [10^m, 10^(m+1)). Used only to tell an overflow from an underflow.
std::int64_t Magnitude(std::string_view text, const DecimalSpan& span) {
    const std::size_t integerEnd =
        span.pointAt == std::string_view::npos ? span.mantissaEnd : span.pointAt;
    // The power of ten of the digit at the current position.
    std::int64_t power = static_cast<std::int64_t>(integerEnd - span.mantissaBegin) - 1;
    for (std::size_t i = span.mantissaBegin; i < span.mantissaEnd; ++i) {
        if (i == span.pointAt) continue;
        if (text[i] != '0') return power + span.exponent;
        --power;
    }
    return std::numeric_limits<std::int64_t>::min();  // all zeros
}

double ConvertDecimal(std::string_view text, const DecimalSpan& span) {
    // from_chars takes no "+" and no leading blanks, so it gets the unsigned body only; it reads
    // exactly the characters found above and rounds correctly whatever their number.
    const char* first = text.data() + span.mantissaBegin;
    const char* last = text.data() + span.end;
    double value = 0.0;
    const auto [ptr, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        value = Magnitude(text, span) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc{} || ptr != last) {
        value = 0.0;  // cannot happen for a span that FindDecimal accepted
    }
    return span.negative ? -value : value;
}

}  // namespace

std::int32_t LeadingInteger(std::string_view text) {
    std::size_t at = SkipBlanks(text, 0);
    const bool negative = TakeSign(text, at);
    const std::int64_t value = TakeDigits(text, at, negative);
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

double LeadingPercentage(std::string_view text) {
    const DecimalSpan span = FindDecimal(text, SkipBlanks(text, 0));
    return span.found ? ConvertDecimal(text, span) : 0.0;
}

std::optional<double> WholePercentage(std::string_view text) {
    const DecimalSpan span = FindDecimal(text, 0);
    if (!span.found || span.end != text.size()) return std::nullopt;
    return ConvertDecimal(text, span);
}

ScannedInteger ScanInteger(std::string_view text, std::size_t from) {
    ScannedInteger result;
    std::size_t at = SkipBlanks(text, std::min(from, text.size()));
    const bool negative = TakeSign(text, at);
    if (at >= text.size() || !IsDigit(text[at])) {
        result.end = at;
        return result;
    }
    const std::int64_t value = TakeDigits(text, at, negative);
    result.found = true;
    result.end = at;
    result.inRange = value >= std::numeric_limits<std::int32_t>::min() &&
                     value <= std::numeric_limits<std::int32_t>::max();
    if (result.inRange) result.value = static_cast<std::int32_t>(value);
    return result;
}

}  // namespace vesk
