#pragma once
// Small pieces from which the program's messages are built: numbers in decimal and the
// "<what> <path>: <why>" form in which every reader and writer names its file.
//
// Numbers are written with std::to_chars, so that no locale and no format string is involved:
// the texts around them hold paths, and a path holding "%" must never be read as a format.

#include <charconv>
#include <concepts>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vesk {

// Appends `value` in decimal, right-aligned in at least `width` characters (as "%<width>d"
// would).
template <std::integral Number>
void AppendNumber(std::string& text, Number value, std::size_t width = 0) {
    char digits[24];  // the longest 64-bit value with its sign is 20 characters
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const auto length = static_cast<std::size_t>(result.ptr - digits);
    if (length < width) text.append(width - length, ' ');
    text.append(digits, length);
}

// `value` in decimal.
template <std::integral Number>
[[nodiscard]] std::string NumberText(Number value) {
    std::string text;
    AppendNumber(text, value);
    return text;
}

// "<what> <path>: <why>" ("cannot read /a/b.bmp: not a bitmap file"), or "<path>: <why>" when
// `what` is empty.
[[nodiscard]] std::string FileProblem(std::string_view what, const std::filesystem::path& path,
                                      std::string_view why);

// The reasons of the readers and writers name their file; the few that are about the image
// rather than the file (a colour bitmap, a size out of range) get the name put in front.
[[nodiscard]] std::string NamingFile(std::string_view file, std::string reason);

}  // namespace vesk
