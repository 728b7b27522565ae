/*
 * Pins down how paths are taken apart as plain text. The folder and extension rules run from
 * tables: a row's path goes through FolderPart or ReplaceExtension in the TEST_P body, the result
 * is compared with the row's expected text, and the row's name becomes the test's name. Plain
 * tests add very long paths and the comparison of endings, which keeps its own table inside the
 * test.
 */
#include "core/common/PathNames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vesk {
namespace {

// gtest appends this to the suite's name, so names must be unique within a table and hold only
// letters, digits and underscores.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

struct FolderCase {
    std::string name;
    // gtest finds this by argument-dependent lookup and shows the row's name instead of its raw
    // bytes.
    friend void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }
    std::string path;
    std::string folder;
};

class FolderPartTest : public testing::TestWithParam<FolderCase> {};

TEST_P(FolderPartTest, GivesTheFolder) {
    EXPECT_EQ(FolderPart(GetParam().path), GetParam().folder) << GetParam().path;
}

// A run of separators before the name goes as a whole: /a//c.raw gives /a. At the root one stays,
// so //c.raw gives / and is not confused with the empty result of a path without a folder.
INSTANTIATE_TEST_SUITE_P(
    Paths, FolderPartTest,
    testing::Values(FolderCase{"Nested", "/a/b/c.raw", "/a/b"},
                    FolderCase{"NameAlone", "c.raw", ""}, FolderCase{"Empty", "", ""},
                    FolderCase{"InRootKeepsSeparator", "/c.raw", "/"},
                    FolderCase{"RootAlone", "/", "/"},
                    FolderCase{"Relative", "images/day1/c.raw", "images/day1"},
                    FolderCase{"TrailingSeparator", "/a/b/", "/a/b"},
                    FolderCase{"DoubledSeparator", "/a//c.raw", "/a"},
                    FolderCase{"DoubledSeparatorAtRoot", "//c.raw", "/"},
                    FolderCase{"DotsInFolders", "/a.b/c.d/e", "/a.b/c.d"},
                    FolderCase{"NonAscii", "/données/été/ß.raw", "/données/été"}),
    CaseName<FolderCase>);

struct ExtensionCase {
    std::string name;
    friend void PrintTo(const ExtensionCase& c, std::ostream* out) { *out << c.name; }
    std::string path;
    // Carries its own dot; empty removes the old extension.
    std::string extension;
    std::string expected;
};

class ReplaceExtensionTest : public testing::TestWithParam<ExtensionCase> {};

// A dot counts only after the last separator, so /a.b/img gets .txt appended, while /a/img. has
// its bare dot replaced.
TEST_P(ReplaceExtensionTest, ReplacesTheLastExtensionOfTheName) {
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(ReplaceExtension(c.path, c.extension), c.expected) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ReplaceExtensionTest,
    testing::Values(ExtensionCase{"Replaced", "/a/img.raw", ".txt", "/a/img.txt"},
                    ExtensionCase{"DotInFolderOnlyAppends", "/a.b/img", ".txt", "/a.b/img.txt"},
                    ExtensionCase{"NameWithoutExtension", "img", ".txt", "img.txt"},
                    ExtensionCase{"OnlyTheLastIsReplaced", "/a/x.raw.raw", ".txt", "/a/x.raw.txt"},
                    ExtensionCase{"DoubleExtension", "a.tar.gz", ".txt", "a.tar.txt"},
                    ExtensionCase{"TrailingDot", "/a/img.", ".txt", "/a/img.txt"},
                    ExtensionCase{"NameThatIsAnExtension", "/a/.raw", ".txt", "/a/.txt"},
                    ExtensionCase{"UpperCaseExtension", "/a/IMG.RAW", ".txt", "/a/IMG.txt"},
                    ExtensionCase{"NonAscii", "/é/ü.raw", ".txt", "/é/ü.txt"},
                    ExtensionCase{"EmptyExtensionRemoves", "/a/img.raw", "", "/a/img"}),
    CaseName<ExtensionCase>);

TEST(ReplaceExtensionTest, KeepsLongPathsWhole) {
    // Paths have no length limit: nothing may be cut at 127 characters or anywhere else.
    const std::string folder = "/" + std::string(300, 'd') + "/" + std::string(200, 'e');
    // The folder is 502 characters long and the path 512.
    EXPECT_EQ(ReplaceExtension(folder + "/image.raw", ".txt"), folder + "/image.txt");
    EXPECT_EQ(FolderPart(folder + "/image.raw"), folder);
}

TEST(EndsWithIgnoringCase, ComparesTheEndInAnyAsciiCase) {
    struct Case {
        std::string path;
        std::string extension;
        bool expected;
    };
    // The characters [ and { differ by the same bit as a letter's two cases, so folding that bit
    // blindly would call them equal.
    const Case cases[] = {
        {"a.bmp", ".bmp", true},         {"a.BMP", ".bmp", true},   {"a.Bmp", ".BMP", true},
        {".bmp", ".bmp", true},          {"a.bmpx", ".bmp", false}, {"abmp", ".bmp", false},
        {"bmp", ".bmp", false},          {"", ".bmp", false},       {"a.raw", "", true},
        {"/x.bmp/y.raw", ".bmp", false}, {"a.[MP", ".{mp", false},  // only letters fold
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EndsWithIgnoringCase(c.path, c.extension), c.expected)
            << c.path << " / " << c.extension;
    }
}

}  // namespace
}  // namespace vesk
