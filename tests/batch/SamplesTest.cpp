// The sample images: the generator writes exactly the files kept in samples/, and the treatment
// accepts them and changes them visibly.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BatchSupport.h"

namespace vesk::batchtest {
namespace {

namespace fs = std::filesystem;

// Compared as a whole with the listing of the generator's folder, so both the set of names and
// their order count. A new sample has to be added here.
const std::vector<std::string> kSampleFiles{"gradient-rings.raw", "gradient-rings.txt",
                                            "shapes.bmp"};

// The generator writes into a temporary folder, so the kept samples are not overwritten by the
// test that checks them.
TEST(Samples, GeneratorWritesTheKeptFiles) {
    TempFolder folder;
    const ChildResult run = RunProgram(VESK_MAKE_SAMPLES_PATH, {folder.path().string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(folder.names(), kSampleFiles);
    for (const std::string& name : kSampleFiles) {
        const fs::path kept = fs::path(VESK_SAMPLES_DIR) / name;
        ASSERT_TRUE(fs::exists(kept)) << kept;
        // Byte for byte: a change of the generator must come with the regenerated files.
        EXPECT_TRUE(ReadWhole(folder / name) == ReadWhole(kept))
            << name << " differs from " << kept;
    }
}

// A kept sample with the size it must have, lines before columns.
struct SampleCase {
    const char* name;
    const char* file;
    std::int32_t lines;
    std::int32_t columns;
};

void PrintTo(const SampleCase& c, std::ostream* out) { *out << c.name; }

// Runs each test on each sample, and reads all of them by one path whatever their format.
class Sample : public ::testing::TestWithParam<SampleCase> {
protected:
    std::string Input() const { return (fs::path(VESK_SAMPLES_DIR) / GetParam().file).string(); }
    // The program converts the sample to a bitmap first, so one reader serves raw and bitmap
    // samples. The size is checked on the way. The pixels are returned by value and outlast the
    // temporary folder.
    Pixels ReadPixels() const {
        TempFolder folder;
        const ChildResult run = RunBatch({"convert", Input(), folder / "copy.bmp"});
        EXPECT_EQ(run.status, 0) << run.err;
        const ReadBack image = ReadBitmap(folder / "copy.bmp");
        EXPECT_EQ(image.lines, GetParam().lines);
        EXPECT_EQ(image.columns, GetParam().columns);
        return image.pixels;
    }
};

TEST_P(Sample, HasManyTonesDarkAndBrightRegions) {
    const ChildResult tones = RunBatch({"tones", Input()});
    ASSERT_EQ(tones.status, 0) << tones.err;
    // For one file the output is the bare count and a line feed; stoi stops at the line feed.
    EXPECT_GE(std::stoi(tones.out), 150) << tones.out;
    const Pixels pixels = ReadPixels();
    // The part of the pixels that meets the condition, from 0 to 1. Both counts are made double
    // first, since whole-number division would give 0 for nearly every share. Above 0.05 means
    // more than 4096 of the 81920 pixels of the first sample, and more than 3000 of the 60000 of
    // the second.
    const auto share = [&](auto predicate) {
        return static_cast<double>(std::count_if(pixels.begin(), pixels.end(), predicate)) /
               static_cast<double>(pixels.size());
    };
    EXPECT_GT(share([](std::uint8_t v) { return v < 64; }), 0.05);
    EXPECT_GT(share([](std::uint8_t v) { return v > 190; }), 0.05);
}

TEST_P(Sample, TreatmentChangesItVisibly) {
    const Pixels before = ReadPixels();
    // The vicinity treatment alone, the saturation alone, and both together.
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--vicinity", "8"},
          std::vector<std::string>{"--saturation", "symmetric", "--percent", "5"},
          std::vector<std::string>{"--vicinity", "8", "--saturation", "asymmetric", "--left", "20",
                                   "--right", "2"}}) {
        TempFolder folder;
        std::vector<std::string> arguments{"treat"};
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        arguments.push_back(Input());
        arguments.push_back(folder / "out.bmp");
        const ChildResult run = RunBatch(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const Pixels after = ReadBitmap(folder / "out.bmp").pixels;
        // Asserted because the loop below reads both images with one index.
        ASSERT_EQ(after.size(), before.size());
        std::size_t changed = 0;
        for (std::size_t i = 0; i < after.size(); ++i) {
            // A pixel counts when it moved by 9 or more in either direction. The sums are made in
            // int, so 250 + 8 is 258 and does not wrap round as a byte would.
            if (after[i] > before[i] + 8 || before[i] > after[i] + 8) ++changed;
        }
        // More than a quarter of the pixels must have moved, which is over 20480 in the first
        // sample. The last word of the options, 8, 5 or 2, tells in a failure which mode it was.
        EXPECT_GT(static_cast<double>(changed) / static_cast<double>(after.size()), 0.25)
            << mode.back();
    }
}

// The sizes are written down here and not read from the files, so a sample that changes its size
// fails.
INSTANTIATE_TEST_SUITE_P(Files, Sample,
                         ::testing::Values(SampleCase{"GradientRings", "gradient-rings.raw", 256,
                                                      320},
                                           SampleCase{"Shapes", "shapes.bmp", 200, 300}),
                         [](const ::testing::TestParamInfo<SampleCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

}  // namespace
}  // namespace vesk::batchtest
