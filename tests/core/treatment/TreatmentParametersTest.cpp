// The one description of the treatment's parameters: what it accepts, what it refuses and how it
// says so in each face's spelling.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "ReferenceCases.h"
#include "TreatmentTestSupport.h"
#include "core/treatment/Treatment.h"
#include "core/treatment/TreatmentParameters.h"

namespace vesk {
namespace {

// The expected texts below show how the three pieces are used: the first stands before a name, the
// second between a name and its value, the third around a value that is a word. So the same
// setting reads --saturation symmetric here and saturation="symmetric" in the Python spelling.
constexpr ParameterSpelling kCommandLine{"--", " ", ""};
constexpr ParameterSpelling kPython{"", "=", "\""};

// Each case is checked in both spellings, and the whole text is compared, so a change of wording
// in the messages has to be made here too.
struct RefusalCase {
    const char* name;
    GivenTreatment given;
    const char* commandLine;
    const char* python;
};

// An empty optional stands for a percentage that was not given, which differs from one given as 0.
// The mode and whether it was given are set apart, because None can be either chosen or merely
// left as it was.
GivenTreatment With(std::int64_t vicinity, SaturationMode mode, bool modeGiven,
                    std::optional<double> percent, std::optional<double> left,
                    std::optional<double> right) {
    // By name, so that a percentage added to the description leaves these cases as they are.
    GivenTreatment given;
    given.vicinity = vicinity;
    given.mode = mode;
    given.modeGiven = modeGiven;
    given.percent = percent;
    given.left = left;
    given.right = right;
    return given;
}

// The cases "percent without a mode" and "right with none given" both hold SaturationMode::None;
// only modeGiven differs, and it decides between the two endings of the message. In "infinite
// right" the left percentage is finite, so that the refusal can only be about the right one.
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

// The checks here are EXPECT and not ASSERT, so one wrong message does not hide the cases after
// it, and refusal.name tells which case failed.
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
    // ASSERT, because the settings are dereferenced on the next lines and a refused treatment need
    // not hold any.
    ASSERT_TRUE(symmetric) << symmetric.problem;
    EXPECT_EQ(symmetric.settings->vicinity, Vicinity::Eight);
    EXPECT_EQ(symmetric.settings->stretch.saturationMode, SaturationMode::Symmetric);
    EXPECT_EQ(symmetric.settings->stretch.globPerc, 2.5);

    // Percentages below 0 and above 100 are accepted and reach the settings unchanged: -1 and 300
    // come out as they went in. Only the pairing with the mode and the kind of number are grounds
    // for refusal, not the range.
    const CheckedTreatment asymmetric =
        CheckTreatment(With(4, SaturationMode::Asymmetric, true, {}, -1.0, 300.0), kPython);
    ASSERT_TRUE(asymmetric) << asymmetric.problem;
    EXPECT_EQ(asymmetric.settings->vicinity, Vicinity::Four);
    EXPECT_EQ(asymmetric.settings->stretch.leftPerc, -1.0);
    EXPECT_EQ(asymmetric.settings->stretch.rightPerc, 300.0);

