/*
 * Supplies the inputs that the comparison tests share, and the check of their results. A test
 * paints images with RandomImage, runs each one under the whole list from AllParameters, and
 * passes the two reports to ExpectSameReports with a text built from NameOf and Describe. The
 * random generator belongs to the caller and advances with every pixel, so an image depends on the
 * seed and on what was drawn before it.
 */
#include "ReferenceCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vesk::test {

const char* NameOf(Content content) {
    switch (content) {
    case Content::Noise:
        return "noise";
    case Content::Smooth:
        return "smooth";
    case Content::FewTones:
        return "few tones";
    case Content::Dark:
        return "dark";
    }
    return "?";
}

// Dark draws a second number only for the pixels that are not black, so the kinds of content use
// up the generator at different rates. Changing the draws of one kind changes the images painted
// after it from the same generator.
GreyRaster RandomImage(std::int32_t columns, std::int32_t lines, Content content,
                       std::mt19937& random) {
    auto image = AllocGreyRaster(columns, lines);
    EXPECT_TRUE(image);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> noise(-12, 12);
    std::uniform_int_distribution<int> tone(0, 3);
    for (std::int32_t line = 0; line < lines; ++line) {
        for (std::int32_t column = 0; column < columns; ++column) {
            int v = 0;
            switch (content) {
            case Content::Noise:
                v = byte(random);
                break;
            case Content::Smooth:
                // Stays between 128 - 90 - 12 = 26 and 128 + 90 + 12 = 230, so the clamp below
                // never flattens it.
                v = 128 + static_cast<int>(90 * std::sin(column * 0.05) * std::cos(line * 0.07)) +
                    noise(random);
                break;
            case Content::FewTones:
                v = 85 * tone(random);
                break;  // many equal sums: ties at the cuts
            case Content::Dark:
                // About a quarter of the pixels get a value from 0 to 31; the rest are black.
                v = tone(random) == 0 ? byte(random) / 8 : 0;
                break;
            }
            image->at(column, line) = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
    }
    return std::move(*image);
}

// Built once, on the first call, and shared by reference afterwards. The tests run the whole list
// for every image and vicinity, so each added entry costs time in all of them.
const std::vector<StretchParameters>& AllParameters() {
    static const std::vector<StretchParameters> parameters = [] {
        std::vector<StretchParameters> list;
        for (const std::int32_t mode : {0, 3})
            list.push_back({SaturationModeOfField(mode), 5, 5, 5});
        // Beyond the ordinary values come negative ones, ones above 100 and a NaN.
        const double percents[] = {
            0.0,  0.5,   5.0,  12.5,  33.3,  49.9, 50.0,
            99.9, 100.0, -1.0, -50.0, 250.0, 1e12, std::numeric_limits<double>::quiet_NaN()};
        for (const double p : percents) list.push_back({SaturationMode::Symmetric, p, 0, 0});
        // Some pairs add up to more than 100, such as 60 and 60.
        const std::pair<double, double> sides[] = {{0, 10},  {10, 0},  {2.5, 40}, {60, 60},
                                                   {30, 80}, {100, 0}, {-3, 7},   {0.1, 99.9}};
        for (const auto& [left, right] : sides)
            list.push_back({SaturationMode::Asymmetric, 0, left, right});
        return list;
    }();
    return parameters;
}

std::string Describe(const StretchParameters& p) {
    return "mode " + std::to_string(static_cast<int>(p.saturationMode)) + " glob " +
           std::to_string(p.globPerc) + " left " + std::to_string(p.leftPerc) + " right " +
           std::to_string(p.rightPerc);
}

// EXPECT rather than ASSERT, so one run shows every field that differs.
void ExpectSameReports(const StretchReport& fast, const StretchReport& model,
                       const std::string& where) {
    EXPECT_EQ(fast.smallest, model.smallest) << where;
    EXPECT_EQ(fast.largest, model.largest) << where;
    EXPECT_EQ(fast.lowThreshold, model.lowThreshold) << where;
    EXPECT_EQ(fast.highThreshold, model.highThreshold) << where;
    EXPECT_EQ(fast.lowCut, model.lowCut) << where;
    EXPECT_EQ(fast.highCut, model.highCut) << where;
    EXPECT_EQ(fast.black, model.black) << where;
    EXPECT_EQ(fast.white, model.white) << where;
}

}  // namespace vesk::test
