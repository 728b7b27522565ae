/*
 * Turns treatment parameters, given as words or as values, into TreatmentSettings, and words the
 * reasons for refusing them. Names, counts and percentages are looked up in the header's constant
 * tables through EntryWhere, so the parsing, the checks and the messages agree with each other. A
 * caller with words fills a GivenTreatment through GiveVicinity and GiveSaturationMode, then
 * passes it to CheckTreatment, which yields either settings or a problem; SettingsOfDialog makes
 * settings without refusing anything. ReportEntries works at the other end and lists a finished
 * report as keys and values. No state is kept between calls.
 */
#include "core/treatment/TreatmentParameters.h"

#include <algorithm>
#include <cmath>

#include "core/common/TextBuilding.h"

namespace vesk {

namespace {

std::string Named(const ParameterSpelling& spelling, std::string_view name) {
    std::string text(spelling.prefix);
    text.append(name);
    return text;
}

// With prefix "--", separator " " and no quote this gives --saturation symmetric; with no prefix,
// "=" and a double quote it gives saturation="symmetric".
std::string WithWord(const ParameterSpelling& spelling, std::string_view name,
                     std::string_view word) {
    std::string text = Named(spelling, name);
    text.append(spelling.separator).append(spelling.quote).append(word).append(spelling.quote);
    return text;
}

// The first entry of one of the description's tables that `matches`, or none.
template <typename Entry, std::size_t kSize, typename Matches>
const Entry* EntryWhere(const std::array<Entry, kSize>& table, Matches matches) {
    const auto* entry = std::find_if(table.begin(), table.end(), matches);
    // The pointer leads into the table itself, so it stays valid only as long as the table does;
    // the tables used here are constants that last for the whole program.
    return entry == table.end() ? nullptr : entry;
}

// "a", "a or b", "a, b or c".
template <typename Entries, typename WordOf>
std::string Choices(const Entries& entries, WordOf wordOf) {
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // With three entries, the second gets ", " before it and the third " or "; with two, the
        // second is already the last and gets " or ".
        if (i > 0) text.append(i + 1 == entries.size() ? " or " : ", ");
        text.append(wordOf(entries[i]));
    }
    return text;
}

// "<name> must be <choices>, not "<word>"": the word is quoted in every spelling, since it may
// hold blanks or be empty.
std::string NotAChoice(const ParameterSpelling& spelling, std::string_view name,
                       std::string_view choices, std::string_view word) {
    std::string text = Named(spelling, name);
    text.append(" must be ").append(choices).append(", not \"").append(word).append("\"");
    return text;
}

}  // namespace

// A mode that is not in the table is named "none", so the caller always has a word to print.
std::string_view NameOfSaturationMode(SaturationMode mode) {
    const auto* named =
        EntryWhere(kSaturationModeNames, [mode](const auto& entry) { return entry.mode == mode; });
    return named == nullptr ? "none" : named->name;
}

// The match is exact, case included: "Symmetric" gives nothing.
std::optional<SaturationMode> SaturationModeNamed(std::string_view name) {
    const auto* named =
        EntryWhere(kSaturationModeNames, [name](const auto& entry) { return entry.name == name; });
    if (named == nullptr) return std::nullopt;
    return named->mode;
}

const PercentageUse* PercentageNamed(std::string_view name) {
    return EntryWhere(kPercentageUses, [name](const auto& entry) { return entry.name == name; });
}

// The comparison is made in 64 bits, so a huge count such as 4294967300 is refused and not cut
// down to 4.
std::optional<Vicinity> VicinityOfCount(std::int64_t neighbours) {
    const auto* count = EntryWhere(
        kVicinities, [neighbours](const auto& entry) { return entry.neighbours == neighbours; });
    if (count == nullptr) return std::nullopt;
    return count->vicinity;
}

std::string VicinityChoices() {
    return Choices(kVicinities,
                   [](const VicinityCount& count) { return NumberText(count.neighbours); });
}

std::string SaturationModeChoices(const ParameterSpelling& spelling) {
    return Choices(kSaturationModeNames, [&spelling](const SaturationModeName& named) {
        std::string word(spelling.quote);
        word.append(named.name).append(spelling.quote);
        return word;
    });
}

// The word is compared with the text of each count and never parsed, so "08" or "8 " is refused.
// On a refusal `given` is left as it was.
std::string GiveVicinity(std::string_view word, const ParameterSpelling& spelling,
                         GivenTreatment& given) {
    const auto* count = EntryWhere(
        kVicinities, [word](const auto& entry) { return NumberText(entry.neighbours) == word; });
    if (count == nullptr) return NotAChoice(spelling, "vicinity", VicinityChoices(), word);
    given.vicinity = count->neighbours;
    return {};
}

