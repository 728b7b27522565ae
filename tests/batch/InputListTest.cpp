// The inputs a run takes beyond its command line: the slices of --part and the lists of
// --files-from, read from memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "batch/InputList.h"

namespace vesk::batch {
namespace {

// Checks RangeOfPart and ReadNameList, each with a table of cases run by a parameterised test. The
// slicing test walks every part of a case in order and compares what it gathered with the plain
// sequence of indices, so it needs no expected values. The list test serves each case's bytes as a
// stream and expects either the exact names or a failure whose text holds a given fragment.
struct PartCase {
    std::size_t inputs;
    std::uint32_t parts;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PartCase.
void PrintTo(const PartCase& c, std::ostream* os) {
    *os << c.inputs << " inputs in " << c.parts << " parts";
}

class PartsOfAList : public testing::TestWithParam<PartCase> {};

// The N parts, taken one after the other, are the list: each input once, in its order, and no
// part more than one input longer than another.
TEST_P(PartsOfAList, CoverEveryInputOnceInNearlyEqualSlices) {
    const auto [inputs, parts] = GetParam();
    std::vector<std::size_t> taken;
    // Starts at the largest size a part can have, so the first part already brings it down to or
    // below longest and the unsigned difference at the end cannot wrap.
    std::size_t shortest = inputs;
    std::size_t longest = 0;
    for (std::uint32_t k = 1; k <= parts; ++k) {
        const PartRange range = RangeOfPart(inputs, {k, parts});
        for (std::size_t i = range.first; i < range.first + range.size; ++i) taken.push_back(i);
        shortest = std::min(shortest, range.size);
        longest = std::max(longest, range.size);
    }
    // Stops the test on a mismatch, because the loop below indexes taken up to inputs.
    ASSERT_EQ(taken.size(), inputs);
    for (std::size_t i = 0; i < inputs; ++i) EXPECT_EQ(taken[i], i);
    EXPECT_EQ(std::set<std::size_t>(taken.begin(), taken.end()).size(), inputs);
    EXPECT_LE(longest - shortest, 1U);
}

// With 0 or 1 inputs most parts are empty: 1 input in 7 parts leaves six of size 0.
std::vector<PartCase> EveryPartCase() {
    std::vector<PartCase> cases;
    for (const std::size_t inputs : {0U, 1U, 7U, 100U}) {
        for (std::uint32_t parts = 1; parts <= 7; ++parts) cases.push_back({inputs, parts});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ListsOf0To100, PartsOfAList, testing::ValuesIn(EveryPartCase()),
                         [](const testing::TestParamInfo<PartCase>& param) {
                             return std::to_string(param.param.inputs) + "InputsIn" +
                                    std::to_string(param.param.parts) + "Parts";
                         });

// The parameterised test would also accept the longer parts at the end; this one fixes their
// place. 100 = 7 * 14 + 2, so parts 1 and 2 take one extra.
TEST(PartsOfAList, TheFirstPartsTakeTheInputsLeftOver) {
    // 100 in 7 parts: two of 15, then five of 14.
    EXPECT_EQ(RangeOfPart(100, {1, 7}).first, 0U);
    EXPECT_EQ(RangeOfPart(100, {1, 7}).size, 15U);
    EXPECT_EQ(RangeOfPart(100, {2, 7}).size, 15U);
    EXPECT_EQ(RangeOfPart(100, {3, 7}).first, 30U);
    // Two parts of 15 and four of 14 come before it: 30 + 56 = 86.
    EXPECT_EQ(RangeOfPart(100, {7, 7}).first, 86U);
    EXPECT_EQ(RangeOfPart(100, {7, 7}).size, 14U);
}

struct ListCase {
    const char* name;
    std::string bytes;
    bool nullSeparated;
    std::vector<std::string> names;  // empty with a problem
    const char* problem;             // a part of the problem's text; empty when read
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class NameLists : public testing::TestWithParam<ListCase> {};

TEST_P(NameLists, GiveTheirNamesOrSayWhatIsWrong) {
    const ListCase& c = GetParam();
    // A writable copy, since fmemopen takes a non-const buffer; it must outlive the stream that
    // reads from it.
    std::string bytes = c.bytes;
    std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    ASSERT_NE(file, nullptr);
    const NameList list = ReadNameList(file, "the list L", c.nullSeparated);
    std::fclose(file);
    if (std::string_view(c.problem).empty()) {
        EXPECT_TRUE(list) << list.problem;
        EXPECT_EQ(list.names, c.names);
    } else {
        EXPECT_FALSE(list);
        EXPECT_EQ(list.status, kExitFailure);
        // Only a fragment is compared, but the label given to ReadNameList must appear too.
        EXPECT_NE(list.problem.find(c.problem), std::string::npos) << list.problem;
        EXPECT_NE(list.problem.find("the list L"), std::string::npos) << list.problem;
    }
}

// One byte over the limit. The expected messages spell out 4096, so they must change along with
// the constant.
const std::string kLong(kLongestListedName + 1, 'n');

// Bytes holding NULs are built with an explicit length, as a plain literal would end at the first
// one: 6 + 13 + 6 = 25 for NulSeparated. Lines and names are counted from 1 in the messages.
INSTANTIATE_TEST_SUITE_P(
    Lists, NameLists,
    testing::Values(
        ListCase{"Lines", "a.bmp\nb c.png\nd/e.raw\n", false, {"a.bmp", "b c.png", "d/e.raw"}, ""},
        ListCase{"LastLineWithoutItsEnd", "a.bmp\nb.bmp", false, {"a.bmp", "b.bmp"}, ""},
        ListCase{"EmptyLinesPassedOver", "\na.bmp\n\n\nb.bmp\n\n", false, {"a.bmp", "b.bmp"}, ""},
        ListCase{"Empty", "", false, {}, ""},
        ListCase{"NulSeparated",
                 std::string("a.bmp\0odd\nname.png\0b.bmp\0", 25),
                 true,
                 {"a.bmp", "odd\nname.png", "b.bmp"},
                 ""},
        ListCase{"NulSeparatedWithoutTheLastEnd",
                 std::string("a.bmp\0b.bmp", 11),
                 true,
                 {"a.bmp", "b.bmp"},
                 ""},
        ListCase{"NulSeparatedPassesOverEmptyNames",
                 std::string("\0\0a.bmp\0\0", 9),
                 true,
                 {"a.bmp"},
                 ""},
        ListCase{"NulInALineList",
                 std::string("a.bmp\0b.bmp\0", 12),
                 false,
                 {},
                 "holds a NUL byte in line 1; for names ended by NUL bytes"},
        ListCase{"NameLongerThanAnyPath",
                 "a.bmp\n" + kLong + "\n",
                 false,
                 {},
                 "longer than 4096 bytes in line 2"},
        ListCase{"LongNulSeparatedName", kLong, true, {}, "longer than 4096 bytes in name 1"}),
    [](const testing::TestParamInfo<ListCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vesk::batch
