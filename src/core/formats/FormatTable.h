#pragma once
// The one list of the formats VESK knows, and what is looked up in it.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/formats/FormatUnit.h"

namespace vesk {

// Every format, in the order the program lists them: BMP, PGM, PNG, TIFF, FITS, raw.
[[nodiscard]] std::span<const FormatUnit* const> Formats();

// The unit of `format`; null for Unsupported and Refused.
[[nodiscard]] const FormatUnit* UnitOf(FileFormat format);

// The unit whose extensions hold `extension` (lower case with its dot); null when none does.
[[nodiscard]] const FormatUnit* UnitWithExtension(std::string_view extension);

// The format an output of an input in `format` is given where no name or option says one (an
// output folder, a stream): the input's own, or PNG for a format VESK only reads (FITS).
[[nodiscard]] FileFormat OwnOutputFormat(FileFormat format);

// The extension an output in `format` is given (".tif" for TIFF); ".raw" when it has no unit.
[[nodiscard]] std::string_view ExtensionOf(FileFormat format);

// The names of the formats that are read by their content, as a user reads them: "BMP, PGM, PNG,
// TIFF and FITS".
[[nodiscard]] std::string ReadFormatNames();

// The extensions of the formats VESK writes, as a user reads them: ".bmp, .pgm, .png, .tif,
// .tiff or .raw".
[[nodiscard]] std::string OutputExtensionsText();

}  // namespace vesk
