/*
 * Decides from a file's name and its first bytes how the file is to be treated. A name that says
 * raw settles the matter before any content is looked at; otherwise the bytes are tried against
 * the units of the format table and then against the signatures of formats that are only named in
 * a refusal. Raw is also the answer when nothing matched, and RecogniseFormat turns that into a
 * refusal if the name claims an image format. RecogniseFile feeds this chain from the disk and
 * puts the path in front of the reasons it hands back.
 */
#include "core/formats/FileFormat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "core/files/InputFile.h"
#include "core/formats/FormatTable.h"

namespace vesk {

namespace {

using Bytes = std::span<const std::uint8_t>;

bool HasAt(Bytes bytes, std::size_t at, std::string_view expected) {
    return detail::HoldsAt(bytes, at, expected);
}

bool Starts(Bytes bytes, std::string_view expected) { return detail::BeginsWith(bytes, expected); }

using detail::NetpbmMagic;

// The tests are lambdas without captures, which convert to plain function pointers, so the whole
// table can be a constant. The first entry that matches gives the name.
struct Signature {
    const char* name;
    bool (*matches)(Bytes);
};

using namespace std::string_view_literals;

// Formats VESK does not read, by what their files begin with.
constexpr std::array kUnsupported{
    Signature{"JPEG", [](Bytes b) { return Starts(b, "\xFF\xD8\xFF"sv); }},
    Signature{"GIF", [](Bytes b) { return Starts(b, "GIF87a"sv) || Starts(b, "GIF89a"sv); }},
    Signature{"WebP", [](Bytes b) { return Starts(b, "RIFF"sv) && HasAt(b, 8, "WEBP"sv); }},
    Signature{"JPEG 2000",
              [](Bytes b) {
                  // The sv suffix carries the literal's full length; taken as a C string, this
                  // signature would end at its first zero byte and match every file.
                  return Starts(b, "\x00\x00\x00\x0CjP  \r\n\x87\n"sv) ||
                         Starts(b, "\xFF\x4F\xFF\x51"sv);
              }},
    Signature{"JPEG XL",
              [](Bytes b) {
                  return Starts(b, "\xFF\x0A"sv) || Starts(b, "\x00\x00\x00\x0CJXL \r\n\x87\n"sv);
              }},
    Signature{"HEIF",
              [](Bytes b) {
                  // The first four bytes hold the length of the box, which varies, so the test
                  // starts at byte 4. Only the major brand at byte 8 is compared, not the
                  // compatible brands that follow it.
                  return HasAt(b, 4, "ftyp"sv) &&
                         (HasAt(b, 8, "heic"sv) || HasAt(b, 8, "heix"sv) || HasAt(b, 8, "mif1"sv) ||
                          HasAt(b, 8, "msf1"sv) || HasAt(b, 8, "hevc"sv));
              }},
    Signature{"AVIF",
              [](Bytes b) {
                  // Shares "ftyp" with HEIF; the brand alone tells the two apart, so no brand may
                  // stand in both entries.
                  return HasAt(b, 4, "ftyp"sv) && (HasAt(b, 8, "avif"sv) || HasAt(b, 8, "avis"sv));
              }},
    Signature{"PBM (Netpbm bitmap)",
              [](Bytes b) { return NetpbmMagic(b, '1') || NetpbmMagic(b, '4'); }},
    Signature{"PPM (Netpbm colour)",
              [](Bytes b) { return NetpbmMagic(b, '3') || NetpbmMagic(b, '6'); }},
    Signature{"PAM (Netpbm)", [](Bytes b) { return Starts(b, "P7\n"sv); }},
    Signature{"PFM (floating-point Netpbm)",
              [](Bytes b) { return NetpbmMagic(b, 'f') || NetpbmMagic(b, 'F'); }},
    Signature{"MNG", [](Bytes b) { return Starts(b, "\x8AMNG\r\n\x1A\n"sv); }},
    Signature{"JNG", [](Bytes b) { return Starts(b, "\x8BJNG\r\n\x1A\n"sv); }},
    Signature{"Photoshop", [](Bytes b) { return Starts(b, "8BPS"sv); }},
    Signature{"OpenEXR", [](Bytes b) { return Starts(b, "\x76\x2F\x31\x01"sv); }},
    // A first card other than the standard's (FITS files are recognised by that one, FormatUnit).
    Signature{"non-standard FITS", [](Bytes b) { return Starts(b, "SIMPLE  ="sv); }},
    Signature{"DICOM", [](Bytes b) { return HasAt(b, 128, "DICM"sv); }},
    Signature{"Radiance HDR",
              [](Bytes b) { return Starts(b, "#?RADIANCE"sv) || Starts(b, "#?RGBE"sv); }},
    Signature{"QOI", [](Bytes b) { return Starts(b, "qoif"sv); }},
    Signature{"GIMP XCF", [](Bytes b) { return Starts(b, "gimp xcf"sv); }},
    Signature{"PDF", [](Bytes b) { return Starts(b, "%PDF-"sv); }},
};

// The extensions that claim an image format VESK has no unit for.
struct Claim {
    // Written in lower case with its dot, since it is compared with what LowerCaseExtension
    // returns.
    std::string_view extension;
    std::string_view format;
};
constexpr std::array kOtherClaims{Claim{".jpg", "JPEG"}, Claim{".jpeg", "JPEG"}};

// A file whose name says raw is raw whatever its bytes: the raw image has no header to check.
bool NamesRaw(std::string_view fileName) {
    // An extension without a unit gives null and is not raw by name, though its content may still
    // come out as raw.
    const FormatUnit* unit = UnitWithExtension(LowerCaseExtension(fileName));
    return unit != nullptr && unit->format == FileFormat::Raw;
}

}  // namespace

namespace detail {

bool HoldsAt(Bytes bytes, std::size_t at, std::string_view expected) {
    // The size is compared first, so a short file fails to match instead of being read past its
    // end: "WEBP" at 8 needs 12 bytes. memcmp goes by length, so zero bytes in a signature count
    // like the others.
    return bytes.size() >= at + expected.size() &&
           std::memcmp(bytes.data() + at, expected.data(), expected.size()) == 0;
}

bool BeginsWith(Bytes bytes, std::string_view expected) { return HoldsAt(bytes, 0, expected); }

bool NetpbmMagic(Bytes bytes, char kind) {
    // Two characters alone would match much raw data by chance, so a third byte is required, and
    // it must be white space or the start of a comment: "P4\n" matches, "P4x" and a file of just
    // "P4" do not.
    if (bytes.size() < 3 || bytes[0] != 'P' || bytes[1] != static_cast<std::uint8_t>(kind)) {
        return false;
    }
    const auto next = static_cast<char>(bytes[2]);
    return next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '\v' ||
           next == '\f' || next == '#';
}

}  // namespace detail

std::string_view ClaimedFormatOf(std::string_view fileName) {
    const std::string extension = LowerCaseExtension(fileName);
    // The raw unit's extension makes no claim that the content could contradict, so it counts as
    // no claim.
    if (const FormatUnit* unit = UnitWithExtension(extension);
        unit != nullptr && unit->format != FileFormat::Raw) {
        return unit->name;
    }
    for (const Claim& claim : kOtherClaims) {
        if (claim.extension == extension) return claim.format;
    }
    return {};
}

std::string LowerCaseExtension(std::string_view fileName) {
    // The folders are cut off first, or the dot in "/scans.old/page" would give the extension
    // ".old/page".
    const std::size_t slash = fileName.find_last_of('/');
    const std::string_view base =
        slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    // A dot in first place marks a hidden file, not an extension: ".png" has none, while "a.b.PNG"
    // gives ".png".
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string extension(base.substr(dot));
    // tolower is undefined for negative values, which bytes above 0x7f have where char is signed;
    // hence the unsigned char parameter.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

RecognisedFormat FormatOfContent(std::span<const std::uint8_t> firstBytes) {
    // Cut to the same length whatever the caller passes, so the answer does not depend on how much
    // was read. The DICOM entry looks at bytes 128 to 131, so a limit below 132 would keep it from
    // ever matching.
    const Bytes bytes = firstBytes.first(std::min(firstBytes.size(), kFormatSignatureBytes));
    // The units go before the unsupported signatures: the entry for non-standard FITS has a broad
    // test and must see only what the units have turned down. A unit without a test is passed
    // over.
    for (const FormatUnit* unit : Formats()) {
        if (unit->recognises != nullptr && unit->recognises(bytes)) {
            return {unit->format, std::string(unit->name), {}};
        }
    }
    for (const Signature& signature : kUnsupported) {
        if (signature.matches(bytes)) {
            return {FileFormat::Unsupported, signature.name,
                    std::string("it is a ") + signature.name +
                        " file, which VESK does not read (it reads " + ReadFormatNames() +
                        " images and raw files)"};
        }
    }
    // Raw here means that nothing was recognised; the empty reason marks it as no failure.
    return {FileFormat::Raw, {}, {}};
}

RecognisedFormat RecogniseFormat(std::string_view fileName,
                                 std::span<const std::uint8_t> firstBytes) {
    if (NamesRaw(fileName)) return {FileFormat::Raw, {}, {}};
    RecognisedFormat content = FormatOfContent(firstBytes);
    // Recognised content wins over the name: a GIF named "x.jpg" is reported as a GIF. An
    // unsupported format leaves here too, with its reason already set.
    if (content.format != FileFormat::Raw) return content;
    const std::string_view claimed = ClaimedFormatOf(fileName);
    if (claimed.empty()) return content;
    // An empty file gets here only if its name claims an image format; with another name it was
    // returned as raw above.
    std::string reason = firstBytes.empty() ? std::string("the file is empty")
                                            : "its name says " + std::string(claimed) +
                                                  ", but its content is no image format VESK knows";
    return {FileFormat::Refused, std::string(claimed), std::move(reason)};
}

RecognisedFormat RecogniseFile(const std::filesystem::path& path) {
    // A raw image is raw whatever it holds: it is not opened here, so that its descriptor is
    // looked at first and the raw reader reports a file it cannot read.
    if (NamesRaw(path.native())) return {FileFormat::Raw, {}, {}};
    detail::InputFile file;
    std::array<std::uint8_t, kFormatSignatureBytes> head{};
    // Stays -1 when the file cannot be opened, so a failed open and a failed read share the one
    // refusal below. A count of 0 is an empty file and goes on to RecogniseFormat.
    std::int64_t got = -1;
    if (file.open(path)) got = file.read(head.data(), head.size());
    if (got < 0) {
        return {FileFormat::Refused, {}, "cannot read " + path.native() + ": " + file.problem()};
    }
    // Only the bytes actually read are passed on; the zeros behind them in the buffer are not
    // content and must not take part in a match.
    RecognisedFormat format =
        RecogniseFormat(path.native(), std::span(head.data(), static_cast<std::size_t>(got)));
    // The reasons built so far do not name the file. An empty one means that the format was
    // accepted and must stay empty.
    if (!format.reason.empty())
        format.reason = "cannot read " + path.native() + ": " + format.reason;
    return format;
}

}  // namespace vesk
