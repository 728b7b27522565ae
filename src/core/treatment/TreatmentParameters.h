#pragma once
// The treatment's parameters as its users give them, described once: the vicinities, the
// saturation modes by name, the three percentages and the mode each one acts in, and the check
// that refuses a combination that would not mean what it says. vesk-batch's options, the
// parameters dialog and the Python module are faces of this one description; each names the
// parameters its own way (--left, left=) through a ParameterSpelling.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/treatment/NeighbourhoodSums.h"
#include "core/treatment/Stretching.h"
#include "core/treatment/Treatment.h"

namespace vesk {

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

// The percentages of pixels saturated. Each acts in one mode only: given in another, it would
// change nothing, which a user who gave it did not mean.
enum class Percentage { Percent, Left, Right };

struct PercentageUse {
    Percentage percentage;
    std::string_view name;  // "percent", "left", "right"
    SaturationMode mode;    // the one mode that uses it
};

inline constexpr std::array<PercentageUse, 3> kPercentageUses{{
    {Percentage::Percent, "percent", SaturationMode::Symmetric},
    {Percentage::Left, "left", SaturationMode::Asymmetric},
    {Percentage::Right, "right", SaturationMode::Asymmetric},
}};

// The vicinities by their count of neighbours: 4 or 8; nothing for any other count.
[[nodiscard]] std::optional<Vicinity> VicinityOfCount(std::int64_t neighbours);
[[nodiscard]] constexpr std::int32_t NeighbourCount(Vicinity vicinity) {
    return vicinity == Vicinity::Eight ? 8 : 4;
}

// The parameters as given, before they are checked: what was not given is empty.
struct GivenTreatment {
    std::int64_t vicinity = 4;
    SaturationMode mode = SaturationMode::None;
    bool modeGiven = false;
    std::optional<double> percent;
    std::optional<double> left;
    std::optional<double> right;
};

// How a face names a parameter and a parameter with its value in a reason.
struct ParameterSpelling {
    std::string_view prefix;     // before a name: "--" on a command line, "" in Python
    std::string_view separator;  // between a name and its value: " " or "="
    std::string_view quote;      // around a word value: "" or "\""
};

struct CheckedTreatment {
    std::optional<TreatmentSettings> settings;
    std::string problem;  // why the parameters were refused, in the face's spelling
    explicit operator bool() const { return settings.has_value(); }
};

// The settings the given parameters make, or why they do not make any: a vicinity other than 4
// or 8, a percentage that is not a finite number, or one the mode does not use.
[[nodiscard]] CheckedTreatment CheckTreatment(const GivenTreatment& given,
                                              const ParameterSpelling& spelling);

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

}  // namespace vesk
