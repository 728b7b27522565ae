// Files of a few dozen bytes whose headers claim images of gigabytes: each is refused at once, in
// little memory, with a reason that says the file cannot hold what it claims, whatever the memory
// of the machine. Each read runs in a child under a small address-space limit, so that a reader
// that allocates for the claim fails there (refused for memory, or killed) instead of passing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "TestFiles.h"
#include "core/formats/PngFile.h"
#include "core/formats/TiffFile.h"
#include "support/ChildProcess.h"
#include "support/Limits.h"
#include "support/Sanitizers.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

struct HostileFile {
    const char* name;  // of the test
    const char* file;  // in tests/fixtures/hostile
    GreyImageResult (*read)(const fs::path&, const GreyReadLimits&);
    const char* reason;  // what the refusal says after the file's name
};

void PrintTo(const HostileFile& c, std::ostream* out) { *out << c.file; }

// The PNG reader of a caller that takes 16-bit images.
GreyImageResult ReadPngDeep(const fs::path& path, const GreyReadLimits& limits) {
    GreyReadLimits deep = limits;
    deep.acceptsDeep = true;
    return ReadPngFile(path, deep);
}

// The TIFF reader of a caller that takes 16-bit images.
GreyImageResult ReadTiffDeep(const fs::path& path, const GreyReadLimits& limits) {
    GreyReadLimits deep = limits;
    deep.acceptsDeep = true;
    return ReadTiffFile(path, deep);
}

class HostileSize : public ::testing::TestWithParam<HostileFile> {};

TEST_P(HostileSize, IsRefusedAtOnceInLittleMemory) {
    if (test::kUnderAddressSanitizer) GTEST_SKIP() << "no address-space limit under ASan";
    const HostileFile& c = GetParam();
    const fs::path path = fs::path(VESK_FIXTURES_DIR) / "hostile" / c.file;
    ASSERT_LT(fs::file_size(path), 200U);
    const std::string answer = test::RunInChild([&]() -> std::string {
        ::alarm(10);  // a reader that went on for ever ends the child, and the test fails
        // The memory check is left to find the machine's memory: only the address space binds.
        test::AddressSpaceLimit limit(std::uint64_t{64} << 20);
        if (!limit.ok()) return "limit refused";
        const auto start = std::chrono::steady_clock::now();
        const GreyImageResult result = c.read(path, {});
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        limit.Restore();
        if (result) return "read";
        return std::to_string(took) + "|" + result.reason;
    });
    ASSERT_EQ(answer.rfind("child failed", 0), std::string::npos) << answer;
    ASSERT_NE(answer, "read");
    if (answer == "limit refused") GTEST_SKIP() << answer;
    const std::size_t bar = answer.find('|');
    ASSERT_NE(bar, std::string::npos) << answer;
    EXPECT_LT(std::stol(answer.substr(0, bar)), 100) << "milliseconds";
    EXPECT_EQ(answer.substr(bar + 1), "cannot read " + path.string() + ": " + c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Claims, HostileSize,
    ::testing::Values(
        HostileFile{"TiffOfTwoGigabyteColumns", "tiff-claims-2147483647-columns.tif", ReadTiffFile,
                    "the TIFF data is damaged (its strips hold 2.1 GB of pixels, more than a file "
                    "of 126 bytes holds uncompressed)"},
        HostileFile{"TiffDeflateOfTwoGigabyteColumns", "tiff-deflate-claims-2147483647-columns.tif",
                    ReadTiffFile,
                    "the TIFF data is damaged (its strips hold 2.1 GB of pixels, more than a file "
                    "of 139 bytes can hold compressed with AdobeDeflate)"},
        HostileFile{"TiffLzwOfTwoGigabyteLines", "tiff-lzw-claims-2147483647-lines.tif",
                    ReadTiffFile,
                    "the TIFF data is damaged (its strips hold 2.1 GB of pixels, more than a file "
                    "of 126 bytes can hold compressed with LZW)"},
        HostileFile{"Tiff16BitOfTwoGigabyteColumns", "tiff-16bit-claims-2147483647-columns.tif",
                    ReadTiffDeep,
                    "the TIFF data is damaged (its strips hold 4.3 GB of pixels, more than a file "
                    "of 126 bytes holds uncompressed)"},
        HostileFile{"Tiff12BitDeflateOfTwoGigabyteLines",
                    "tiff-12bit-deflate-claims-2147483647-lines.tif", ReadTiffDeep,
                    "the TIFF data is damaged (its strips hold 4.3 GB of pixels, more than a file "
                    "of 139 bytes can hold compressed with AdobeDeflate)"},
        HostileFile{"TiffOfOnePixelInHugeTiles", "tiff-1x1-in-tiles-of-65536.tif", ReadTiffFile,
                    "the TIFF data is damaged (its tiles hold 4.3 GB of pixels, more than a file "
                    "of 135 bytes holds uncompressed)"},
        HostileFile{"PngColourOfSevenHundredMillionColumns", "png-rgb-claims-700000000-columns.png",
                    ReadPngFile,
                    "the PNG data is damaged (its rows need 2.1 GB, more than its 17 bytes of "
                    "compressed image data can hold)"},
        HostileFile{"PngGreyInterlacedOfTwoGigabyteColumns",
                    "png-grey-interlaced-claims-2147483647-columns.png", ReadPngFile,
                    "the PNG data is damaged (its rows need 2.1 GB, more than its 17 bytes of "
                    "compressed image data can hold)"},
        HostileFile{"Png16BitColourInterlacedOfAHundredMillionColumns",
                    "png-rgba16-interlaced-claims-100000000-columns.png", ReadPngDeep,
                    "the PNG data is damaged (its rows need 800 MB, more than its 17 bytes of "
                    "compressed image data can hold)"}),
    [](const ::testing::TestParamInfo<HostileFile>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

}  // namespace
}  // namespace vesk
