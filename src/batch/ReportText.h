#pragma once
// The report of a treatment as vesk-batch prints it: "key=value" fields on one line, or one JSON
// object per line (JSON Lines) for scripts, with the same keys.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/treatment/Stretching.h"

namespace vesk::batch {

struct ReportField {
    std::string_view key;
    std::uint64_t value = 0;
    bool negative = false;  // the value is -value
};

// The extremes of the sums and, with saturation, the thresholds, the cuts and the counts of
// pixels set to 0 and 255.
[[nodiscard]] std::vector<ReportField> ReportFields(const StretchReport& report,
                                                    SaturationMode saturationMode);

// "file=NAME smallest=... largest=...\n"; without the file field when `file` is empty. A name
// is shown on its one line: its control characters become '?'.
[[nodiscard]] std::string ReportTextLine(const std::vector<ReportField>& fields,
                                         std::string_view file);

// {"file":"NAME","smallest":...}\n
[[nodiscard]] std::string ReportJsonLine(const std::vector<ReportField>& fields,
                                         std::string_view file);

// `text` as a JSON string with its quotes: '"' and '\' escaped, control characters as \n, \t or
// \u00XX. A file name may hold any bytes, while JSON text is UTF-8: each byte that is no part of
// a valid UTF-8 sequence becomes U+FFFD, so the line stays valid JSON.
[[nodiscard]] std::string JsonString(std::string_view text);

// `name` with its control characters replaced by '?', for a line of text.
[[nodiscard]] std::string OneLineName(std::string_view name);

}  // namespace vesk::batch
