/*
 * Sends each read or write of an image to a function pointer in its format's table entry, where
 * null means that the format lacks the operation. Reading starts from a recognised format, whose
 * lines may be opened in bands or whose image is loaded whole. Writing by name first turns the
 * extension into a format or a refusal, before any writer is called. 8-bit and 16-bit images have
 * separate writer pointers, and an 8-bit raw image goes round the table because its descriptor is
 * a second file.
 */
#include "core/formats/ImageFiles.h"

#include <array>
#include <utility>
#include <vector>

#include "core/common/PathNames.h"
#include "core/common/TextBuilding.h"
#include "core/common/Texts.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/FormatTable.h"
#include "core/formats/RawImage.h"

namespace vesk {

namespace {

namespace fs = std::filesystem;

LoadedImage Refused(std::string reason) {
    LoadedImage result;
    result.reason = std::move(reason);
    return result;
}

}  // namespace

LineSourceResult OpenImageLines(const fs::path& path, const RecognisedFormat& format,
                                const ImageReadRequest& request) {
    const FormatUnit* unit = format.readable() ? UnitOf(format.format) : nullptr;
    if (unit != nullptr && unit->openLines != nullptr) return unit->openLines(path, request);
    LineSourceResult whole;
    // No reason is set here: a refused file and a format without a line reader look the same, and
    // LoadRecognisedImage tells them apart.
    whole.streamable = false;
    return whole;
}

LoadedImage LoadRecognisedImage(const fs::path& path, const RecognisedFormat& format,
                                const ImageReadRequest& request) {
    const FormatUnit* unit = format.readable() ? UnitOf(format.format) : nullptr;
    if (unit != nullptr && unit->readWhole != nullptr) return unit->readWhole(path, request);
    return Refused(format.reason);
}

LoadedImage LoadImageFile(const fs::path& path, const ImageReadRequest& request) {
    return LoadRecognisedImage(path, RecogniseFile(path), request);
}

std::optional<FileFormat> OutputFormatOf(std::string_view name) {
    const FormatUnit* unit = UnitWithExtension(LowerCaseExtension(name));
    // Raw is let through even without a writeWhole, since WriteImageFile handles it before it
    // would need that pointer.
    if (unit == nullptr || (unit->writeWhole == nullptr && unit->format != FileFormat::Raw)) {
        return std::nullopt;
    }
    return unit->format;
}

std::string OutputNameProblem(std::string_view name) {
    if (OutputFormatOf(name)) return {};
    const std::string extension = LowerCaseExtension(name);
    std::string problem = "the output ";
    problem.append(name);
    if (extension.empty()) {
        problem.append(" has no extension to say its format");
    } else if (extension == ".txt") {
        // A raw image's descriptor is its name ending in ".txt".
        problem.append(" ends in .txt, the name of a raw image's own descriptor");
    } else {
        problem.append(" ends in ").append(extension).append(", a format VESK does not write");
    }
    // Each branch above stops in mid-sentence for this ending: "scan.xyz" gives "the output
    // scan.xyz ends in .xyz, a format VESK does not write; name it ...".
    problem.append("; name it ").append(OutputExtensionsText());
    problem.append(" (a raw image, with its descriptor beside it)");
    return problem;
}

WriteOutcome WriteImageAs(FileFormat format, const fs::path& path, const GreyRaster* raster,
                          std::int32_t columns, std::int32_t lines) {
    const FormatUnit* unit = UnitOf(format);
    if (unit != nullptr && unit->writeWhole != nullptr) {
        return unit->writeWhole(path, raster, columns, lines);
    }
    return {false, FileProblem("cannot write", path, "no format to write it in was given")};
}

WriteOutcome WriteImageFile(std::string_view output, const GreyRaster& image) {
    const std::optional<FileFormat> format = OutputFormatOf(output);
    if (!format) return {false, OutputNameProblem(output)};
    const fs::path path{std::string(output)};
    // Raw must be caught before WriteImageAs, which takes one path and cannot place the
    // descriptor: "scan.raw" gets "scan.txt" beside it.
    if (*format == FileFormat::Raw) {
        // Lines go before columns in this call, the reverse of the WriteImageAs call below.
        return WriteRawWithDescriptor(path, fs::path(ReplaceExtension(output, ".txt")), &image,
                                      image.lines(), image.columns());
    }
    return WriteImageAs(*format, path, &image, image.columns(), image.lines());
}

namespace {

// ".pgm, .png or .tif": the outputs that keep 16 bits.
std::string DeepOutputExtensions() {
    std::string text;
    std::vector<std::string_view> extensions;
    for (const FormatUnit* unit : Formats()) {
        // Only the first extension stands for a format, so one with two spellings is listed once.
        // An entry with writeDeep must therefore have at least one extension.
        if (unit->writeDeep != nullptr) extensions.push_back(unit->extensions.front());
    }
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        // The separator goes before each extension but the first, and the last gets " or ": three
        // give ", " then " or ", two give " or " alone.
        if (i > 0) text.append(i + 1 == extensions.size() ? " or " : ", ");
        text.append(extensions[i]);
    }
    return text;
}

}  // namespace

WriteOutcome WriteDeepImageAs(FileFormat format, const fs::path& path, const DeepRaster& image) {
    const FormatUnit* unit = UnitOf(format);
    if (unit == nullptr || unit->writeDeep == nullptr) {
        // A missing entry, or one with an empty name, is called a raw image so that the sentence
        // keeps its subject.
        const std::string_view name =
            unit != nullptr && !unit->name.empty() ? unit->name : std::string_view("a raw image");
        std::string why = "it is a 16-bit image, and ";
        why.append(name).append(" holds 8 bits a pixel; ");
        // Said whether the format came from the output's name or was asked for.
        if (const std::string keeping = DeepOutputExtensions(); !keeping.empty()) {
            why.append("write it to a ").append(keeping).append(" file to keep its 16 bits, or ");
        }
        why.append("treat it, which gives an 8-bit image");
        return {false, FileProblem("cannot write", path, why)};
    }
    return unit->writeDeep(path, image);
}

WriteOutcome WriteDeepImageFile(std::string_view output, const DeepRaster& image) {
    const std::optional<FileFormat> format = OutputFormatOf(output);
    // A raw name passes this check, as OutputFormatOf accepts it; whether it can be written is
    // decided by writeDeep in WriteDeepImageAs.
    if (!format) return {false, OutputNameProblem(output)};
    return WriteDeepImageAs(*format, fs::path{std::string(output)}, image);
}

}  // namespace vesk
