/*
 * Checks how typed or stored text becomes numbers, mostly through tables of texts and exact
 * results. The conversions for input fields read the number a text starts with, ignore what
 * follows and give 0 when there is none, while the strict one refuses a text that is not a number
 * from end to end. The scan used for descriptors takes a start position and reports where it
 * stopped, so that one call can continue from another. Out of range, the integer of a field
 * clamps, a scanned integer is flagged and a percentage becomes infinite or zero. The last part
 * repeats some conversions under a locale with a decimal comma.
 */
#include "core/common/LeadingNumber.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace vesk {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Readable test names from the case names.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// ---------------------------------------------------------------------------------------------
// The integer of the size fields.

struct IntegerCase {
    // Becomes part of the test name through CaseName, so it may hold only letters, digits and
    // underscores and must be unique in its table.
    std::string name;
    // A friend defined here is found by argument-dependent lookup and is no member: the struct
    // stays an aggregate, and the braces of the table fill name, text and expected in that order.
    friend void PrintTo(const IntegerCase& c, std::ostream* out) { *out << c.name; }
    std::string text;
    std::int32_t expected;
};

class LeadingIntegerTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(LeadingIntegerTest, ReadsTheLeadingNumber) {
    EXPECT_EQ(LeadingInteger(GetParam().text), GetParam().expected)
        << '"' << GetParam().text << '"';
}

// Blanks, then at most one sign, then digits at once: "+-3" and "- 3" give 0. A value beyond 32
// bits clamps to the nearer limit, 2147483648 to 2147483647, and the length of the text does not
// decide it, as leading zeros count for nothing. In "0x1A" the number ends at the x, which leaves
// 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, LeadingIntegerTest,
    testing::Values(IntegerCase{"Digits", "12", 12}, IntegerCase{"TrailingLetters", "12x", 12},
                    IntegerCase{"Empty", "", 0}, IntegerCase{"Letters", "abc", 0},
                    IntegerCase{"BlankThenNegative", " -3", -3},
                    IntegerCase{"AllCBlanks", " \t\n\v\f\r+7", 7}, IntegerCase{"SignAlone", "-", 0},
                    IntegerCase{"TwoSigns", "+-3", 0}, IntegerCase{"BlankAfterSign", "- 3", 0},
                    IntegerCase{"LeadingZeros", "000123", 123},
                    IntegerCase{"StopsAtBlank", "1 2", 1}, IntegerCase{"StopsAtPoint", "12.9", 12},
                    IntegerCase{"HexPrefixIsZero", "0x1A", 0},
                    IntegerCase{"Largest", "2147483647", kMax},
                    IntegerCase{"JustAboveLargestClamps", "2147483648", kMax},
                    IntegerCase{"Smallest", "-2147483648", kMin},
                    IntegerCase{"JustBelowSmallestClamps", "-2147483649", kMin},
                    IntegerCase{"ManyDigitsClamp", "99999999999999999999999999", kMax},
                    IntegerCase{"ManyNegativeDigitsClamp", "-00000000000000099999999999999", kMin},
                    IntegerCase{"NoDigitAfterBlanks", "   ", 0}),
    CaseName<IntegerCase>);

// Each result depends on the present text alone: after 128a, deleting back to 12 gives 12 again,
// and an emptied field gives 0.
TEST(LeadingIntegerKeystrokes, FollowsEachKeystroke) {
    // The field converts its whole text again at every change.
    const std::vector<std::pair<std::string, std::int32_t>> typed = {
        {"1", 1}, {"12", 12}, {"128", 128}, {"128a", 128}, {"12", 12}, {"", 0}};
    for (const auto& [text, value] : typed) EXPECT_EQ(LeadingInteger(text), value) << text;
}

// ---------------------------------------------------------------------------------------------
// The percentage of the saturation fields.

struct PercentageCase {
    std::string name;
    friend void PrintTo(const PercentageCase& c, std::ostream* out) { *out << c.name; }
    std::string text;
    double expected;
};

class LeadingPercentageTest : public testing::TestWithParam<PercentageCase> {};

