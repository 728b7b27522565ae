#include "core/treatment/TreatmentParameters.h"

#include <algorithm>
#include <cmath>

#include "core/common/TextBuilding.h"

namespace vesk {

namespace {

const std::optional<double>& GivenValue(const GivenTreatment& given, Percentage percentage) {
    switch (percentage) {
    case Percentage::Percent:
        return given.percent;
    case Percentage::Left:
        return given.left;
    case Percentage::Right:
        break;
    }
    return given.right;
}

std::string Named(const ParameterSpelling& spelling, std::string_view name) {
    std::string text(spelling.prefix);
    text.append(name);
    return text;
}

std::string WithWord(const ParameterSpelling& spelling, std::string_view name,
                     std::string_view word) {
    std::string text = Named(spelling, name);
    text.append(spelling.separator).append(spelling.quote).append(word).append(spelling.quote);
    return text;
}

}  // namespace

std::string_view NameOfSaturationMode(SaturationMode mode) {
    const auto* named =
        std::find_if(kSaturationModeNames.begin(), kSaturationModeNames.end(),
                     [mode](const SaturationModeName& entry) { return entry.mode == mode; });
    return named == kSaturationModeNames.end() ? "none" : named->name;
}

std::optional<SaturationMode> SaturationModeNamed(std::string_view name) {
    const auto* named =
        std::find_if(kSaturationModeNames.begin(), kSaturationModeNames.end(),
                     [name](const SaturationModeName& entry) { return entry.name == name; });
    if (named == kSaturationModeNames.end()) return std::nullopt;
    return named->mode;
}

std::optional<Vicinity> VicinityOfCount(std::int64_t neighbours) {
    if (neighbours == 4) return Vicinity::Four;
    if (neighbours == 8) return Vicinity::Eight;
    return std::nullopt;
}

CheckedTreatment CheckTreatment(const GivenTreatment& given, const ParameterSpelling& spelling) {
    CheckedTreatment checked;
    const std::optional<Vicinity> vicinity = VicinityOfCount(given.vicinity);
    if (!vicinity) {
        checked.problem = Named(spelling, "vicinity") + " must be 4 or 8, not ";
        AppendNumber(checked.problem, given.vicinity);
        return checked;
    }
    TreatmentSettings settings;
    settings.vicinity = *vicinity;
    settings.stretch.saturationMode = given.mode;
    for (const PercentageUse& use : kPercentageUses) {
        const std::optional<double>& value = GivenValue(given, use.percentage);
        if (!value) continue;
        if (!std::isfinite(*value)) {
            checked.problem = Named(spelling, use.name) + " must be a finite number";
            return checked;
        }
        if (given.mode != use.mode) {
            checked.problem = Named(spelling, use.name) + " needs " +
                              WithWord(spelling, "saturation", NameOfSaturationMode(use.mode));
            if (given.modeGiven) {
                checked.problem.append(", not ").append(
                    WithWord(spelling, "saturation", NameOfSaturationMode(given.mode)));
            } else {
                checked.problem.append("; without ")
                    .append(Named(spelling, "saturation"))
                    .append(" there is none");
            }
            return checked;
        }
        double& target = use.percentage == Percentage::Percent ? settings.stretch.globPerc
                         : use.percentage == Percentage::Left  ? settings.stretch.leftPerc
                                                               : settings.stretch.rightPerc;
        target = *value;
    }
    checked.settings = settings;
    return checked;
}

std::vector<ReportEntry> ReportEntries(const StretchReport& report, SaturationMode mode,
                                       ReportedSize size) {
    std::vector<ReportEntry> entries{{"smallest", report.smallest}, {"largest", report.largest}};
    if (IsSaturated(mode)) {
        entries.push_back({"low_threshold", report.lowThreshold});
        entries.push_back({"high_threshold", report.highThreshold});
        entries.push_back({"low_cut", report.lowCut});
        entries.push_back({"high_cut", report.highCut});
        entries.push_back({"black", static_cast<std::int64_t>(report.black)});
        entries.push_back({"white", static_cast<std::int64_t>(report.white)});
    }
    // Both sides are below 2^31: the product fits.
    const std::int64_t lines = std::max<std::int64_t>(size.lines, 0);
    const std::int64_t columns = std::max<std::int64_t>(size.columns, 0);
    entries.push_back({"lines", lines});
    entries.push_back({"columns", columns});
    entries.push_back({"pixels", lines * columns});
    return entries;
}

}  // namespace vesk
