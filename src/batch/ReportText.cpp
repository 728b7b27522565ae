/*
 * Turns the figures of a stretch report into one line, either key=value words or a JSON object.
 * ReportFields splits each entry into a sign and a magnitude, and ReportTextLine and
 * ReportJsonLine write those fields in the order given. A file name may hold bytes that would
 * break the line or are not UTF-8, so ShellWord spells it for the text line and JsonFileKeys for
 * JSON, with Utf8Length telling which bytes form valid sequences.
 */
#include "batch/ReportText.h"

#include <algorithm>

#include "core/common/TextBuilding.h"
#include "core/treatment/TreatmentParameters.h"

namespace vesk::batch {

namespace {

ReportField Signed(std::string_view key, std::int64_t value) {
    // Negating the lowest int64 value directly would overflow, so one is added before the negation
    // and again after the conversion: -5 gives 4, then 5, and the lowest value gives 2^63.
    if (value < 0) return {key, static_cast<std::uint64_t>(-(value + 1)) + 1, true};
    return {key, static_cast<std::uint64_t>(value), false};
}

void AppendValue(std::string& text, const ReportField& field) {
    if (field.negative) text.push_back('-');
    AppendNumber(text, field.value);
}

// The length of the valid UTF-8 sequence starting at `at`, 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads from 0x80 to 0xC1 and from 0xF5 up start no valid sequence and end in the 0 below. So
    // does ASCII, which is why the callers handle bytes under 0x80 themselves.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text fails here, before the reads below could pass that
    // end. low and high narrow the second byte only; later bytes may be anything from 0x80 to
    // 0xBF.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::vector<ReportField> ReportFields(const StretchReport& report, SaturationMode saturationMode,
                                      ReportedSize size,
                                      const std::optional<DeepSamples>& samples) {
    const std::vector<ReportEntry> entries =
        samples ? ReportEntries(report, saturationMode, size, *samples)
                : ReportEntries(report, saturationMode, size);
    std::vector<ReportField> fields;
    fields.reserve(entries.size());
    for (const ReportEntry& entry : entries) {
        fields.push_back(Signed(entry.key, entry.value));
    }
    return fields;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = Utf8Length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Chooses among three forms. A control byte leads to $'...' with escapes; otherwise a space or a
// quote leads to '...', so a b becomes 'a b'. An empty name becomes '', which keeps it visible as
// a word.
std::string ShellWord(std::string_view name) {
    const auto isControl = [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == '\x7F';
    };
    const bool control = std::any_of(name.begin(), name.end(), isControl);
    const bool plain = !name.empty() && !control &&
                       name.find_first_of(std::string_view(" '\"")) == std::string_view::npos;
    if (plain) return std::string(name);
    std::string word;
    if (!control) {
        word.push_back('\'');
        for (const char c : name) {
            // Nothing can be escaped inside single quotes, so they are closed, an escaped quote is
            // written and they are opened again: it's becomes 'it'\''s'.
            if (c == '\'') word.append("'\\''");
            else word.push_back(c);
        }
        word.push_back('\'');
        return word;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    word.append("$'");
    for (const char c : name) {
        switch (c) {
        case '\n':
            word.append("\\n");
            break;
        case '\t':
            word.append("\\t");
            break;
        case '\r':
            word.append("\\r");
            break;
        case '\\':
            word.append("\\\\");
            break;
        case '\'':
            word.append("\\'");
            break;
        default:
            if (isControl(c)) {
                const auto byte = static_cast<unsigned char>(c);
                // Both digits are written even for small values, so that a hex digit following in
                // the name stays out of the escape: byte 0x01 before a 2 gives \x012.
                word.append("\\x").push_back(kHex[byte >> 4]);
                word.push_back(kHex[byte & 15]);
            } else {
                word.push_back(c);
            }
        }
    }
    word.push_back('\'');
    return word;
}

std::string ReportTextLine(const std::vector<ReportField>& fields, std::string_view file) {
    std::string line;
    if (!file.empty()) line.append("file=").append(ShellWord(file));
    for (const ReportField& field : fields) {
        if (!line.empty()) line.push_back(' ');
        line.append(field.key).push_back('=');
        AppendValue(line, field);
    }
    line.push_back('\n');
    return line;
}

std::string JsonString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8Length(text, i);
            if (length == 0) {
                // Each bad byte gets its own replacement character, and the scan goes on at the
                // very next byte.
                json.append("\\ufffd");
                ++i;
            } else {
                json.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"':
            json.append("\\\"");
            break;
        case '\\':
            json.append("\\\\");
            break;
        case '\n':
            json.append("\\n");
            break;
        case '\r':
            json.append("\\r");
            break;
        case '\t':
            json.append("\\t");
            break;
        case '\b':
            json.append("\\b");
            break;
        case '\f':
            json.append("\\f");
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                json.append("\\u00").push_back(kHex[c >> 4]);
                json.push_back(kHex[c & 15]);
            } else {
                json.push_back(static_cast<char>(c));
            }
        }
        ++i;
    }
    json.push_back('"');
    return json;
}

std::string JsonFileKeys(std::string_view file) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string keys = "\"file\":" + JsonString(file);
    if (IsUtf8(file)) return keys;
    keys.append(",\"file_hex\":\"");
    for (const char c : file) {
        const auto byte = static_cast<unsigned char>(c);
        keys.push_back(kHex[byte >> 4]);
        keys.push_back(kHex[byte & 15]);
    }
    keys.push_back('"');
    return keys;
}

std::string ReportJsonLine(const std::vector<ReportField>& fields, std::string_view file) {
    // The parentheses matter: with braces the string would hold two characters, a byte of value 1
    // and the brace.
    std::string line(1, '{');
    line.append(JsonFileKeys(file));
    for (const ReportField& field : fields) {
        // The file key is there even for an empty name, so a comma fits before every field. Keys
        // go in unescaped and must hold no quote, backslash or control character.
        line.append(",\"").append(field.key).append("\":");
        AppendValue(line, field);
    }
    line.append("}\n");
    return line;
}

}  // namespace vesk::batch
