#pragma once
// Path text operations: the folder part of a path and the replacement of a file name's extension.
// Both work on the text alone (UTF-8), with '/' and, on Windows, '\\' as separators.

#include <string>
#include <string_view>

namespace vesk {

// "/a/b/c.raw" gives "/a/b"; "c.raw" gives ""; "/c.raw" gives "/" (the root keeps its separator).
[[nodiscard]] std::string FolderPart(std::string_view path);

// The text from the last dot that follows the last separator on is replaced by `extension`
// (which includes its dot); a name without an extension gets it appended.
// "/a/img.raw" + ".txt" gives "/a/img.txt"; "/a.b/img" gives "/a.b/img.txt".
[[nodiscard]] std::string ReplaceExtension(std::string_view path, std::string_view extension);

// True when the path's text ends with `extension` (".bmp"), in any case.
[[nodiscard]] bool EndsWithIgnoringCase(std::string_view path, std::string_view extension);

}  // namespace vesk
