#pragma once
// An independent statement of the FITS files VESK reads, written from the format's standard and
// not from the reader (nor cfitsio): headers of 80-byte cards in blocks of 2880 bytes, the
// mandatory keywords in their order with their values in fixed format, the data of each unit
// after its header, padded to a block. It understands only the plain cases (no tile compression,
// no random groups, values written as the standard's fixed format); for those it says what the
// reader must give: which unit holds the image, whether it is refused and why, and every value,
// the file's last row on top.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::fuzz {

enum class FitsVerdict {
    NotUnderstood,  // beyond this statement: only the reader's own invariants are checked
    Refused,        // the reader must refuse, for `refusal` (or as damaged)
    Image,          // the reader must give `values` (or refuse for the memory, or as damaged)
};

enum class FitsRefusal {
    None,
    NoImage,      // no unit holds an image
    Axes,         // not 2 axes, nor 3 with the third 1 long
    Samples,      // BITPIX 32, 64, -32 or -64
    ScaledBytes,  // BITPIX 8 with BZERO or BSCALE
    NoPixels,     // an axis of length 0
    EndsEarly,    // the file ends before the data does, or inside the block that holds it
    PixelValue,   // a scaled 16-bit value that is no whole number from 0 to 65535
};

struct ExpectedFits {
    FitsVerdict verdict = FitsVerdict::NotUnderstood;
    FitsRefusal refusal = FitsRefusal::None;
    int bitpix = 0;
    std::int64_t columns = 0;
    std::int64_t lines = 0;
    bool signedByOrder = false;
    std::vector<std::int32_t> values;  // top line first
    std::int64_t faultLine = 0;        // the first value that is no whole number in range
    std::int64_t faultColumn = 0;
};

namespace fits_detail {

constexpr std::size_t kCard = 80;
constexpr std::size_t kBlock = 2880;

inline std::string_view CardAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    return {reinterpret_cast<const char*>(bytes.data() + at), kCard};
}

