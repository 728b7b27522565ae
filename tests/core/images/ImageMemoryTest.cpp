// How rasters and the display raster hold their memory: what a raster that was moved from still
// claims, a display raster lent the rows of a raster, and the large-page advice for big blocks.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "core/images/Image.h"
#include "core/images/Raster.h"
#include "support/Sanitizers.h"

namespace vesk {
namespace {

template <typename Cell>
Raster<Cell> Numbered(std::int32_t columns, std::int32_t lines) {
    std::optional<Raster<Cell>> raster = Raster<Cell>::allocate(columns, lines);
    EXPECT_TRUE(raster.has_value());
    for (std::int32_t l = 0; l < lines; ++l)
        for (std::int32_t c = 0; c < columns; ++c)
            raster->at(c, l) = static_cast<Cell>(7 * c + 11 * l);
    return std::move(*raster);
}

template <typename Cell>
void ExpectEmpty(const Raster<Cell>& raster) {
    EXPECT_EQ(raster.columns(), 0);
    EXPECT_EQ(raster.lines(), 0);
    EXPECT_EQ(raster.cellCount(), 0U);
    EXPECT_TRUE(raster.cells().empty());
    EXPECT_FALSE(raster.contains(0, 0));
}

template <typename Cell>
void CheckMoves() {
    Raster<Cell> source = Numbered<Cell>(7, 5);
    const Cell* cells = source.data();

    Raster<Cell> constructed(std::move(source));
    EXPECT_EQ(constructed.data(), cells);
    EXPECT_EQ(constructed.columns(), 7);
    EXPECT_EQ(constructed.lines(), 5);
    EXPECT_EQ(constructed.at(6, 4), static_cast<Cell>(7 * 6 + 11 * 4));
    // A raster moved from must not go on claiming 7 x 5 cells that it no longer has: any reader
    // that trusts its size would read through a null block.
    ExpectEmpty(source);

    Raster<Cell> assigned = Numbered<Cell>(2, 3);
    assigned = std::move(constructed);
    EXPECT_EQ(assigned.data(), cells);
    EXPECT_EQ(assigned.columns(), 7);
    EXPECT_EQ(assigned.lines(), 5);
    ExpectEmpty(constructed);
}

TEST(RasterMove, LeavesTheGreyRasterMovedFromEmpty) { CheckMoves<std::uint8_t>(); }
TEST(RasterMove, LeavesTheSumRasterMovedFromEmpty) { CheckMoves<std::int32_t>(); }

TEST(LentDisplayRaster, ShowsTheRowsWithoutACopyAndGivesThemBack) {
    ImageState state;
    GreyRaster rows = Numbered<std::uint8_t>(300, 200);
    const std::uint8_t* cells = rows.data();

    IMAGE image(std::move(rows), state);
    EXPECT_EQ(state.LineCount, 200);
    EXPECT_EQ(state.ColumnCount, 300);
    EXPECT_EQ(image.lines(), 200);
    EXPECT_EQ(image.columns(), 300);
    EXPECT_EQ(image.rows().data(), cells);

    // The same display raster as one constructed at that size and set pixel by pixel.
    ImageState other;
    IMAGE set(300, 200, other);
    for (std::int32_t l = 0; l < 200; ++l)
        for (std::int32_t c = 0; c < 300; ++c)
            set.SetPixel(c, l, static_cast<std::uint8_t>(7 * c + 11 * l));
    for (std::int32_t l = 0; l < 200; l += 13)
        for (std::int32_t c = 0; c < 300; c += 17)
            ASSERT_EQ(image.GetPixelColour(c, l), set.GetPixelColour(c, l)) << c << "," << l;

    GreyRaster back = image.TakeRows();
    EXPECT_EQ(back.data(), cells);
    EXPECT_EQ(back.columns(), 300);
    EXPECT_EQ(back.lines(), 200);
    EXPECT_EQ(back.at(299, 199), static_cast<std::uint8_t>(7 * 299 + 11 * 199));
    // What is left is a 0 x 0 display raster, which ignores every pixel.
    EXPECT_EQ(image.lines(), 0);
    EXPECT_EQ(image.columns(), 0);
    EXPECT_TRUE(image.rows().empty());
    image.SetPixel(0, 0, 9);
    image.FillGrey(9);
    EXPECT_EQ(back.at(0, 0), 0);
}

TEST(LargePages, AdviceKeepsEveryByteOfTheBlockAndAroundIt) {
    // Not aligned to anything, and larger than the least block the advice is given for.
    std::vector<std::uint8_t> bytes((std::size_t{9} << 20) + 12345);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
    const std::vector<std::uint8_t> before = bytes;
    AdviseLargePages(bytes.data() + 3, bytes.size() - 7);
    AdviseLargePages(bytes.data(), bytes.size());
    AdviseLargePages(bytes.data() + 5, 100);  // too small: left alone
    AdviseLargePages(nullptr, bytes.size());
    EXPECT_TRUE(bytes == before);
}

// The kilobytes of large pages that back [begin, begin + bytes), from /proc/self/smaps; -1 when
// the file cannot be read.
long LargePageKilobytes(const void* begin, std::size_t bytes) {
    std::ifstream smaps("/proc/self/smaps");
    if (!smaps) return -1;
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t last = first + bytes;
    long total = 0;
    bool inside = false;
    std::string line;
    while (std::getline(smaps, line)) {
        const std::size_t dash = line.find('-');
        const std::size_t space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space &&
            line.find_first_not_of("0123456789abcdef") == dash) {
            const std::uintptr_t start = std::stoull(line.substr(0, dash), nullptr, 16);
            const std::uintptr_t end =
                std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
            inside = start < last && end > first;
            continue;
        }
        if (inside && line.rfind("AnonHugePages:", 0) == 0) {
            std::istringstream fields(line.substr(14));
            long kilobytes = 0;
            fields >> kilobytes;
            total += kilobytes;
        }
    }
    return total;
}

TEST(LargePages, ImageSizedRasterComesInLargePagesWhereTheSystemHasThem) {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string setting;
    std::getline(mode, setting);
    if (setting.empty() || setting.find("[never]") != std::string::npos) {
        GTEST_SKIP() << "this system gives no large pages";
    }
    if (test::kSanitizerHoldsTheMemory)
        GTEST_SKIP() << "the sanitizer's allocator places blocks itself";

    std::optional<GreyRaster> raster = AllocGreyRaster(8192, 4096);  // 32 MiB
    ASSERT_TRUE(raster.has_value());
    std::memset(raster->data(), 1, raster->cellCount());
    const long kilobytes = LargePageKilobytes(raster->data(), raster->cellCount());
    if (kilobytes < 0) GTEST_SKIP() << "/proc/self/smaps cannot be read";
    // Without the advice a system that gives large pages only on request ("madvise") gives none;
    // with it, all but the block's unaligned ends.
    EXPECT_GE(kilobytes, 16 * 1024)
        << "large pages behind a 32 MiB raster: " << kilobytes << " KiB (" << setting << ")";
}

}  // namespace
}  // namespace vesk
