// The one description of the treatment's parameters: what it accepts, what it refuses and how it
// says so in each face's spelling.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/treatment/TreatmentParameters.h"

namespace vesk {
namespace {

constexpr ParameterSpelling kCommandLine{"--", " ", ""};
constexpr ParameterSpelling kPython{"", "=", "\""};

struct RefusalCase {
    const char* name;
    GivenTreatment given;
    const char* commandLine;
    const char* python;
};

GivenTreatment With(std::int64_t vicinity, SaturationMode mode, bool modeGiven,
                    std::optional<double> percent, std::optional<double> left,
                    std::optional<double> right) {
    return {vicinity, mode, modeGiven, percent, left, right};
}

const RefusalCase kRefusals[] = {
    {"vicinity 6", With(6, SaturationMode::None, false, {}, {}, {}),
     "--vicinity must be 4 or 8, not 6", "vicinity must be 4 or 8, not 6"},
    {"vicinity 0", With(0, SaturationMode::None, false, {}, {}, {}),
     "--vicinity must be 4 or 8, not 0", "vicinity must be 4 or 8, not 0"},
    {"left with symmetric", With(8, SaturationMode::Symmetric, true, {}, 1.0, {}),
     "--left needs --saturation asymmetric, not --saturation symmetric",
     "left needs saturation=\"asymmetric\", not saturation=\"symmetric\""},
    {"percent without a mode", With(8, SaturationMode::None, false, 2.0, {}, {}),
     "--percent needs --saturation symmetric; without --saturation there is none",
     "percent needs saturation=\"symmetric\"; without saturation there is none"},
    {"right with none given", With(4, SaturationMode::None, true, {}, {}, 3.0),
     "--right needs --saturation asymmetric, not --saturation none",
     "right needs saturation=\"asymmetric\", not saturation=\"none\""},
    {"NaN percent", With(8, SaturationMode::Symmetric, true, std::nan(""), {}, {}),
     "--percent must be a finite number", "percent must be a finite number"},
    {"infinite right",
     With(8, SaturationMode::Asymmetric, true, {}, 1.0, std::numeric_limits<double>::infinity()),
     "--right must be a finite number", "right must be a finite number"},
};

TEST(TreatmentParameters, RefusalsSayWhyInEachFacesSpelling) {
    for (const RefusalCase& refusal : kRefusals) {
        const CheckedTreatment onCommandLine = CheckTreatment(refusal.given, kCommandLine);
        EXPECT_FALSE(onCommandLine) << refusal.name;
        EXPECT_EQ(onCommandLine.problem, refusal.commandLine) << refusal.name;
        EXPECT_EQ(CheckTreatment(refusal.given, kPython).problem, refusal.python) << refusal.name;
    }
}

TEST(TreatmentParameters, EachModeTakesItsOwnPercentages) {
    const CheckedTreatment symmetric =
        CheckTreatment(With(8, SaturationMode::Symmetric, true, 2.5, {}, {}), kPython);
    ASSERT_TRUE(symmetric) << symmetric.problem;
    EXPECT_EQ(symmetric.settings->vicinity, Vicinity::Eight);
    EXPECT_EQ(symmetric.settings->stretch.saturationMode, SaturationMode::Symmetric);
    EXPECT_EQ(symmetric.settings->stretch.globPerc, 2.5);

    const CheckedTreatment asymmetric =
        CheckTreatment(With(4, SaturationMode::Asymmetric, true, {}, -1.0, 300.0), kPython);
    ASSERT_TRUE(asymmetric) << asymmetric.problem;
    EXPECT_EQ(asymmetric.settings->vicinity, Vicinity::Four);
    EXPECT_EQ(asymmetric.settings->stretch.leftPerc, -1.0);
    EXPECT_EQ(asymmetric.settings->stretch.rightPerc, 300.0);

    const CheckedTreatment linear =
        CheckTreatment(With(4, SaturationMode::None, false, {}, {}, {}), kPython);
    ASSERT_TRUE(linear);
    EXPECT_EQ(linear.settings->stretch.saturationMode, SaturationMode::None);
}

TEST(TreatmentParameters, ModesGoByTheirNamesBothWays) {
    for (const SaturationModeName& named : kSaturationModeNames) {
        EXPECT_EQ(NameOfSaturationMode(named.mode), named.name);
        EXPECT_EQ(SaturationModeNamed(named.name), named.mode);
    }
    EXPECT_FALSE(SaturationModeNamed("Symmetric"));
    EXPECT_FALSE(SaturationModeNamed(""));
}

TEST(TreatmentParameters, TheReportNamesItsValuesAsVeskBatchPrintsThem) {
    StretchReport report;
    report.smallest = -3;
    report.largest = 2295;
    report.lowThreshold = 7;
    report.highThreshold = 8;
    report.lowCut = 10;
    report.highCut = 2000;
    report.black = 5;
    report.white = 6;
    // The size comes last in every mode; 46341 x 46341 has more pixels than 32 bits hold.
    const ReportedSize size{46341, 46341};
    const std::vector<ReportEntry> linear = ReportEntries(report, SaturationMode::None, size);
    ASSERT_EQ(linear.size(), 5U);
    EXPECT_EQ(linear[0].key, "smallest");
    EXPECT_EQ(linear[0].value, -3);
    EXPECT_EQ(linear[1].key, "largest");
    EXPECT_EQ(linear[4].key, "pixels");
    EXPECT_EQ(linear[4].value, std::int64_t{46341} * 46341);
    const std::vector<ReportEntry> saturated =
        ReportEntries(report, SaturationMode::Asymmetric, size);
    std::string keys;
    for (const ReportEntry& entry : saturated) keys.append(entry.key).append(" ");
    EXPECT_EQ(keys,
              "smallest largest low_threshold high_threshold low_cut high_cut black white lines "
              "columns pixels ");
    EXPECT_EQ(saturated[7].value, 6);
}

}  // namespace
}  // namespace vesk
