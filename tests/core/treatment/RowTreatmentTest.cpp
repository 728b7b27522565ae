// The treatment of rows someone else holds: every layout a view may have (rows apart, steps,
// mirrored) gives the pixels and the report of TreatInto on a copy, for 8-bit and 16-bit images,
// the report alone gives the same report, and a stop request ends the run before it is done.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ReferenceCases.h"
#include "core/treatment/RowTreatment.h"
#include "core/treatment/Treatment.h"

namespace vesk {
namespace {

using test::AllParameters;
using test::Content;
using test::Describe;
using test::ExpectSameReports;
using test::RandomImage;

// A larger block holding the image at a column and line step, mirrored or not, and the view of it.
struct Layout {
    const char* name;
    // A row spans (columns - 1) times the size of the step, plus one cell: 9 columns at step -3
    // span 25 cells.
    std::ptrdiff_t columnStep;  // in cells; negative mirrors the lines
    std::ptrdiff_t lineGap;     // cells between the end of one row's span and the next row
    bool upsideDown;
};

// The last entry combines a negative step, unused cells between pixels, a row gap and reversed
// rows, so sign and offset errors that cancel out in a simpler layout can still show.
constexpr Layout kLayouts[] = {
    {"contiguous", 1, 0, false}, {"rows apart", 1, 7, false}, {"every other column", 2, 3, false},
    {"mirrored", -1, 0, false},  {"upside down", 1, 0, true}, {"both and apart", -3, 5, true},
};

// The view points into the block, so the two must stay together. Moving the pair keeps the
// vector's buffer and the view valid; a copy's view would still point into the original's block.
template <typename Cell>
struct HeldImage {
    std::vector<Cell> block;
    RowView<Cell> view;
};

// Lays the image out in a new block and returns it with a view whose origin is pixel (0, 0),
// wherever that falls in the block. For 37 x 23 pixels in the layout "both and apart", the span is
// 36 x 3 + 1 = 109 cells and the row step 114, so the block has 2622 cells.
template <typename Cell>
HeldImage<Cell> Hold(const Raster<Cell>& image, const Layout& layout) {
    const std::ptrdiff_t columnStep = layout.columnStep;
    const std::ptrdiff_t span =
        (image.columns() - 1) * (columnStep < 0 ? -columnStep : columnStep) + 1;
    const std::ptrdiff_t rowStep = span + layout.lineGap;
    HeldImage<Cell> held;
    // Cells that belong to no pixel hold a non-zero filler, so a reader that strays into a gap or
    // ignores the step picks up foreign values that can show in the comparison.
    held.block.assign(static_cast<std::size_t>(rowStep * image.lines()), Cell{0xA5});
    Cell* origin = held.block.data();
    // With a negative step, column 0 is the last cell of the span, and later columns run back to
    // its first cell.
    if (columnStep < 0) origin += span - 1;
    // Only whole rows are skipped here, so this adds up with the mirror offset: in the 37 x 23
    // example the origin is 108 + 114 x 22 = 2616, and the last pixel of the last line lands on
    // cell 0.
    if (layout.upsideDown) origin += rowStep * (image.lines() - 1);
    const std::ptrdiff_t lineStep = layout.upsideDown ? -rowStep : rowStep;
    for (std::int32_t line = 0; line < image.lines(); ++line) {
        for (std::int32_t column = 0; column < image.columns(); ++column) {
            // Writing goes through the same origin and steps that the view is given below, so the
            // view addresses exactly the cells filled here.
            origin[line * lineStep + column * columnStep] = image.at(column, line);
        }
    }
    held.view = {origin, image.columns(), image.lines(), lineStep, columnStep};
    return held;
}

struct ShapeCase {
    std::int32_t columns;
    std::int32_t lines;
};

// The first four shapes have no pixel away from the border; the last two have inner pixels and
// more lines than one band of the runs below.
constexpr ShapeCase kShapes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {37, 23}, {64, 131}};

// The raster treatment gets the same settings, thread count and band size as the view, so a
// difference points to how the rows are read. Each combination is checked twice, once with pixels
// written and once for the report alone.
TEST(RowTreatment, EveryLayoutGivesThePixelsAndTheReportOfTheRaster) {
    std::mt19937 random(17);
    for (const ShapeCase shape : kShapes) {
        const GreyRaster image = RandomImage(shape.columns, shape.lines, Content::Noise, random);
        for (const Layout& layout : kLayouts) {
            const HeldImage<std::uint8_t> held = Hold(image, layout);
            for (const Vicinity vicinity : {Vicinity::Four, Vicinity::Eight}) {
                for (const StretchParameters& stretch : AllParameters()) {
                    const TreatmentSettings settings{vicinity, stretch};
                    // One thread and several, with bands of two lines, so that band edges fall
                    // inside every shape of more than two lines.
                    for (const unsigned threads : {1U, 3U}) {
                        const std::string where = std::to_string(shape.columns) + "x" +
                                                  std::to_string(shape.lines) + " " + layout.name +
                                                  " " + Describe(stretch) + " threads " +
                                                  std::to_string(threads);
                        TreatedImage expected = TreatImage(image, settings, {threads, 2});
                        ASSERT_TRUE(expected.image) << where;
                        std::vector<std::uint8_t> result(image.cellCount(), 0);
                        // The null pointer means that this run has no stop flag at all; a flag
                        // that is present but not set is tried in the last test.
                        RowTreatmentRun run{settings, {threads, 2}, nullptr};
                        const RowTreatmentOutcome treated =
                            TreatRows(held.view, result.data(), run);
                        ASSERT_TRUE(treated) << where;
                        EXPECT_FALSE(treated.stopped) << where;
                        // The result is packed, one byte per pixel with no gaps, whatever the
                        // layout of the input, so it can be compared with the raster in one block.
                        EXPECT_EQ(0,
                                  std::memcmp(result.data(), expected.image->data(), result.size()))
                            << where;
                        ExpectSameReports(treated.outcome.report, expected.outcome.report, where);
                        const RowTreatmentOutcome reported = ReportRows(held.view, run);
                        ASSERT_TRUE(reported) << where;
                        ExpectSameReports(reported.outcome.report, expected.outcome.report,
                                          where + " (report alone)");
                    }
                }
            }
        }
    }
}

// A faint pattern on a high background with noise, and the whole range: the two kinds of 16-bit
// image whose sums the 8-bit road could not tell apart.
DeepRaster DeepImage(std::int32_t columns, std::int32_t lines, bool fullRange,
                     std::mt19937& random) {
    auto image = DeepRaster::allocate(columns, lines);
    EXPECT_TRUE(image);
    std::uniform_int_distribution<int> sample(0, 65535);
    // Four-neighbour sums of this noise lie between 150000 and 150200 and eight-neighbour sums
    // between 270000 and 270360: a narrow range far above any 8-bit sum.
    std::uniform_int_distribution<int> noise(30000, 30040);
    for (std::uint16_t& cell : image->cells()) {
        cell = static_cast<std::uint16_t>(fullRange ? sample(random) : noise(random));
    }
    // The raster is inside the object returned by the allocation, so it is not moved out
    // implicitly; the explicit move hands over its cells.
    return std::move(*image);
}

// Runs the layout comparison on 16-bit cells, where steps and gaps still count cells, not bytes.
// The treated result remains 8-bit, hence the byte vector.
TEST(RowTreatment, EveryLayoutOfADeepImageGivesThePixelsAndTheReportOfTheRaster) {
    // Each 16-bit run touches megabytes of counters: the raster's result is made once for all
    // layouts, on two threads, and one case of each mode stands for the stretch's rules (the
    // 16-bit tests hold those), since what is tried here is the reading of the layouts.
    const StretchParameters stretches[] = {{SaturationMode::None, 0, 0, 0},
                                           {SaturationMode::Symmetric, 5, 0, 0},
                                           {SaturationMode::Asymmetric, 0, 2.5, 40}};
    std::mt19937 random(29);
    for (const ShapeCase shape : {ShapeCase{1, 1}, ShapeCase{9, 1}, ShapeCase{37, 23}}) {
        for (const bool fullRange : {false, true}) {
            const DeepRaster image = DeepImage(shape.columns, shape.lines, fullRange, random);
            for (const Vicinity vicinity : {Vicinity::Four, Vicinity::Eight}) {
                for (const StretchParameters& stretch : stretches) {
                    const TreatmentSettings settings{vicinity, stretch};
                    const RowTreatmentRun run{settings, {2, 2}, nullptr};
                    // Made before the layout loop because it depends only on the image and the
                    // settings; each layout below is compared with this one result.
                    TreatedImage expected = TreatImage(image, settings, run.threads);
                    ASSERT_TRUE(expected.image);
                    for (const Layout& layout : kLayouts) {
                        const std::string where = std::to_string(shape.columns) + "x" +
                                                  std::to_string(shape.lines) +
                                                  (fullRange ? " full range " : " faint ") +
                                                  layout.name + " " + Describe(stretch);
                        const HeldImage<std::uint16_t> held = Hold(image, layout);
                        std::vector<std::uint8_t> result(image.cellCount(), 0);
                        const RowTreatmentOutcome treated =
                            TreatRows(held.view, result.data(), run);
                        ASSERT_TRUE(treated) << where;
                        EXPECT_EQ(0,
                                  std::memcmp(result.data(), expected.image->data(), result.size()))
                            << where;
                        ExpectSameReports(treated.outcome.report, expected.outcome.report, where);
                        const RowTreatmentOutcome reported = ReportRows(held.view, run);
                        ASSERT_TRUE(reported) << where;
                        ExpectSameReports(reported.outcome.report, expected.outcome.report,
                                          where + " (report alone)");
                    }
                }
            }
        }
    }
}

// The flag is already set when the run starts, so the outcome does not depend on timing. With 400
// lines in bands of one line, there is plenty of work that must not happen.
TEST(RowTreatment, AStopRequestEndsTheRunBeforeItsFirstBand) {
    std::mt19937 random(3);
    const GreyRaster image = RandomImage(50, 400, Content::Noise, random);
    // A plain view straight onto the raster: the line step equals the column count and the column
    // step is 1.
    const GreyRowView view{image.data(), image.columns(), image.lines(), image.columns(), 1};
    // The marker value makes any write visible; the checks below require every byte to keep it.
    std::vector<std::uint8_t> result(image.cellCount(), 0x5A);
    // The flag is const and its address is still accepted, so a run can only read it through that
    // pointer.
    const std::atomic<bool> stop{true};
    const RowTreatmentRun run{{Vicinity::Eight, {}}, {4, 1}, &stop};
    const RowTreatmentOutcome treated = TreatRows(view, result.data(), run);
    EXPECT_FALSE(treated);
    EXPECT_TRUE(treated.stopped);
    // A stopped run carries an ordinary failure code as well, so a caller has to look at the
    // stopped flag to tell a request to stop from lines that could not be read.
    EXPECT_EQ(treated.outcome.failure, TreatmentFailure::LinesUnavailable);
    EXPECT_TRUE(
        std::all_of(result.begin(), result.end(), [](std::uint8_t v) { return v == 0x5A; }));
    EXPECT_TRUE(ReportRows(view, run).stopped);
    std::mt19937 deepRandom(3);
    const DeepRaster deep = DeepImage(50, 400, true, deepRandom);
    const DeepRowView deepView{deep.data(), deep.columns(), deep.lines(), deep.columns(), 1};
    // The same buffer serves again: the deep image has the same 50 x 400 pixels, and the check
    // above has shown that the marker is still in place.
    const RowTreatmentOutcome deepTreated = TreatRows(deepView, result.data(), run);
    EXPECT_TRUE(deepTreated.stopped);
    EXPECT_TRUE(
        std::all_of(result.begin(), result.end(), [](std::uint8_t v) { return v == 0x5A; }));
    EXPECT_TRUE(ReportRows(deepView, run).stopped);
}

// The counterpart of the stop test: a flag that is supplied but stays false must let the run
// finish. Only the outcome is checked here, since the layout tests compare the pixels.
TEST(RowTreatment, ARunNotAskedToStopIsNotStopped) {
    std::mt19937 random(4);
    const GreyRaster image = RandomImage(20, 30, Content::Smooth, random);
    const GreyRowView view{image.data(), image.columns(), image.lines(), image.columns(), 1};
    std::vector<std::uint8_t> result(image.cellCount());
    const std::atomic<bool> stop{false};
    const RowTreatmentOutcome treated =
        TreatRows(view, result.data(), {{Vicinity::Four, {}}, {2, 1}, &stop});
    EXPECT_TRUE(treated);
    EXPECT_FALSE(treated.stopped);
}

}  // namespace
}  // namespace vesk
