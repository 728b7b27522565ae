#pragma once
// The cases every comparison with the reference model runs through: random images of several
// kinds, the awkward sizes, and parameter sets that reach every branch of the cut walks.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/images/Raster.h"
#include "core/treatment/Stretching.h"

namespace vesk::test {

enum class Content { Noise, Smooth, FewTones, Dark };
inline constexpr Content kContents[] = {Content::Noise, Content::Smooth, Content::FewTones,
                                        Content::Dark};

[[nodiscard]] const char* NameOf(Content content);

[[nodiscard]] GreyRaster RandomImage(std::int32_t columns, std::int32_t lines, Content content,
                                     std::mt19937& random);

// Every mode (3 stands for an unknown one) with percentages from none to absurd.
[[nodiscard]] const std::vector<StretchParameters>& AllParameters();

[[nodiscard]] std::string Describe(const StretchParameters& p);

void ExpectSameReports(const StretchReport& fast, const StretchReport& model,
                       const std::string& where);

struct SizeCase {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
};

// One pixel, one line, one column, two and three of each, and odd sizes larger than a band.
inline constexpr SizeCase kReferenceSizes[] = {
    {"OnePixel", 1, 1},      {"OneLine", 13, 1},   {"OneColumn", 1, 11},   {"TwoByTwo", 2, 2},
    {"TwoLines", 9, 2},      {"TwoColumns", 2, 9}, {"ThreeByThree", 3, 3}, {"ThreeLines", 64, 3},
    {"ThreeColumns", 3, 64}, {"Small", 4, 7},      {"OddWide", 257, 131},  {"OddTall", 67, 203},
};

}  // namespace vesk::test