TEST_P(LeadingPercentageTest, ReadsTheLeadingNumberExactly) {
    const double value = LeadingPercentage(GetParam().text);
    // Exact equality on purpose: the conversion must give the nearest double, not a close one.
    EXPECT_EQ(value, GetParam().expected) << '"' << GetParam().text << '"';
    // -0.0 == 0.0 holds, so the equality above cannot see the sign of a zero. "-0" and "-1e-400"
    // must keep the minus, while "-." and "-inf" hold no number and give a plain 0.
    EXPECT_EQ(std::signbit(value), std::signbit(GetParam().expected))
        << '"' << GetParam().text << '"';
}

// An exponent counts only if a digit follows the e and its sign: "5e+" and "5e 3" are 5. Overflow
// and underflow depend on the whole value, not on the exponent alone: the 1 in the 22nd decimal
// place with e330 is 1e308 and fits, with e331 it is 1e309 and infinite; 123456789e-340 is about
// 1.2e-332, below the smallest subnormal, and gives 0. A zero stays 0 with any exponent.
INSTANTIATE_TEST_SUITE_P(
    Texts, LeadingPercentageTest,
    testing::Values(
        PercentageCase{"Decimal", "12.5", 12.5}, PercentageCase{"PercentSign", "7%", 7.0},
        PercentageCase{"CommaStops", "2,5", 2.0}, PercentageCase{"Empty", "", 0.0},
        PercentageCase{"Letters", "abc", 0.0}, PercentageCase{"Infinity", "inf", 0.0},
        PercentageCase{"NegativeInfinity", "-inf", 0.0},
        PercentageCase{"InfinityWord", "infinity", 0.0}, PercentageCase{"NotANumber", "nan", 0.0},
        PercentageCase{"HexIsItsLeadingZero", "0x1A", 0.0},
        PercentageCase{"HexFractionIsItsLeadingZero", "0x1.8p3", 0.0},
        PercentageCase{"PointAlone", ".", 0.0}, PercentageCase{"SignAndPoint", "-.", 0.0},
        PercentageCase{"PointThenDigits", ".5", 0.5}, PercentageCase{"DigitsThenPoint", "5.", 5.0},
        PercentageCase{"NegativeFraction", "-.5", -0.5}, PercentageCase{"PlusSign", "+3", 3.0},
        PercentageCase{"NegativeZero", "-0", -0.0},
        PercentageCase{"LeadingBlanks", " \t\n 4.25", 4.25},
        PercentageCase{"BlankAfterSign", "- 4", 0.0}, PercentageCase{"Exponent", "1e2", 100.0},
        PercentageCase{"SignedExponent", "1E+2", 100.0},
        PercentageCase{"NegativeExponent", "2.5e-1", 0.25},
        PercentageCase{"ExponentOnFraction", ".5e1", 5.0}, PercentageCase{"BareE", "5e", 5.0},
        PercentageCase{"ESign", "5e+", 5.0}, PercentageCase{"ESignLetter", "5e-x", 5.0},
        PercentageCase{"EBlank", "5e 3", 5.0}, PercentageCase{"SecondPointStops", "1.2.3", 1.2},
        PercentageCase{"OneTenth", "0.1", 0.1},
        PercentageCase{"ThirtyThreePointThree", "33.3", 33.3},
        // Exactly halfway between 1 and the next double: ties go to even, that is 1.
        PercentageCase{"HalfwayRoundsToEven",
                       "1.00000000000000011102230246251565404236316680908203125", 1.0},
        // A hair above halfway must round up: only a correctly rounding conversion sees it.
        PercentageCase{"AboveHalfwayRoundsUp",
                       "1.00000000000000011102230246251565404236316680908203126",
                       1.0000000000000002220446049250313},
        PercentageCase{"LongMantissa", "123456789012345678901234567890", 1.2345678901234568e29},
        PercentageCase{"Subnormal", "4e-320", 4e-320},
        PercentageCase{"LargestDouble", "1.7976931348623157e308", 1.7976931348623157e308},
        PercentageCase{"JustBeyondLargestIsInfinite", "1.7976931348623159e308", kInf},
        PercentageCase{"OverflowIsInfinite", "1e400", kInf},
        PercentageCase{"NegativeOverflowIsInfinite", "-1e400", -kInf},
        PercentageCase{"HugeExponentIsInfinite", "1e99999999999999999999999", kInf},
        PercentageCase{"LeadingZerosWithLargeExponent", "0.0000000000000000000001e330", 1e308},
        PercentageCase{"LeadingZerosDoNotHideOverflow", "0.0000000000000000000001e331", kInf},
        PercentageCase{"UnderflowIsZero", "1e-400", 0.0},
        PercentageCase{"NegativeUnderflowIsNegativeZero", "-1e-400", -0.0},
        PercentageCase{"ManyDigitsDoNotHideUnderflow", "123456789e-340", 0.0},
        PercentageCase{"ZeroWithHugeExponent", "0e99999999999", 0.0}),
    CaseName<PercentageCase>);