std::string GiveSaturationMode(std::string_view word, const ParameterSpelling& spelling,
                               GivenTreatment& given) {
    const std::optional<SaturationMode> mode = SaturationModeNamed(word);
    if (!mode) return NotAChoice(spelling, "saturation", SaturationModeChoices(spelling), word);
    given.mode = *mode;
    // Records that the mode was chosen, even when the word was "none". CheckTreatment uses this
    // only to word its message, not to decide whether to refuse.
    given.modeGiven = true;
    return {};
}

// Stops at the first problem, the vicinity before the percentages, so a caller gets one reason at
// a time.
CheckedTreatment CheckTreatment(const GivenTreatment& given, const ParameterSpelling& spelling,
                                InfinitePercentages infinite) {
    CheckedTreatment checked;
    const std::optional<Vicinity> vicinity = VicinityOfCount(given.vicinity);
    if (!vicinity) {
        checked.problem = Named(spelling, "vicinity") + " must be " + VicinityChoices() + ", not ";
        AppendNumber(checked.problem, given.vicinity);
        return checked;
    }
    TreatmentSettings settings;
    settings.vicinity = *vicinity;
    settings.stretch.saturationMode = given.mode;
    for (const PercentageUse& use : kPercentageUses) {
        // use.given is a pointer to a member, so this reads percent, left or right of `given`
        // according to the table's entry.
        const std::optional<double>& value = given.*use.given;
        // A percentage that is missing is not an error: asymmetric with `left` alone passes, and
        // `right` keeps its default from StretchParameters.
        if (!value) continue;
        // Only NaN and, where refused, infinity are caught here. The range is not tested, so 250
        // passes.
        const bool taken =
            infinite == InfinitePercentages::Taken ? !std::isnan(*value) : std::isfinite(*value);
        if (!taken) {
            checked.problem = Named(spelling, use.name) + (infinite == InfinitePercentages::Taken
                                                               ? " must be a number"
                                                               : " must be a finite number");
            return checked;
        }
        // Comes after the number test, so a NaN given in the wrong mode is reported as not being a
        // number.
        if (given.mode != use.mode) {
            checked.problem = Named(spelling, use.name) + " needs " +
                              WithWord(spelling, "saturation", NameOfSaturationMode(use.mode));
            // With `percent` and no mode the reason reads "--percent needs --saturation symmetric;
            // without --saturation there is none"; with asymmetric chosen it ends in ", not
            // --saturation asymmetric" instead.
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
        settings.stretch.*use.setting = *value;
    }
    // Settings are stored only once everything has passed, since their presence is what makes a
    // CheckedTreatment true.
    checked.settings = settings;
    return checked;
}

TreatmentSettings SettingsOfDialog(const GivenTreatment& kept) {
    TreatmentSettings settings;
    settings.vicinity = VicinityOfCount(kept.vicinity).value_or(Vicinity::Four);
    settings.stretch.saturationMode = kept.mode;
    for (const PercentageUse& use : kPercentageUses) {
        const std::optional<double>& value = kept.*use.given;
        // The mode test replaces the refusal of CheckTreatment: with asymmetric chosen and percent
        // 5, left 1 and right 2 kept, the settings take 1 and 2 and the 5 is passed over.
        if (use.mode == kept.mode && value) settings.stretch.*use.setting = *value;
    }
    return settings;
}

// The keys are views of string literals, so the entries may outlive the report they were made
// from.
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
    // Uses the sizes already raised to at least 0: 2000 lines of 3000 columns give 6000000, and a
    // negative side gives 0 pixels, not a negative count.
    entries.push_back({"pixels", lines * columns});
    return entries;
}

std::vector<ReportEntry> ReportEntries(const StretchReport& report, SaturationMode mode,
                                       ReportedSize size, const DeepSamples& samples) {
    // Starts from the common entries and appends to them, so both kinds of report share the same
    // keys in the same order up to `pixels`.
    std::vector<ReportEntry> entries = ReportEntries(report, mode, size);
    entries.push_back({"depth", static_cast<std::int64_t>(samples.bits)});
    entries.push_back({"sample_maximum", static_cast<std::int64_t>(samples.maximum)});
    entries.push_back({"signed_by_order", samples.signedByOrder ? 1 : 0});
    return entries;
}

}  // namespace vesk