inline std::string_view Keyword(std::string_view card) {
    std::string_view name = card.substr(0, 8);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

// The value field of a card "KEYWORD = value / comment": columns 11 to 30 for the fixed format,
// nothing but blanks or a comment after them.
inline std::optional<std::string_view> FixedValue(std::string_view card) {
    if (card.substr(8, 2) != "= ") return std::nullopt;
    std::string_view rest = card.substr(30);
    const std::size_t used = rest.find_first_not_of(' ');
    if (used != std::string_view::npos && rest[used] != '/') return std::nullopt;
    std::string_view value = card.substr(10, 20);
    const std::size_t first = value.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    return value.substr(first);
}

inline std::optional<std::int64_t> FixedInteger(std::string_view card) {
    const std::optional<std::string_view> value = FixedValue(card);
    if (!value) return std::nullopt;
    std::size_t at = 0;
    const bool negative = (*value)[0] == '-';
    if (negative || (*value)[0] == '+') at = 1;
    if (at == value->size() || value->size() - at > 15) return std::nullopt;
    std::int64_t number = 0;
    for (; at < value->size(); ++at) {
        const char c = (*value)[at];
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return negative ? -number : number;
}

// A real number in fixed format: digits with an optional point and exponent (E or D).
inline std::optional<double> FixedReal(std::string_view card) {
    const std::optional<std::string_view> value = FixedValue(card);
    if (!value) return std::nullopt;
    std::string text(*value);
    std::size_t at = 0;
    if (text[at] == '-' || text[at] == '+') ++at;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'E' || text[at] == 'D')) {
        text[at] = 'E';
        ++at;
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
        std::size_t exponent = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++exponent;
        if (exponent == 0 || exponent > 3) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    const double number = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

// One header and unit, as far as the statement goes.
struct Unit {
    bool understood = false;
    bool image = false;  // the primary array or an IMAGE extension
    int bitpix = 0;
    std::vector<std::int64_t> axes;
    double bzero = 0;
    double bscale = 1;
    std::size_t dataAt = 0;
    std::uint64_t dataBytes = 0;  // of the unit, unpadded
};

inline Unit ReadUnit(std::span<const std::uint8_t> bytes, std::size_t at, bool primary) {
    Unit unit;
    std::vector<std::string_view> cards;
    for (std::size_t card = at;; card += kCard) {
        if (card + kCard > bytes.size()) return unit;
        const std::string_view text = CardAt(bytes, card);
        for (const char c : text) {
            if (c < 0x20 || c > 0x7e) return unit;
        }
        // A keyword of the standard's letters, digits, hyphens and underscores, then blanks:
        // cfitsio finds "BZERO" in a card named "BZERO c" too.
        const std::string_view name = text.substr(0, 8);
        const std::size_t letters =
            name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");
        if (letters != std::string_view::npos &&
            name.find_first_not_of(' ', letters) != std::string_view::npos) {
            return unit;
        }
        if (Keyword(text) == "END") {
            if (text.find_first_not_of(' ', 3) != std::string_view::npos) return unit;
            const std::size_t headerEnd = card + kCard;
            unit.dataAt = (headerEnd + kBlock - 1) / kBlock * kBlock;
            break;
        }
        cards.push_back(text);
    }
    std::size_t next = 0;
    auto take = [&](std::string_view keyword) -> std::optional<std::string_view> {
        if (next >= cards.size() || Keyword(cards[next]) != keyword) return std::nullopt;
        return cards[next++];
    };
    if (primary) {
        const auto simple = take("SIMPLE");
        if (!simple || simple->substr(0, 30) != "SIMPLE  =                    T") return unit;
        unit.image = true;
    } else {
        const auto kind = take("XTENSION");
        if (!kind) return unit;
        const std::string_view value = kind->substr(10, 10);
        if (kind->substr(8, 2) != "= " ||
            kind->find_first_not_of(' ', 20) != std::string_view::npos) {
            return unit;
        }
        if (value == "'IMAGE   '") {
            unit.image = true;
        } else if (value != "'BINTABLE'" && value != "'TABLE   '") {
            return unit;
        }
    }
    const auto bitpix = take("BITPIX");
    const auto axisCount = take("NAXIS");
    if (!bitpix || !axisCount) return unit;
    const std::optional<std::int64_t> bits = FixedInteger(*bitpix);
    const std::optional<std::int64_t> count = FixedInteger(*axisCount);
    if (!bits || !count || *count < 0 || *count > 999) return unit;
    if (*bits != 8 && *bits != 16 && *bits != 32 && *bits != 64 && *bits != -32 && *bits != -64) {
        return unit;
    }
    unit.bitpix = static_cast<int>(*bits);
    for (std::int64_t i = 1; i <= *count; ++i) {
        const auto axis = take("NAXIS" + std::to_string(i));
        const std::optional<std::int64_t> length = axis ? FixedInteger(*axis) : std::nullopt;
        if (!length || *length < 0) return unit;
        unit.axes.push_back(*length);
    }
    std::int64_t pcount = 0;
    std::int64_t gcount = 1;
    if (!primary) {
        const auto p = take("PCOUNT");
        const auto g = take("GCOUNT");
        const std::optional<std::int64_t> pv = p ? FixedInteger(*p) : std::nullopt;
        const std::optional<std::int64_t> gv = g ? FixedInteger(*g) : std::nullopt;
        if (!pv || !gv || *pv < 0 || *gv < 0) return unit;
        pcount = *pv;
        gcount = *gv;
        // An image extension of any other shape is beyond this statement.
        if (unit.image && (pcount != 0 || gcount != 1)) return unit;
    }
    bool seenZero = false;
    bool seenScale = false;
    for (std::size_t i = next; i < cards.size(); ++i) {
        const std::string_view name = Keyword(cards[i]);
        // Mandatory keywords again, random groups, a compressed image, or a header that goes on
        // in cards cfitsio reads as more of these: beyond the statement.
        if (name == "SIMPLE" || name == "BITPIX" || name.starts_with("NAXIS") ||
            name == "XTENSION" || name == "PCOUNT" || name == "GCOUNT" || name == "GROUPS" ||
            name == "ZIMAGE" || name == "HIERARCH" || name == "CONTINUE" || name.starts_with("Z") ||
            name == "END") {
            return unit;
        }
        if (name == "BZERO" || name == "BSCALE") {
            bool& seen = name == "BZERO" ? seenZero : seenScale;
            if (seen) return unit;
            seen = true;
            const std::optional<double> value = FixedReal(cards[i]);
            if (!value) return unit;
            (name == "BZERO" ? unit.bzero : unit.bscale) = *value;
        }
    }
    // The unit's data: |BITPIX|/8 x GCOUNT x (PCOUNT + the product of the axes).
    std::uint64_t elements = unit.axes.empty() ? 0 : 1;
    for (const std::int64_t length : unit.axes) {
        const auto l = static_cast<std::uint64_t>(length);
        if (l != 0 && elements > (std::uint64_t{1} << 50) / l) return unit;
        elements *= l;
    }
    const std::uint64_t perGroup = elements + static_cast<std::uint64_t>(pcount);
    if (perGroup > (std::uint64_t{1} << 50) || static_cast<std::uint64_t>(gcount) > 1000) {
        return unit;
    }
    unit.dataBytes = static_cast<std::uint64_t>(std::abs(unit.bitpix) / 8) *
                     static_cast<std::uint64_t>(gcount) * perGroup;
    unit.understood = true;
    return unit;
}

inline std::int32_t StoredSample(std::span<const std::uint8_t> bytes, std::size_t at, int bitpix) {
    if (bitpix == 8) return bytes[at];
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]));
}

}  // namespace fits_detail

