// The frame's tiling: children one above the other, full width, the height shared.
#include "core/common/Tiling.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vesk {

// Defined in ViewGeometryTest.cpp, which must be linked into the same program. It stands outside
// the unnamed namespace so that both files mean the same function.
std::ostream& operator<<(std::ostream& out, const Rect& r);

namespace {

struct TileCase {
    std::string name;
    friend void PrintTo(const TileCase& c, std::ostream* out) { *out << c.name; }
    Rect client;
    // Zero or a negative count gives no places.
    std::int32_t count;
    std::vector<Rect> places;
};

class TilingTest : public testing::TestWithParam<TileCase> {};

TEST_P(TilingTest, StacksTheChildrenOverTheWholeClientArea) {
    const TileCase& c = GetParam();
    // A child gets the height divided by the count in whole lines, and the last one also gets what
    // is left. 700 lines for three give 233, 233 and 234; 3 lines for four give 0, 0, 0 and 3.
    // Tops start from the client's own top, not from 0.
    const std::vector<Rect> places = TileOneAboveAnother(c.client, c.count);
    EXPECT_EQ(places, c.places);
    // Whatever the count, the children leave no gap and do not overlap.
    for (std::size_t i = 1; i < places.size(); ++i) EXPECT_EQ(places[i].top, places[i - 1].bottom);
    // front and back may not be called on an empty vector.
    if (!places.empty()) {
        EXPECT_EQ(places.front().top, c.client.top);
        EXPECT_EQ(places.back().bottom, c.client.bottom);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, TilingTest,
    testing::Values(
        TileCase{"One", {0, 0, 900, 700}, 1, {{0, 0, 900, 700}}},
        TileCase{"TwoShareEvenly", {0, 0, 900, 700}, 2, {{0, 0, 900, 350}, {0, 350, 900, 700}}},
        TileCase{"TheLastTakesTheRemainder",
                 {0, 0, 900, 700},
                 3,
                 {{0, 0, 900, 233}, {0, 233, 900, 466}, {0, 466, 900, 700}}},
        TileCase{"AnOffsetClientArea", {4, 10, 304, 111}, 2, {{4, 10, 304, 60}, {4, 60, 304, 111}}},
        TileCase{"MoreChildrenThanLines",
                 {0, 0, 50, 3},
                 4,
                 {{0, 0, 50, 0}, {0, 0, 50, 0}, {0, 0, 50, 0}, {0, 0, 50, 3}}},
        TileCase{"NoChildren", {0, 0, 900, 700}, 0, {}},
        TileCase{"ANegativeCount", {0, 0, 900, 700}, -2, {}}),
    [](const testing::TestParamInfo<TileCase>& test) { return test.param.name; });

}  // namespace
}  // namespace vesk
