#pragma once
// Which format a file is in, from its name and its first bytes. A file's content decides, never
// its name alone: a PNG named ".bmp" is a PNG. The one exception is the raw image, which has no
// header and may begin with any bytes (even "BM"): a name ending in ".raw" makes a file raw
// whatever it holds. A name that claims an image format (an extension of a format in the table,
// FormatTable.h, read or only written, or ".jpg", ".jpeg") on bytes that match no format is
// refused rather than read as raw; any other name on such bytes is a raw image.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace vesk {

enum class FileFormat {
    Raw,
    Bmp,
    Pgm,
    Png,
    Tiff,
    Fits,
    Unsupported,  // an image format VESK does not read, named in `name`
    Refused,      // the name claims an image format that the bytes are not, or the file is empty
};

// How many first bytes the recognition looks at; fewer are fine when the file is shorter.
inline constexpr std::size_t kFormatSignatureBytes = 132;

struct RecognisedFormat {
    FileFormat format = FileFormat::Raw;
    std::string name;    // "BMP", "PGM", "PNG", "TIFF", "FITS", "JPEG", ...; empty for a raw image
    std::string reason;  // for Unsupported and Refused: why the file is not read (naming no file)
    [[nodiscard]] bool readable() const {
        return format != FileFormat::Unsupported && format != FileFormat::Refused;
    }
};

namespace detail {

// Whether `bytes` begin with `expected`, or hold it at `at`.
[[nodiscard]] bool BeginsWith(std::span<const std::uint8_t> bytes, std::string_view expected);
[[nodiscard]] bool HoldsAt(std::span<const std::uint8_t> bytes, std::size_t at,
                           std::string_view expected);

// A Netpbm magic number "P<kind>", followed by white space (or, in practice, a comment).
[[nodiscard]] bool NetpbmMagic(std::span<const std::uint8_t> bytes, char kind);

}  // namespace detail

// What the first bytes are, names aside: Raw when they match no signature VESK knows.
[[nodiscard]] RecognisedFormat FormatOfContent(std::span<const std::uint8_t> firstBytes);

// The rule for a file called `fileName` (a path or a bare name; its last extension counts, in any
// case) that begins with `firstBytes` (at most kFormatSignatureBytes are looked at).
[[nodiscard]] RecognisedFormat RecogniseFormat(std::string_view fileName,
                                               std::span<const std::uint8_t> firstBytes);

// The format a file's name claims by its extension ("BMP" for ".bmp", "JPEG" for ".jpg", ...):
// such a file is never a raw image. Empty when the name claims none.
[[nodiscard]] std::string_view ClaimedFormatOf(std::string_view fileName);

// The last extension of a file name (a path or a bare name), lower case with its dot: ".png".
// Empty when there is none; a name that only begins with a dot (".png") is a hidden file without
// an extension.
[[nodiscard]] std::string LowerCaseExtension(std::string_view fileName);

// The same, reading the first bytes of the file. A file that cannot be opened or read is Refused
// with the reason, which then names the file; a file named ".raw" is Raw without being opened.
[[nodiscard]] RecognisedFormat RecogniseFile(const std::filesystem::path& path);

}  // namespace vesk
