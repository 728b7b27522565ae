// vesk-batch's treatment options are read through the treatment's one description: every mode
// and every percentage it holds is an option, accepted with the mode that uses it and refused
// with every other, so a new mode or percentage needs only its line there (and its words in the
// usage, which a test below holds to the description).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "batch/BatchOptions.h"
#include "core/treatment/TreatmentParameters.h"

namespace vesk::batch {
namespace {

ParsedCommandLine Parse(const std::vector<std::string>& words) {
    const std::vector<std::string_view> views(words.begin(), words.end());
    return ParseCommandLine(views);
}

// Every word after the command, for both commands that take the treatment options.
std::vector<ParsedCommandLine> ParseForTreatAndReport(const std::vector<std::string>& options) {
    std::vector<std::string> treat{"treat"};
    treat.insert(treat.end(), options.begin(), options.end());
    treat.insert(treat.end(), {"in.bmp", "out.bmp"});
    std::vector<std::string> report{"report"};
    report.insert(report.end(), options.begin(), options.end());
    report.emplace_back("in.bmp");
    return {Parse(treat), Parse(report)};
}

std::string Option(std::string_view name) { return "--" + std::string(name); }

TEST(TreatmentOptions, EveryPercentageIsTakenWithItsModeAndRefusedWithEveryOther) {
    for (const PercentageUse& use : kPercentageUses) {
        for (const SaturationModeName& mode : kSaturationModeNames) {
            const std::string what = Option(use.name) + " with " + std::string(mode.name);
            for (const ParsedCommandLine& parsed : ParseForTreatAndReport(
                     {"--saturation", std::string(mode.name), Option(use.name), "2.5"})) {
                if (use.mode != mode.mode) {
                    EXPECT_FALSE(parsed) << what;
                    EXPECT_EQ(parsed.problem, Option(use.name) + " needs --saturation " +
                                                  std::string(NameOfSaturationMode(use.mode)) +
                                                  ", not --saturation " + std::string(mode.name))
                        << what;
                    continue;
                }
                ASSERT_TRUE(parsed) << what << ": " << parsed.problem;
                const StretchParameters& stretch = parsed.options->stretch;
                EXPECT_EQ(stretch.saturationMode, mode.mode) << what;
                // The value is in the percentage's own place, and in no other.
                for (const PercentageUse& other : kPercentageUses) {
                    EXPECT_EQ(stretch.*other.setting, other.name == use.name ? 2.5 : 0.0)
                        << what << ", " << other.name;
                }
            }
        }
    }
}

TEST(TreatmentOptions, APercentageWithoutAModeIsRefusedUnlessTheLinearModeUsesIt) {
    for (const PercentageUse& use : kPercentageUses) {
        for (const ParsedCommandLine& parsed :
             ParseForTreatAndReport({Option(use.name) + "=1", "--vicinity", "8"})) {
            if (use.mode == SaturationMode::None) {
                EXPECT_TRUE(parsed) << use.name << ": " << parsed.problem;
                continue;
            }
            EXPECT_EQ(parsed.problem, Option(use.name) + " needs --saturation " +
                                          std::string(NameOfSaturationMode(use.mode)) +
                                          "; without --saturation there is none");
        }
    }
}

TEST(TreatmentOptions, EveryVicinityAndModeOfTheDescriptionIsAnOptionsValue) {
    for (const VicinityCount& count : kVicinities) {
        for (const ParsedCommandLine& parsed :
             ParseForTreatAndReport({"--vicinity", std::to_string(count.neighbours)})) {
            ASSERT_TRUE(parsed) << count.neighbours << ": " << parsed.problem;
            EXPECT_EQ(parsed.options->vicinity, count.vicinity);
        }
    }
    for (const SaturationModeName& mode : kSaturationModeNames) {
        for (const ParsedCommandLine& parsed :
             ParseForTreatAndReport({"--saturation=" + std::string(mode.name)})) {
            ASSERT_TRUE(parsed) << mode.name << ": " << parsed.problem;
            EXPECT_EQ(parsed.options->stretch.saturationMode, mode.mode);
        }
    }
}

// The usage is written out, not made from the tables; it must still offer what they hold.
TEST(TreatmentOptions, TheUsageOffersEveryVicinityModeAndPercentageOfTheDescription) {
    const std::string_view usage = UsageText();
    std::string vicinities = "[--vicinity ";
    for (const VicinityCount& count : kVicinities) {
        if (count.vicinity != kVicinities.front().vicinity) vicinities.append("|");
        vicinities.append(std::to_string(count.neighbours));
    }
    EXPECT_NE(usage.find(vicinities + "]"), std::string_view::npos) << vicinities;
    std::string modes = "[--saturation ";
    for (const SaturationModeName& mode : kSaturationModeNames) {
        if (mode.mode != kSaturationModeNames.front().mode) modes.append("|");
        modes.append(mode.name);
    }
    EXPECT_NE(usage.find(modes + "]"), std::string_view::npos) << modes;
    std::string percentages = "  ";
    for (const PercentageUse& use : kPercentageUses) {
        std::string offered = "[--";
        offered.append(use.name).append(" P]");
        EXPECT_NE(usage.find(offered), std::string_view::npos) << offered;
        if (use.name != kPercentageUses.front().name) percentages.append(", ");
        percentages.append(Option(use.name));
    }
    EXPECT_NE(HelpText().find(percentages + " P\n"), std::string::npos) << percentages;
}

// A percentage too large for a double reads as infinite, as in the dialog's fields, and
// saturates every pixel as any percentage above 100 does: the command line takes it.
TEST(TreatmentOptions, APercentageBeyondTheDoublesIsTakenAsInfinite) {
    const ParsedCommandLine parsed = Parse({"treat", "--saturation", "asymmetric", "--left",
                                            "1e400", "--right", "-1e400", "in.bmp", "out.bmp"});
    ASSERT_TRUE(parsed) << parsed.problem;
    EXPECT_EQ(parsed.options->stretch.leftPerc, std::numeric_limits<double>::infinity());
    EXPECT_EQ(parsed.options->stretch.rightPerc, -std::numeric_limits<double>::infinity());
}

// The options' values are read where they stand, so the first wrong one is the one named, and
// the mode is checked against the percentages only once every value is known to be right.
TEST(TreatmentOptions, AWrongValueIsNamedBeforeAPercentageWithoutItsMode) {
    EXPECT_EQ(Parse({"treat", "--left", "2", "--vicinity", "08", "in.bmp", "out.bmp"}).problem,
              "--vicinity must be 4 or 8, not \"08\"");
    EXPECT_EQ(Parse({"treat", "--left", "2", "--saturation", "", "in.bmp", "out.bmp"}).problem,
              "--saturation must be none, symmetric or asymmetric, not \"\"");
    EXPECT_EQ(Parse({"treat", "--left", "2", "--percent", "2%", "in.bmp", "out.bmp"}).problem,
              "--percent must be a number such as 5, 2.5 or 1e1, not \"2%\"");
    EXPECT_EQ(Parse({"treat", "--left", "2", "--bright", "2", "in.bmp", "out.bmp"}).problem,
              "unknown option \"--bright\"");
    EXPECT_EQ(Parse({"histogram", "--right", "2", "in.bmp", "out.bmp"}).problem,
              "--right applies to treat and report only, not to histogram");
    EXPECT_EQ(Parse({"treat", "in.bmp", "out.bmp", "--left"}).problem, "--left needs a value");
}

}  // namespace
}  // namespace vesk::batch