// Stricter than LeadingPercentage, which skips blanks in front and reads "5e" as 5: here a blank
// at either end, a percent sign or an unfinished exponent refuses the whole text. Being too large
// is no reason to refuse: "1e400" is infinite, though the word "inf" is not taken.
TEST(WholePercentage, TakesOnlyATextThatIsWhollyANumber) {
    struct Case {
        std::string text;
        // nullopt means refused. It compares unequal to every number, so a refused text cannot
        // pass for one that reads as 0.
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {"12.5", 12.5},
        {"-3", -3.0},
        {"+.25", 0.25},
        {"1e2", 100.0},
        {"5.", 5.0},
        {"1e400", kInf},
        {" 12.5", std::nullopt},
        {"12.5 ", std::nullopt},
        {"12.5%", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x1A", std::nullopt},
        {"2,5", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WholePercentage(c.text), c.expected) << '"' << c.text << '"';
}

// ---------------------------------------------------------------------------------------------
// The integers of a descriptor file.

struct ScanCase {
    std::string name;
    friend void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }
    std::string text;
    // Where the scan starts in text; it may lie beyond the end.
    std::size_t from;
    bool found;
    // False both when no integer was found and when one was found that does not fit 32 bits; found
    // tells the two apart.
    bool inRange;
    std::int32_t value;
    // Counted from the start of text, not from `from`: one past the last digit.
    std::size_t end;
};

class ScanIntegerTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanIntegerTest, ScansOneInteger) {
    const ScanCase& c = GetParam();
    const ScannedInteger scanned = ScanInteger(c.text, c.from);
    EXPECT_EQ(scanned.found, c.found);
    EXPECT_EQ(scanned.inRange, c.inRange);
    // The value is compared only where the scan gives one; for an integer out of range the table
    // asks nothing of it.
    if (c.found && c.inRange) {
        EXPECT_EQ(scanned.value, c.value);
    }
    // The end is checked for an integer out of range too: all its digits must be consumed, or the
    // next scan would start in the middle of it.
    if (c.found) {
        EXPECT_EQ(scanned.end, c.end);
    }
}

// The first two rows show two scans in a chain: "512 768" from 0 gives 512 and end 3, and from 3
// gives 768 and end 7. Across CR LF, the scan from 3 skips positions 3 and 4, reads the digits at
// 5 to 7 and ends at 8. The 23 nines are out of range, yet the end is 23, at the blank before the
// 5. A point is no blank, so a scan starting on it finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, ScanIntegerTest,
    testing::Values(ScanCase{"FirstOfTwoOnOneLine", "512 768", 0, true, true, 512, 3},
                    ScanCase{"SecondOfTwoOnOneLine", "512 768", 3, true, true, 768, 7},
                    ScanCase{"SecondAcrossCrLf", "512\r\n768\r\n1\r\n", 3, true, true, 768, 8},
                    ScanCase{"BlanksBefore", " \t\n42", 0, true, true, 42, 5},
                    ScanCase{"PlusSign", "+12", 0, true, true, 12, 3},
                    ScanCase{"MinusSign", "  -7x", 0, true, true, -7, 4},
                    ScanCase{"Smallest", "-2147483648", 0, true, true, kMin, 11},
                    ScanCase{"Largest", "2147483647", 0, true, true, kMax, 10},
                    ScanCase{"JustBeyondLargest", "2147483648", 0, true, false, 0, 10},
                    ScanCase{"JustBeyondSmallest", "-2147483649", 0, true, false, 0, 11},
                    ScanCase{"ManyDigitsAllConsumed", "99999999999999999999999 5", 0, true, false,
                             0, 23},
                    ScanCase{"StopsAtPoint", "12.5", 0, true, true, 12, 2},
                    ScanCase{"NothingAfterPoint", "12.5", 2, false, false, 0, 0},
                    ScanCase{"Letters", "abc", 0, false, false, 0, 0},
                    ScanCase{"SignAlone", "-", 0, false, false, 0, 0},
                    ScanCase{"SignThenBlank", "- 5", 0, false, false, 0, 0},
                    ScanCase{"Empty", "", 0, false, false, 0, 0},
                    ScanCase{"OnlyBlanks", " \r\n", 0, false, false, 0, 0},
                    ScanCase{"StartBeyondText", "12", 9, false, false, 0, 0}),
    CaseName<ScanCase>);