    // With no mode and no percentage given, the treatment is accepted and is the linear one.
    const CheckedTreatment linear =
        CheckTreatment(With(4, SaturationMode::None, false, {}, {}, {}), kPython);
    ASSERT_TRUE(linear);
    EXPECT_EQ(linear.settings->stretch.saturationMode, SaturationMode::None);
}

// The table is the whole rule: whatever it holds, a percentage goes with its own mode, into its
// own setting, and is refused with every other mode, given or not.
TEST(TreatmentParameters, EveryPercentageGoesWithItsModeOnlyAndIntoItsOwnSetting) {
    // Walks the product's own tables instead of a list of its own, so a percentage or a mode added
    // there is covered here without a change to this loop.
    for (const PercentageUse& use : kPercentageUses) {
        for (const SaturationModeName& mode : kSaturationModeNames) {
            // With the matching mode, modeGiven makes no difference: the percentage is accepted
            // either way. With another mode it only changes the end of the message.
            for (const bool modeGiven : {true, false}) {
                GivenTreatment given;
                given.mode = mode.mode;
                given.modeGiven = modeGiven;
                // use.given is a pointer to a member, so this sets the one field the table names
                // and leaves the other percentages not given. 7.5 is not a value the other
                // settings are expected to hold, so it can be traced.
                given.*use.given = 7.5;
                const std::string what = std::string(use.name) + " with " + std::string(mode.name) +
                                         (modeGiven ? "" : " not given");
                const CheckedTreatment checked = CheckTreatment(given, kPython);
                if (use.mode != mode.mode) {
                    EXPECT_FALSE(checked) << what;
                    const std::string needs = std::string(use.name) + " needs saturation=\"" +
                                              std::string(NameOfSaturationMode(use.mode)) + "\"";
                    // For percent with mode none this expects percent needs
                    // saturation="symmetric", not saturation="none" when the mode was given, and
                    // percent needs saturation="symmetric"; without saturation there is none when
                    // it was not.
                    EXPECT_EQ(
                        checked.problem,
                        needs + (modeGiven ? ", not saturation=\"" + std::string(mode.name) + "\""
                                           : "; without saturation there is none"))
                        << what;
                    continue;
                }
                ASSERT_TRUE(checked) << what << ": " << checked.problem;
                // Looks at every setting and not only the one expected to change: a percentage
                // written into the wrong setting would show as 7.5 where 0 is expected.
                for (const PercentageUse& other : kPercentageUses) {
                    EXPECT_EQ(checked.settings->stretch.*other.setting,
                              other.name == use.name ? 7.5 : 0.0)
                        << what << ", " << other.name;
                }
            }
        }
    }
}

TEST(TreatmentParameters, WordsForTheVicinityAndTheModeAreTakenOrRefusedInEachSpelling) {
    for (const VicinityCount& count : kVicinities) {
        GivenTreatment given;
        // 0 is not an accepted count, so the check after the call can only pass if the call wrote
        // the field.
        given.vicinity = 0;
        EXPECT_EQ(GiveVicinity(std::to_string(count.neighbours), kCommandLine, given), "");
        EXPECT_EQ(given.vicinity, count.neighbours);
    }
    // Near misses matter here: "8 ", "08" and "+4" would pass a lenient number parser, but only
    // the exact words are taken. The refused word is quoted in the message, unlike the bare number
    // that CheckTreatment reports.
    for (const char* word : {"6", "8 ", "08", "+4", ""}) {
        GivenTreatment given;
        EXPECT_EQ(GiveVicinity(word, kCommandLine, given),
                  "--vicinity must be 4 or 8, not \"" + std::string(word) + "\"");
        EXPECT_EQ(GiveVicinity(word, kPython, given),
                  "vicinity must be 4 or 8, not \"" + std::string(word) + "\"");
        // A refused word leaves the field alone: after both calls it still holds 4, the value a
        // new GivenTreatment starts with.
        EXPECT_EQ(given.vicinity, 4) << word;
    }
    for (const SaturationModeName& named : kSaturationModeNames) {
        GivenTreatment given;
        // Starts from a mode other than the one about to be named, so that a call that wrote
        // nothing would be noticed.
        given.mode =
            named.mode == SaturationMode::None ? SaturationMode::Symmetric : SaturationMode::None;
        EXPECT_EQ(GiveSaturationMode(named.name, kCommandLine, given), "");
        EXPECT_EQ(given.mode, named.mode);
        EXPECT_TRUE(given.modeGiven);
    }
    GivenTreatment given;
    EXPECT_EQ(GiveSaturationMode("both", kCommandLine, given),
              "--saturation must be none, symmetric or asymmetric, not \"both\"");
    EXPECT_EQ(GiveSaturationMode("both", kPython, given),
              "saturation must be \"none\", \"symmetric\" or \"asymmetric\", not \"both\"");
    // Two refusals in a row have not marked the mode as given; otherwise a later check would speak
    // of a mode the user never managed to choose.
    EXPECT_FALSE(given.modeGiven);
}

// The command line reads a percentage beyond the doubles as infinite, as the dialog does, and
// takes it; Python refuses it. No face takes a NaN.
TEST(TreatmentParameters, InfinityIsTakenWhereTheFaceTakesItAndNaNNowhere) {
    // The two infinities have opposite signs, so a swap of left and right, or a lost sign, would
    // show.
    const double infinity = std::numeric_limits<double>::infinity();
    const GivenTreatment infinite =
        With(4, SaturationMode::Asymmetric, true, {}, infinity, -infinity);
    const CheckedTreatment taken =
        CheckTreatment(infinite, kCommandLine, InfinitePercentages::Taken);
    ASSERT_TRUE(taken) << taken.problem;
    EXPECT_EQ(taken.settings->stretch.leftPerc, infinity);
    EXPECT_EQ(taken.settings->stretch.rightPerc, -infinity);
    // Without the third argument infinities are refused. Both percentages are at fault here, but
    // one problem is reported, and it is the left one.
    EXPECT_EQ(CheckTreatment(infinite, kPython).problem, "left must be a finite number");
    const GivenTreatment notANumber =
        With(4, SaturationMode::Symmetric, true, std::nan(""), {}, {});
    // Where infinities are taken the message says "a number" and not "a finite number", since
    // being finite is no longer asked for.
    EXPECT_EQ(CheckTreatment(notANumber, kCommandLine, InfinitePercentages::Taken).problem,
              "--percent must be a number");
}

// The dialog keeps every percentage through changes of mode and refuses nothing; its settings
// hold the percentages of its mode alone, and treat exactly as all it keeps would.
TEST(TreatmentParameters, TheDialogsFieldsMakeTheSettingsOfItsMode) {
    // The seed is fixed, so each run treats the same image.
    std::mt19937 random(20);
    const GreyRaster image = test::RandomImage(9, 7, test::Content::Noise, random);
    // 0 and, below, mode 7 stand for fields that hold none of the known choices. Any vicinity
    // other than 8 is expected to count as four neighbours.
    for (const std::int32_t vicinityField : {0, 4, 8}) {
        for (const std::int32_t modeField : {0, 1, 2, 7}) {
            const std::string what =
                "vicinity " + std::to_string(vicinityField) + ", mode " + std::to_string(modeField);
            GivenTreatment kept;
            kept.vicinity = vicinityField;
            // The expected mode is read from kept further down, so this test does not pin which
            // mode the field value 7 turns into.
            kept.mode = SaturationModeOfField(modeField);
            kept.percent = 10.0;
            kept.left = 20.0;
            kept.right = 30.0;
            const TreatmentSettings settings = SettingsOfDialog(kept);
            EXPECT_EQ(settings.vicinity, vicinityField == 8 ? Vicinity::Eight : Vicinity::Four)
                << what;
            EXPECT_EQ(settings.stretch.saturationMode, kept.mode) << what;
            // In the symmetric mode, for example, the settings must hold 10 for percent and 0 for
            // left and right, although kept still has 20 and 30.
            for (const PercentageUse& use : kPercentageUses) {
                EXPECT_EQ(settings.stretch.*use.setting,
                          use.mode == kept.mode ? *(kept.*use.given) : 0.0)
                    << what << ", " << use.name;
            }
            // The same choice with all three percentages left in, whatever the mode. Equal pixels
            // and reports then show that clearing the percentages of the other modes does not
            // change the treatment.
            const TreatmentSettings everyField{
                VicinityOfField(vicinityField),
                {SaturationModeOfField(modeField), 10.0, 20.0, 30.0}};
            const TreatedImage fromTheDialog = TreatImage(image, settings);
            const TreatedImage fromEveryField = TreatImage(image, everyField);
            ASSERT_TRUE(fromTheDialog.image && fromEveryField.image) << what;
            EXPECT_EQ(test::FirstDifference(*fromTheDialog.image, *fromEveryField.image), "")
                << what;
            test::ExpectSameReports(fromTheDialog.outcome.report, fromEveryField.outcome.report,
                                    what);
        }
    }
}

TEST(TreatmentParameters, ModesGoByTheirNamesBothWays) {
    for (const SaturationModeName& named : kSaturationModeNames) {
        EXPECT_EQ(NameOfSaturationMode(named.mode), named.name);
        EXPECT_EQ(SaturationModeNamed(named.name), named.mode);
    }
    // Names are matched with their case, and an empty name is no mode; both give an empty result
    // rather than a default.
    EXPECT_FALSE(SaturationModeNamed("Symmetric"));
    EXPECT_FALSE(SaturationModeNamed(""));
}

TEST(TreatmentParameters, TheReportNamesItsValuesAsVeskBatchPrintsThem) {
    // The values differ from one another, so an entry filled from the wrong field of the report
    // can be told apart.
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
    // The later lines index up to 4, so the test must stop here if entries are missing.
    ASSERT_EQ(linear.size(), 5U);
    EXPECT_EQ(linear[0].key, "smallest");
    EXPECT_EQ(linear[0].value, -3);
    EXPECT_EQ(linear[1].key, "largest");
    EXPECT_EQ(linear[4].key, "pixels");
    // The product is 2,147,488,281, just past the largest signed 32-bit value, 2,147,483,647. The
    // cast makes this multiplication 64 bits wide; without it the test's own arithmetic would
    // overflow.
    EXPECT_EQ(linear[4].value, std::int64_t{46341} * 46341);
    const std::vector<ReportEntry> saturated =
        ReportEntries(report, SaturationMode::Asymmetric, size);
    std::string keys;
    // Joining the keys into one text checks names, order and number at once: a missing, extra or
    // swapped key changes it.
    for (const ReportEntry& entry : saturated) keys.append(entry.key).append(" ");
    EXPECT_EQ(keys,
              "smallest largest low_threshold high_threshold low_cut high_cut black white lines "
              "columns pixels ");
    // Counting from 0, entry 7 is white, which was set to 6.
    EXPECT_EQ(saturated[7].value, 6);
}

// A 16-bit image's report has every key of the 8-bit one, in their order, and then what its
// samples are; an 8-bit image's has none of those, so scripts reading it by name or by order see
// what they always saw.
TEST(ReportEntries, OfASixteenBitImageEndWithWhatItsSamplesAre) {
    StretchReport report;
    report.smallest = 1000;
    report.largest = 589815;
    const ReportedSize size{3, 4};
    struct SamplesCase {
        DeepSamples samples;
        std::int64_t depth;
        std::int64_t maximum;
        std::int64_t signedByOrder;
    };
    // The first case leaves DeepSamples at its defaults, which must report as full 16-bit samples:
    // depth 16, maximum 65535, not signed. The last differs from it only in the flag, which is
    // reported as 1.
    for (const SamplesCase& c :
         {SamplesCase{{}, 16, 65535, 0}, SamplesCase{{12, 4095, false}, 12, 4095, 0},
          SamplesCase{{16, 1000, false}, 16, 1000, 0},
          SamplesCase{{16, 65535, true}, 16, 65535, 1}}) {
        for (const SaturationMode mode : {SaturationMode::None, SaturationMode::Symmetric}) {
            const std::vector<ReportEntry> eight = ReportEntries(report, mode, size);
            const std::vector<ReportEntry> deep = ReportEntries(report, mode, size, c.samples);
            // Guards the indexing below, which reads up to three entries past the end of the 8-bit
            // list.
            ASSERT_EQ(deep.size(), eight.size() + 3);
            for (std::size_t i = 0; i < eight.size(); ++i) {
                EXPECT_EQ(deep[i].key, eight[i].key);
                EXPECT_EQ(deep[i].value, eight[i].value);
                EXPECT_NE(eight[i].key, "depth");
            }
            // The number of shared entries depends on the mode, so the place of the first added
            // key is taken from the 8-bit list and not written as a fixed index.
            const std::size_t k = eight.size();
            EXPECT_EQ(deep[k].key, "depth");
            EXPECT_EQ(deep[k].value, c.depth);
            EXPECT_EQ(deep[k + 1].key, "sample_maximum");
            EXPECT_EQ(deep[k + 1].value, c.maximum);
            EXPECT_EQ(deep[k + 2].key, "signed_by_order");
            EXPECT_EQ(deep[k + 2].value, c.signedByOrder);
        }
    }
}

}  // namespace
}  // namespace vesk
