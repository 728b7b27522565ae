#pragma once
// Text typed into numeric fields is read by its leading number: white space skipped, an optional
// sign, then digits (for percentages also a "." decimal point and an exponent). The rest of the
// text is ignored; a text without a number gives 0. Locale-independent by construction: nothing
// here consults the C locale, so "12.5" reads as 12.5 under a decimal-comma locale too.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk {

// " -3" gives -3, "12x" gives 12, "" and "abc" give 0. Values beyond the 32-bit range clamp to it.
[[nodiscard]] std::int32_t LeadingInteger(std::string_view text);

// "12.5" gives 12.5, "7%" gives 7.0, "2,5" gives 2.0, "inf", "nan" and "" give 0.0, "0x1A" gives
// 0.0. Correctly rounded to the nearest double; an exponent too large gives +/- infinity.
[[nodiscard]] double LeadingPercentage(std::string_view text);

// The same grammar as LeadingPercentage, but the whole text must be the number (no leading or
// trailing characters): the form a command-line argument must take.
[[nodiscard]] std::optional<double> WholePercentage(std::string_view text);

// One integer as "%d" scans it: leading white space, optional sign, at least one digit.
struct ScannedInteger {
    bool found = false;      // a number was there
    bool inRange = false;    // it fits in 32 signed bits
    std::int32_t value = 0;  // valid when found and inRange
    std::size_t end = 0;     // position just past the digits (or where the scan gave up)
};
[[nodiscard]] ScannedInteger ScanInteger(std::string_view text, std::size_t from = 0);

}  // namespace vesk