TEST(ScanIntegerTest, GivesUpWhereTheNumberShouldHaveBeen) {
    // The end of a failed scan points past the blanks and the sign it took, never beyond the text.
    const ScannedInteger scanned = ScanInteger("  -x", 0);
    EXPECT_FALSE(scanned.found);
    // Two blanks and the sign: 2 + 1 = 3, the position of the x.
    EXPECT_EQ(scanned.end, 3U);
    // A start of 9 in a text of 2 characters is brought back to its length.
    EXPECT_EQ(ScanInteger("12", 9).end, 2U);
}

// ---------------------------------------------------------------------------------------------
// Under a decimal-comma locale the conversions must read exactly as under "C".

class DecimalCommaLocale : public testing::Test {
protected:
    // The locale belongs to the whole process, so the present one is noted before any change and
    // put back after the test.
    void SetUp() override {
        const char* previous = std::setlocale(LC_ALL, nullptr);
        // Copied into a string at once: the text setlocale returns may be overwritten by the next
        // call.
        previous_ = previous != nullptr ? previous : "C";
        for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8", "de_DE",
                                 "fr_FR", "nl_NL.UTF-8", "es_ES.UTF-8"}) {
            // For a locale that is not installed setlocale returns null and changes nothing. The
            // decimal point is checked as well, as the name alone does not prove a comma.
            if (std::setlocale(LC_ALL, name) != nullptr &&
                std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
                // Leaves the comma locale in force for the body of the test.
                return;
            }
        }
        // A locale tried above may have been set and then turned down for its decimal point, so
        // the old one is restored before skipping.
        std::setlocale(LC_ALL, previous_.c_str());
        GTEST_SKIP() << "no decimal-comma locale is installed";
    }
    // Runs after a skip as well, where it sets the same locale once more.
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

private:
    std::string previous_;
};

// The comma must stay a stop, so "12,5" is 12 and "33,3" is refused whole, and the point must stay
// the decimal point. In some of these locales it separates thousands, yet "1.234" must read as the
// integer 1 and not as 1234.
TEST_F(DecimalCommaLocale, ConversionsIgnoreTheLocale) {
    EXPECT_EQ(LeadingPercentage("12.5"), 12.5);
    EXPECT_EQ(LeadingPercentage("12,5"), 12.0);
    EXPECT_EQ(LeadingPercentage(" -0.25e1x"), -2.5);
    // The text a hair above halfway again: correct rounding must not be lost under another locale.
    EXPECT_EQ(LeadingPercentage("1.00000000000000011102230246251565404236316680908203126"),
              1.0000000000000002220446049250313);
    EXPECT_EQ(WholePercentage("33.3"), 33.3);
    EXPECT_EQ(WholePercentage("33,3"), std::nullopt);
    EXPECT_EQ(LeadingInteger("1.234"), 1);
    const ScannedInteger scanned = ScanInteger("1.234 5", 0);
    EXPECT_TRUE(scanned.found);
    EXPECT_EQ(scanned.value, 1);
}

}  // namespace
}  // namespace vesk
