/*
 * Holds the format units in one fixed array and answers every lookup by walking it from the front.
 * The lookups and the texts for the user all go through Formats() and judge a unit by its fields,
 * above all by which function pointers are null. A unit added to the array therefore shows up in
 * them without a change here.
 */
#include "core/formats/FormatTable.h"

#include <array>
#include <vector>

namespace vesk {

// The units, each in its own file.
const FormatUnit& BmpFormat();
const FormatUnit& PgmFormat();
const FormatUnit& PngFormat();
const FormatUnit& TiffFormat();
const FormatUnit& FitsFormat();
const FormatUnit& RawFormat();

// Built on the first call and kept until the program ends, so the span stays valid for callers
// that hold it.
std::span<const FormatUnit* const> Formats() {
    // The table: one line a format, in the order the program lists them.
    // clang-format off
    static const std::array kFormats{
        &BmpFormat(),
        &PgmFormat(),
        &PngFormat(),
        &TiffFormat(),
        &FitsFormat(),
        &RawFormat(),
    };
    // clang-format on
    return kFormats;
}

const FormatUnit* UnitOf(FileFormat format) {
    for (const FormatUnit* unit : Formats()) {
        if (unit->format == format) return unit;
    }
    return nullptr;
}

const FormatUnit* UnitWithExtension(std::string_view extension) {
    for (const FormatUnit* unit : Formats()) {
        for (const std::string_view own : unit->extensions) {
            // An exact comparison: ".FITS" finds nothing, so the caller lowers the case first.
            if (own == extension) return unit;
        }
    }
    return nullptr;
}

FileFormat OwnOutputFormat(FileFormat format) {
    const FormatUnit* unit = UnitOf(format);
    // A null writeWhole alone does not mean read-only: raw has none either, yet is written, so it
    // is excepted and stays raw.
    if (unit != nullptr && unit->writeWhole == nullptr && unit->format != FileFormat::Raw) {
        return FileFormat::Png;
    }
    return format;
}

std::string_view ExtensionOf(FileFormat format) {
    const FormatUnit* unit = UnitOf(format);
    // front() needs a unit to have at least one extension.
    return unit != nullptr ? unit->extensions.front() : std::string_view(".raw");
}

namespace {

// "a, b, c" + `last` + "d".
std::string Listed(const std::vector<std::string_view>& items, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // With three items, i = 1 gets ", " and i = 2 gets `last`; a single item gets no
        // separator.
        if (i > 0) text.append(i + 1 == items.size() ? last : std::string_view(", "));
        text.append(items[i]);
    }
    return text;
}

}  // namespace

std::string ReadFormatNames() {
    std::vector<std::string_view> names;
    for (const FormatUnit* unit : Formats()) {
        if (unit->recognises != nullptr && unit->readWhole != nullptr) names.push_back(unit->name);
    }
    return Listed(names, " and ");
}

std::string OutputExtensionsText() {
    std::vector<std::string_view> extensions;
    for (const FormatUnit* unit : Formats()) {
        if (unit->writeWhole == nullptr && unit->format != FileFormat::Raw) continue;
        extensions.insert(extensions.end(), unit->extensions.begin(), unit->extensions.end());
    }
    return Listed(extensions, " or ");
}

}  // namespace vesk
