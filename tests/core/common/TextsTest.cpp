/*
 * Fixes the exact wording and spacing of captions, panels and messages, trailing blanks included.
 * One table compares finished texts with literals and covers the special values. A second test
 * runs number panels against snprintf over many pairs of numbers, so padding and signs are checked
 * without writing each text out.
 */
#include "core/common/Texts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace vesk::texts {
namespace {

struct TextCase {
    std::string name;
    friend void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }
    // The row calls the function under test itself, so this text is made while gtest builds the
    // table, before the test body runs. A new text needs just a new row.
    std::string produced;
    std::string expected;
};

class TextsTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextsTest, IsExact) { EXPECT_EQ(GetParam().produced, GetParam().expected); }

// ZoomCaption writes a positive step z as (z:1) and a negative one as (1:-z), both followed by a
// blank; -1, 0 and 1 share (1:1) without one. The smallest 32-bit step must give 2147483648, which
// a negation in 32 bits cannot hold. In the panels the field width is a minimum: 5 is padded to
// five places, 123456 is printed whole.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextsTest,
    testing::Values(
        TextCase{"OriginalCaption", OriginalCaption("/images/a.raw"), " 1.- /images/a.raw"},
        TextCase{"OriginalCaptionNonAscii", OriginalCaption("/é/ß.raw"), " 1.- /é/ß.raw"},
        // The base ends with a blank and the format adds one: two before the parenthesis.
        TextCase{"ResultAtTwoToOne", ZoomCaption(kResultCaption, 2), " VESK STRETCHING  (2:1) "},
        TextCase{"OneToOneHasNoTrailingBlank", ZoomCaption("b", 1), "b (1:1)"},
        TextCase{"MinusOneIsOneToOne", ZoomCaption("b", -1), "b (1:1)"},
        TextCase{"ZeroIsOneToOne", ZoomCaption("b", 0), "b (1:1)"},
        TextCase{"OneToTwo", ZoomCaption("b", -2), "b (1:2) "},
        TextCase{"TwentyToOne", ZoomCaption("b", 20), "b (20:1) "},
        TextCase{"OneToTwenty", ZoomCaption("b", -20), "b (1:20) "},
        TextCase{"EmptyBase", ZoomCaption("", 3), " (3:1) "},
        TextCase{"PercentInBaseIsNoFormat", ZoomCaption(" 1.- /a/%s%d%n.raw", 2),
                 " 1.- /a/%s%d%n.raw (2:1) "},
        TextCase{"SmallestStepDoesNotOverflow",
                 ZoomCaption("b", std::numeric_limits<std::int32_t>::min()), "b (1:2147483648) "},
        TextCase{"Position", PositionPanel(10, 5), "Line:    10  Column:     5 "},
        TextCase{"PositionWiderThanField", PositionPanel(123456, 7),
                 "Line: 123456  Column:     7 "},
        TextCase{"GreyTone", GreyTonePanel(37), "Gray Tone :   37 "},
        TextCase{"GreyToneOutsideBitmap", GreyTonePanel(-1), "Gray Tone :   -1 "},
        TextCase{"Colour", ColourPanel(12, 34, 56), "R:  12 G:  34 B:  56  "},
        TextCase{"ImageSize", ImageSizePanel(512, 640), "Image Size: 512 lines x 640 columns  "},
        TextCase{"CountOriginal", GreyToneCountMessage(1, true),
                 " 1 gray tones in the Original Image "},
        TextCase{"CountStretched", GreyToneCountMessage(256, false),
                 " 256 gray tones in the Stretched Image "},
        TextCase{"CountZero", GreyToneCountMessage(0, true),
                 " 0 gray tones in the Original Image "}),
    [](const testing::TestParamInfo<TextCase>& caseInfo) { return caseInfo.param.name; });

// The panels must read as the printf formats would: compare with them over numbers of every
// width, negative ones and the 32-bit limits included.
TEST(TextsTest, PanelsMatchTheirPrintfFormats) {
    // The smallest int is written as a subtraction because 2147483648 alone does not fit an int.
    const std::vector<int> numbers = {
        0,     1,     -1,    9,      10,     99,    999,        1000,           9999,
        10000, 99999, -9999, 123456, -12345, 65535, 2147483647, -2147483647 - 1};
    // The longest text is the image size with two eleven-character numbers, 53 characters, so
    // snprintf never cuts the expected text.
    char expected[128];
    for (const int a : numbers) {
        // Pairing each number with each other one shows that a wide first field does not disturb
        // the padding of the second.
        for (const int b : numbers) {
            std::snprintf(expected, sizeof expected, "Line: %5d  Column: %5d ", a, b);
            EXPECT_EQ(PositionPanel(a, b), expected);
            std::snprintf(expected, sizeof expected, "Image Size: %d lines x %d columns  ", a, b);
            EXPECT_EQ(ImageSizePanel(a, b), expected);
            // The first number comes back as the third, which covers three fields without a third
            // loop.
            std::snprintf(expected, sizeof expected, "R:%4d G:%4d B:%4d  ", a, b, a);
            EXPECT_EQ(ColourPanel(a, b, a), expected);
        }
        std::snprintf(expected, sizeof expected, "Gray Tone : %4d ", a);
        EXPECT_EQ(GreyTonePanel(a), expected);
        std::snprintf(expected, sizeof expected, " %d gray tones in the Stretched Image ", a);
        EXPECT_EQ(GreyToneCountMessage(a, false), expected);
    }
}

}  // namespace
}  // namespace vesk::texts