inline ExpectedFits ExpectFits(std::span<const std::uint8_t> bytes) {
    using namespace fits_detail;
    ExpectedFits expected;
    auto refuse = [&](FitsRefusal why) {
        expected.verdict = FitsVerdict::Refused;
        expected.refusal = why;
        return expected;
    };
    // The first unit whose array is not empty: the primary array, else an image extension.
    std::size_t at = 0;
    Unit unit = ReadUnit(bytes, 0, true);
    while (true) {
        if (!unit.understood) return expected;
        if (unit.image && !unit.axes.empty()) break;
        const std::uint64_t padded = (unit.dataBytes + kBlock - 1) / kBlock * kBlock;
        if (padded > bytes.size() - unit.dataAt) return expected;
        at = unit.dataAt + static_cast<std::size_t>(padded);
        if (at == bytes.size()) return refuse(FitsRefusal::NoImage);
        unit = ReadUnit(bytes, at, false);
    }
    const std::vector<std::int64_t>& axes = unit.axes;
    if (axes.size() < 2 || axes.size() > 3 || (axes.size() == 3 && axes[2] != 1)) {
        return refuse(FitsRefusal::Axes);
    }
    if (unit.bitpix != 8 && unit.bitpix != 16) return refuse(FitsRefusal::Samples);
    if (unit.bitpix == 8 && (unit.bscale != 1 || unit.bzero != 0)) {
        return refuse(FitsRefusal::ScaledBytes);
    }
    expected.bitpix = unit.bitpix;
    expected.columns = axes[0];
    expected.lines = axes[1];
    // A file is made of whole blocks: data in a last block cut short is refused too.
    if (unit.dataAt + unit.dataBytes > bytes.size() / kBlock * kBlock) {
        return refuse(FitsRefusal::EndsEarly);
    }
    if (expected.columns == 0 || expected.lines == 0) return refuse(FitsRefusal::NoPixels);
    const bool offset = unit.bscale == 1 && (unit.bzero == 32768 || unit.bzero == 0);
    expected.signedByOrder = unit.bitpix == 16 && unit.bscale == 1 && unit.bzero == 0;
    const auto width = static_cast<std::size_t>(expected.columns);
    const std::size_t sampleBytes = unit.bitpix == 8 ? 1 : 2;
    expected.values.reserve(width * static_cast<std::size_t>(expected.lines));
    for (std::int64_t line = 0; line < expected.lines; ++line) {
        // The first row of the data is the bottom line of the picture.
        const auto row = static_cast<std::size_t>(expected.lines - 1 - line);
        for (std::size_t column = 0; column < width; ++column) {
            const std::int32_t stored = StoredSample(
                bytes, unit.dataAt + (row * width + column) * sampleBytes, unit.bitpix);
            if (unit.bitpix == 8) {
                expected.values.push_back(stored);
            } else if (offset) {
                expected.values.push_back(stored + 32768);
            } else {
                const double value = unit.bzero + unit.bscale * stored;
                if (!(value >= 0 && value <= 65535) || value != std::floor(value)) {
                    expected.faultLine = line;
                    expected.faultColumn = static_cast<std::int64_t>(column);
                    return refuse(FitsRefusal::PixelValue);
                }
                expected.values.push_back(static_cast<std::int32_t>(value));
            }
        }
    }
    expected.verdict = FitsVerdict::Image;
    return expected;
}

}  // namespace vesk::fuzz
