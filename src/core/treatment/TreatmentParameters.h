#pragma once
// The treatment's parameters as its users give them, described once: the vicinities, the
// saturation modes by name, the three percentages and the mode each one acts in, and the check
// that refuses a combination that would not mean what it says. vesk-batch's options, the
// parameters dialog and the Python module are faces of this one description; each names the
// parameters its own way (--left, left=) through a ParameterSpelling. A new mode or percentage is
// a line of these tables: the faces read, check and name their parameters by going through them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/GreyImageFile.h"
#include "core/treatment/NeighbourhoodSums.h"
#include "core/treatment/Stretching.h"
#include "core/treatment/Treatment.h"

namespace vesk {

struct VicinityCount {
    Vicinity vicinity;
    std::int32_t neighbours;
};

inline constexpr std::array<VicinityCount, 2> kVicinities{{
    {Vicinity::Four, 4},
    {Vicinity::Eight, 8},
}};

struct SaturationModeName {
    SaturationMode mode;
    std::string_view name;
};

inline constexpr std::array<SaturationModeName, 3> kSaturationModeNames{{
    {SaturationMode::None, "none"},
    {SaturationMode::Symmetric, "symmetric"},
    {SaturationMode::Asymmetric, "asymmetric"},
}};

[[nodiscard]] std::string_view NameOfSaturationMode(SaturationMode mode);
[[nodiscard]] std::optional<SaturationMode> SaturationModeNamed(std::string_view name);

// The parameters as given, before they are checked: what was not given is empty.
struct GivenTreatment {
    std::int64_t vicinity = 4;
    SaturationMode mode = SaturationMode::None;
    bool modeGiven = false;
    std::optional<double> percent;
    std::optional<double> left;
    std::optional<double> right;
};

// The percentages of pixels saturated. Each acts in one mode only: given in another, it would
// change nothing, which a user who gave it did not mean.
struct PercentageUse {
    std::string_view name;                         // "percent", "left", "right"
    SaturationMode mode;                           // the one mode that uses it
    std::optional<double> GivenTreatment::*given;  // where a face puts it
    double StretchParameters::*setting;            // where the stretching reads it
};

inline constexpr std::array<PercentageUse, 3> kPercentageUses{{
    {"percent", SaturationMode::Symmetric, &GivenTreatment::percent, &StretchParameters::globPerc},
    {"left", SaturationMode::Asymmetric, &GivenTreatment::left, &StretchParameters::leftPerc},
    {"right", SaturationMode::Asymmetric, &GivenTreatment::right, &StretchParameters::rightPerc},
}};

// The percentage of that name, or none.
[[nodiscard]] const PercentageUse* PercentageNamed(std::string_view name);

// The vicinities by their count of neighbours: 4 or 8; nothing for any other count.
[[nodiscard]] std::optional<Vicinity> VicinityOfCount(std::int64_t neighbours);
[[nodiscard]] constexpr std::int32_t NeighbourCount(Vicinity vicinity) {
    for (const VicinityCount& count : kVicinities) {
        if (count.vicinity == vicinity) return count.neighbours;
    }
    return kVicinities.front().neighbours;
}

// How a face names a parameter and a parameter with its value in a reason.
struct ParameterSpelling {
    std::string_view prefix;     // before a name: "--" on a command line, "" in Python
    std::string_view separator;  // between a name and its value: " " or "="
    std::string_view quote;      // around a word value: "" or "\""
};

// The words a face takes for a parameter, in its spelling: "4 or 8", "none, symmetric or
// asymmetric" (or "\"none\", \"symmetric\" or \"asymmetric\"").
[[nodiscard]] std::string VicinityChoices();
[[nodiscard]] std::string SaturationModeChoices(const ParameterSpelling& spelling);

// A face that reads its parameters from words (a command line, a keyword's text) puts the word
// given for the vicinity, which must be the count exactly ("4", "8"), or for the saturation
// mode, one of its names, into `given`. Empty when it did, else why not, in the face's spelling:
// --vicinity must be 4 or 8, not "6".
[[nodiscard]] std::string GiveVicinity(std::string_view word, const ParameterSpelling& spelling,
                                       GivenTreatment& given);
[[nodiscard]] std::string GiveSaturationMode(std::string_view word,
                                             const ParameterSpelling& spelling,
                                             GivenTreatment& given);

// Whether a face takes an infinite percentage. The command line reads its percentages with the
// grammar of the dialog's fields, where a number beyond the range of a double is infinite and,
// as any percentage above 100, saturates every pixel; Python refuses a float that is not finite.
// A NaN is refused in every face that can give one.
enum class InfinitePercentages { Refused, Taken };

struct CheckedTreatment {
    std::optional<TreatmentSettings> settings;
    std::string problem;  // why the parameters were refused, in the face's spelling
    explicit operator bool() const { return settings.has_value(); }
};

// The settings the given parameters make, or why they do not make any: a vicinity other than 4
// or 8, a percentage that is not a number (or not finite, where the face refuses infinity), or
// one the mode does not use. The percentages are checked in the order of kPercentageUses.
[[nodiscard]] CheckedTreatment CheckTreatment(
    const GivenTreatment& given, const ParameterSpelling& spelling,
    InfinitePercentages infinite = InfinitePercentages::Refused);

// The parameters dialog refuses nothing and keeps a value for every percentage whatever its
// mode, so that switching modes loses none; its vicinity is 0 until one is chosen, which sums as
// 4 as every count but 8 does, and its mode is the field's number read by SaturationModeOfField.
// The settings take the percentages the mode uses and leave the others at 0, as a checked treatment
// does: the stretching never reads those.
[[nodiscard]] TreatmentSettings SettingsOfDialog(const GivenTreatment& kept);

// One value of a treatment's report, under the name every face gives it.
struct ReportEntry {
    std::string_view key;
    std::int64_t value = 0;
};

// The size of the image a report is about.
struct ReportedSize {
    std::int64_t lines = 0;
    std::int64_t columns = 0;
};

// The extremes of the sums and, in a saturation mode, the thresholds, the cuts and the counts of
// pixels set to 0 and 255 (the linear mode has no cuts, so it reports none); then, in every mode,
// the image's lines, columns and pixels, so that a script can tell what share of the pixels black
// and white are. Keys are only ever added at the end: scripts read them by name, older ones in
// this order.
[[nodiscard]] std::vector<ReportEntry> ReportEntries(const StretchReport& report,
                                                     SaturationMode mode, ReportedSize size);

// The same for a 16-bit image, with what its samples are after them: `depth`, the bits a stored
// sample has (9 to 16), `sample_maximum`, the largest value one may take (a PGM's maximum, 4095
// for 12 bits), and `signed_by_order`, 1 when the file stored them signed and 32768 was added to
// each. An 8-bit image has none of these keys, so its report is as it always was.
[[nodiscard]] std::vector<ReportEntry> ReportEntries(const StretchReport& report,
                                                     SaturationMode mode, ReportedSize size,
                                                     const DeepSamples& samples);

}  // namespace vesk
