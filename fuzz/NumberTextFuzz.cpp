// The text-to-number conversions of the numeric fields and of the command line over arbitrary
// text, against the grammar they follow: white space, sign, digits (and for percentages a "."
// decimal point and an exponent), the rest ignored, no number giving 0. Run under a
// decimal-comma locale, since none of them may depend on the C locale.

#include <algorithm>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "References.h"
#include "core/common/LeadingNumber.h"

namespace {

using vesk::fuzz::ExpectedInteger;
using vesk::fuzz::PercentageSpan;

bool SameDouble(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

double ExpectedPercentage(std::string_view text, const PercentageSpan& span) {
    if (!span.number) return 0.0;
    // from_chars takes a minus sign but no plus sign.
    const std::size_t from = text[span.start] == '+' ? span.start + 1 : span.start;
    const char* first = text.data() + from;
    const char* last = text.data() + span.end;
    double value = 0.0;
    const std::from_chars_result parsed =
        std::from_chars(first, last, value, std::chars_format::general);
    VESK_FUZZ_CHECK(parsed.ptr == last);  // the reference grammar and from_chars agree on the span
    if (parsed.ec == std::errc::result_out_of_range) {
        // Beyond the doubles: infinite when the number is large, zero or subnormal when tiny.
        const double sign = span.negative ? -1.0 : 1.0;
        return span.magnitude > 0 ? sign * std::numeric_limits<double>::infinity() : std::nan("");
    }
    VESK_FUZZ_CHECK(parsed.ec == std::errc{});
    return value;
}

void CheckIntegers(std::string_view text) {
    const ExpectedInteger expected = vesk::fuzz::ExpectInteger(text, 0);
    const std::int32_t leading = vesk::LeadingInteger(text);
    if (!expected.found) {
        VESK_FUZZ_CHECK(leading == 0);
    } else {
        const std::int64_t clamped =
            std::clamp<std::int64_t>(expected.value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
        VESK_FUZZ_CHECK(leading == clamped);
    }

    // A scan from every few positions, the end of the text included.
    const std::size_t step = text.size() / 8 + 1;
    for (std::size_t from = 0; from <= text.size(); from += step) {
        const ExpectedInteger want = vesk::fuzz::ExpectInteger(text, from);
        const vesk::ScannedInteger got = vesk::ScanInteger(text, from);
        VESK_FUZZ_CHECK(got.found == want.found);
        if (!got.found) continue;
        VESK_FUZZ_CHECK(got.end == want.end);
        VESK_FUZZ_CHECK(got.inRange == want.inRange);
        if (got.inRange) VESK_FUZZ_CHECK(got.value == want.value);
    }
}

void CheckPercentages(std::string_view text) {
    const PercentageSpan span = vesk::fuzz::MatchPercentage(text);
    double leading = 0.0;
    try {
        leading = vesk::LeadingPercentage(text);
    } catch (...) {
        VESK_FUZZ_CHECK(!"LeadingPercentage threw");
    }
    VESK_FUZZ_CHECK(!std::isnan(leading));
    const double expected = ExpectedPercentage(text, span);
    if (std::isnan(expected)) {
        // An underflow: zero or a subnormal of the number's sign.
        VESK_FUZZ_CHECK(std::fabs(leading) < std::numeric_limits<double>::min());
        VESK_FUZZ_CHECK(std::signbit(leading) == span.negative);
    } else {
        VESK_FUZZ_CHECK(SameDouble(leading, expected));
    }

    // The whole-text form: a value exactly when the text is one number and nothing else, and
    // then the same value to the last bit.
    const std::optional<double> whole = vesk::WholePercentage(text);
    const bool isWholeNumber = span.number && span.start == 0 && span.end == text.size();
    VESK_FUZZ_CHECK(whole.has_value() == isWholeNumber);
    if (whole) VESK_FUZZ_CHECK(SameDouble(*whole, leading));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) break;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckIntegers(text);
    CheckPercentages(text);

    // Text after the number is ignored, whatever it is: a letter that can continue no number
    // changes nothing.
    const std::string extended = std::string(text) + "x";
    VESK_FUZZ_CHECK(vesk::LeadingInteger(extended) == vesk::LeadingInteger(text));
    VESK_FUZZ_CHECK(SameDouble(vesk::LeadingPercentage(extended), vesk::LeadingPercentage(text)));
    return 0;
}
