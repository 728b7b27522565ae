// The raster a statistic runs over, for each choice and each state of the two rasters.
#include "core/images/ChosenImage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vesk {
namespace {

// Which raster of the state the returned pointer must point to; None stands for a null pointer.
enum class Named { Original, Stretched, None };

struct ChoiceCase {
    std::string name;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name in its
    // messages.
    friend void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }
    bool original;
    bool stretched;
    std::int32_t selectedImage;
    Named expected;
};

class ChosenRasterTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChosenRasterTest, NamesTheOpenedImageForZeroTheResultOtherwise) {
    const ChoiceCase& c = GetParam();
    ImageState state;
    // A raster whose flag is false stays unset in the state.
    if (c.original) state.OriginalImage = AllocGreyRaster(3, 2);
    if (c.stretched) state.StretchedImage = AllocGreyRaster(3, 2);
    const GreyRaster* chosen = ChosenRaster(state, SelectedImageOfField(c.selectedImage));
    switch (c.expected) {
    case Named::Original:
        // Addresses are compared, not pixels: both rasters are 3 x 2, so only the pointer tells
        // one from the other, or from a copy.
        EXPECT_EQ(chosen, &*state.OriginalImage);
        break;
    case Named::Stretched:
        EXPECT_EQ(chosen, &*state.StretchedImage);
        break;
    case Named::None:
        EXPECT_EQ(chosen, nullptr);
        break;
    }
}

// Only 0 picks the opened image; 1, 7 and -1 all pick the result. When the picked raster is
// missing the answer is null, even if the other one is there. The case names become part of the
// test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Choices, ChosenRasterTest,
    testing::Values(ChoiceCase{"ZeroWithBoth", true, true, 0, Named::Original},
                    ChoiceCase{"OneWithBoth", true, true, 1, Named::Stretched},
                    ChoiceCase{"AnyOtherValueIsTheResult", true, true, 7, Named::Stretched},
                    ChoiceCase{"ANegativeValueIsTheResult", true, true, -1, Named::Stretched},
                    ChoiceCase{"ZeroWithoutAnOpenedImage", false, true, 0, Named::None},
                    ChoiceCase{"OneBeforeAnyTreatment", true, false, 1, Named::None},
                    ChoiceCase{"NothingOpenedYet", false, false, 0, Named::None}),
    [](const testing::TestParamInfo<ChoiceCase>& test) { return test.param.name; });

}  // namespace
}  // namespace vesk
