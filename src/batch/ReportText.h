#pragma once
// The report of a treatment as vesk-batch prints it: "key=value" fields on one line, or one JSON
// object per line (JSON Lines) for scripts, with the same keys.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/treatment/Stretching.h"
#include "core/treatment/TreatmentParameters.h"

namespace vesk::batch {

struct ReportField {
    std::string_view key;
    std::uint64_t value = 0;
    bool negative = false;  // the value is -value
};

// The extremes of the sums and, with saturation, the thresholds, the cuts and the counts of
// pixels set to 0 and 255; then, in every mode, the image's lines, columns and pixels, so that
// a script can tell what share of the pixels black and white are. Keys are only ever added at
// the end: scripts and the Python module read them by name, older ones in this order.
// For a 16-bit image, `samples` adds what its samples are (ReportEntries).
[[nodiscard]] std::vector<ReportField> ReportFields(
    const StretchReport& report, SaturationMode saturationMode, ReportedSize size,
    const std::optional<DeepSamples>& samples = std::nullopt);

// "file=NAME smallest=... largest=...\n"; without the file field when `file` is empty. The
// name is a shell word (ShellWord).
[[nodiscard]] std::string ReportTextLine(const std::vector<ReportField>& fields,
                                         std::string_view file);

// {"file":"NAME","smallest":...}\n, with "file_hex" after "file" when the name is not UTF-8
// (JsonFileKeys).
[[nodiscard]] std::string ReportJsonLine(const std::vector<ReportField>& fields,
                                         std::string_view file);

// `"file":"NAME"`, and `,"file_hex":"6162ff"` (the name's bytes, two lower-case hex digits
// each) when the name holds bytes that are no UTF-8 and JsonString would have to replace: a
// script gets back the very bytes of such a name, and a readable one beside them.
[[nodiscard]] std::string JsonFileKeys(std::string_view file);

// `text` as a JSON string with its quotes: '"' and '\' escaped, control characters as \n, \t or
// \u00XX. A file name may hold any bytes, while JSON text is UTF-8: each byte that is no part of
// a valid UTF-8 sequence becomes U+FFFD, so the line stays valid JSON.
[[nodiscard]] std::string JsonString(std::string_view text);

// `name` as one word of a line that is split at blanks: as it is when it holds no blank, quote
// or control character; else in single quotes as a POSIX shell reads them ('it'\''s a.bmp'),
// or, when it holds a control character, in bash's $'...' form with \n, \t, \r, \\, \' and
// \xHH escapes, so that the name stays on its line. Other bytes (UTF-8 or not) are kept.
[[nodiscard]] std::string ShellWord(std::string_view name);

// Whether `text` is valid UTF-8 throughout.
[[nodiscard]] bool IsUtf8(std::string_view text);

}  // namespace vesk::batch
