/*
 * Judges a bitmap's headers from bytes the caller has already fetched, and turns its palette into
 * one tone for each pixel value. BmpHeadersLength goes first: from the opening 18 bytes it tells
 * how long the headers are. CheckBmpHeaders then takes those headers with the file's size, fills a
 * BmpLayout and returns either an empty string or the reason for refusal. TonesOfPalette and
 * ColourEntriesOfPalette work on the palette bytes that the layout describes. The checks run in a
 * fixed order, since later arithmetic relies on limits the earlier ones have set.
 */
#include "core/formats/bmp/BmpHeader.h"

#include <algorithm>
#include <limits>

#include "core/common/TextBuilding.h"

namespace vesk::detail {

namespace {

constexpr std::uint16_t kFileType = 19778;  // "BM"
constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionRunLength8 = 1;

// Low byte first, whatever the machine's own byte order: bytes 66 and 77 give 66 + 77 x 256 =
// 19778, the file mark.
std::uint16_t Get16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}
// Each byte is widened to unsigned before its shift, so a top byte of 128 or more cannot land in
// the sign bit of an int.
std::uint32_t Get32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Only exact sizes pass, which lets CheckBmpHeaders read at fixed offsets: every known size but 12
// is at least 40, and the last field read there ends at byte 36.
bool IsKnownHeaderSize(std::uint32_t bytes) {
    constexpr std::array<std::uint32_t, 7> kSizes{12, 40, 52, 56, 64, 108, 124};
    return std::find(kSizes.begin(), kSizes.end(), bytes) != kSizes.end();
}

std::string DepthRefusal(std::uint16_t bits) {
    switch (bits) {
    case 1:
        return "this is a 1-bit bitmap (2 colours); only 8-bit bitmaps are read";
    case 4:
        return "this is a 4-bit bitmap (up to 16 colours); only 8-bit bitmaps are read";
    case 16:
        return "this is a 16-bit colour bitmap; only 8-bit bitmaps are read";
    case 32:
        return "this is a 32-bit colour bitmap; only 8-bit bitmaps are read";
    default:
        return "only 8-bit bitmaps are read; this one has " + NumberText(bits) + " bits per pixel";
    }
}

std::string CompressionRefusal(std::uint32_t code) {
    const char* name = nullptr;
    switch (code) {
    // Reached only when 24-bit pixels carry code 1; with 8-bit pixels the caller accepts that
    // code.
    case 1:
        name = "8-bit run-length coding, on pixels of another depth";
        break;
    case 2:
        name = "4-bit run-length coding";
        break;
    case 3:
        name = "bit fields";
        break;
    case 4:
        name = "a JPEG image inside the bitmap";
        break;
    case 5:
        name = "a PNG image inside the bitmap";
        break;
    case 6:
        name = "bit fields with alpha";
        break;
    case 11:
    case 12:
    case 13:
        name = "CMYK";
        break;
    default:
        name = "a code the format does not define";
        break;
    }
    return "the bitmap's pixels are stored with compression code " + NumberText(code) + " (" +
           name + "); only uncompressed and 8-bit run-length coded bitmaps are read";
}

}  // namespace

std::size_t BmpHeadersLength(std::span<const std::uint8_t> probe, std::string& reason) {
    // The length is tested before the mark is read, so a probe of 0 or 1 bytes is never read past
    // its end. A file that has the mark but stops before byte 18 gets the next reason instead.
    if (probe.size() < 2 || Get16(probe.data()) != kFileType) {
        reason = "not a bitmap file";
        return 0;
    }
    if (probe.size() < kBmpHeaderProbeBytes) {
        reason = "the file is too short to hold a bitmap header";
        return 0;
    }
    const std::uint32_t infoBytes = Get32(probe.data() + kBmpFileHeaderBytes);
    if (!IsKnownHeaderSize(infoBytes)) {
        reason = "the bitmap's information header is " + NumberText(infoBytes) +
                 " bytes long; the known sizes are 12, 40, 52, 56, 64, 108 and 124 bytes";
        return 0;
    }
    // From 26 to 138, so 0 stays free to mean refusal.
    return kBmpFileHeaderBytes + infoBytes;
}

std::string CheckBmpHeaders(std::span<const std::uint8_t> head, std::uint64_t size,
                            BmpLayout& layout) {
    std::string reason;
    // The span is cut to the smaller of the two lengths because first() must not be asked for more
    // bytes than there are; a short head is then refused by the probe's own test.
    const std::size_t headerEnd =
        BmpHeadersLength(head.first(std::min(head.size(), kBmpHeaderProbeBytes)), reason);
    if (headerEnd == 0) return reason;
    if (head.size() < headerEnd) return "the file is too short to hold a bitmap header";

    const std::uint8_t* info = head.data() + kBmpFileHeaderBytes;
    // True for a total of 14 + 12 = 26 bytes. The fields of this header sit at other offsets, so
    // every read below has to choose by it.
    const bool core = headerEnd == kBmpFileHeaderBytes + kCoreHeaderBytes;
    // The oldest header has 16-bit sizes (no top-down files), no compression and no colour count.
    const std::int64_t width = core ? Get16(info + 4) : static_cast<std::int32_t>(Get32(info + 4));
    // The 16-bit sizes are unsigned, so FFFF hex is 65535 lines; the 32-bit ones are signed, so
    // FFFFFFFF hex is -1, one line stored top-down. Both are held in 64 bits.
    const std::int64_t height = core ? Get16(info + 6) : static_cast<std::int32_t>(Get32(info + 8));
    const std::uint16_t bits = core ? Get16(info + 10) : Get16(info + 14);
    const std::uint32_t compression = core ? kCompressionNone : Get32(info + 16);
    const std::uint32_t colours = core ? 0 : Get32(info + 32);
    const std::uint64_t offset = Get32(head.data() + 10);

    // A JPEG or PNG inside a bitmap gives its own depth, often 0: its compression says more.
    if (compression == 4 || compression == 5) return CompressionRefusal(compression);
    if (bits != 8 && bits != 24) return DepthRefusal(bits);
    // Code 1 goes through only together with 8-bit pixels; everything else but code 0 is refused
    // here. The depth is already known to be 8 or 24.
    if (compression != kCompressionNone && !(bits == 8 && compression == kCompressionRunLength8)) {
        return CompressionRefusal(compression);
    }
    if (width <= 0) return "the bitmap's width is " + NumberText(width) + "; it must be at least 1";
    if (height == 0) return "the bitmap has no lines (its height is 0)";
    // The magnitude of the smallest 32-bit number is no 32-bit number.
    if (height == std::numeric_limits<std::int32_t>::min()) {
        return "the bitmap's height " + NumberText(height) + " is out of range";
    }
    const bool runLength = compression == kCompressionRunLength8;
    if (runLength && height < 0) {
        return "the bitmap is run-length coded with its top line first, which the format does not allow";
    }

    // The layout is filled from here on, while refusals can still follow, so its values count only
    // when the returned string is empty. The casts lose nothing: width is at least 1, and the one
    // height whose negation would not fit has been refused.
    layout.width = static_cast<std::int32_t>(width);
    layout.lines = static_cast<std::int32_t>(height < 0 ? -height : height);
    layout.topDown = height < 0;
    layout.bytesPerPixel = bits / 8;
    layout.runLength = runLength;
    // Adding 3 before the whole-number division rounds up to a multiple of 4: a 24-bit row of 5
    // pixels is 15 bytes, (15 + 3) / 4 * 4 = 16. The product is formed in 64 bits, since three
    // times a large width passes 32 bits.
    layout.rowLength =
        (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(layout.bytesPerPixel) + 3) /
        4 * 4;
    layout.headerEnd = static_cast<std::uint32_t>(headerEnd);
    layout.pixelOffset = offset;
    layout.paletteEntryBytes = core ? 3 : 4;
    layout.paletteEntries = 0;
    if (bits == 8) {
        if (colours > 256) {
            return "the bitmap's palette has " + NumberText(colours) +
                   " entries; an 8-bit bitmap has at most 256";
        }
        if (core) {
            // This header gives no count: the palette runs from the header to the pixels.
            const std::uint64_t room = offset > headerEnd ? offset - headerEnd : 0;
            layout.paletteEntries =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(256, room / 3));
        } else {
            layout.paletteEntries = colours == 0 ? 256 : colours;
        }
    }
    // A colour file may list colours for the display after its header: they are not read.
    layout.paletteEnd =
        headerEnd + static_cast<std::uint64_t>(layout.paletteEntries) * layout.paletteEntryBytes;
    // A gap between palette and pixels is allowed, an overlap is not. With a 40-byte header and
    // 256 entries the palette ends at 14 + 40 + 1024 = 1078: an offset of 1078 passes, 1077 is
    // refused.
    if (offset < layout.paletteEnd) {
        return "the bitmap's pixels start at byte " +
               NumberText(static_cast<std::int64_t>(offset)) +
               (bits == 8 ? ", inside its headers and palette, which end at byte "
                          : ", inside its headers, which end at byte ") +
               NumberText(static_cast<std::int64_t>(layout.paletteEnd));
    }
    // Tested before the pixel data so that a file cut off this early gets the more exact reason.
    if (size < layout.paletteEnd) {
        return bits == 8 ? "the file ends inside its palette" : "the file ends inside its header";
    }
    if (runLength) {
        // The headers cannot tell how long coded data is, so only its start is checked. An offset
        // equal to the size passes here, and the decoder then refuses the empty data.
        if (offset > size) {
            return "the bitmap's pixels start at byte " +
                   NumberText(static_cast<std::int64_t>(offset)) + ", past the end of the file (" +
                   NumberText(static_cast<std::int64_t>(size)) + " bytes)";
        }
    } else {
        // Fits in 64 bits: at most 2^32 + (2^31 - 1) x (3 x (2^31 - 1) + 3), about 1.4 x 10^19.
        const std::uint64_t promised =
            offset + static_cast<std::uint64_t>(layout.lines) * layout.rowLength;
        if (size < promised) {
            // Built in one block: this is the refusal of a hostile header, which should cost next
            // to nothing.
            std::string text;
            // The fixed words take 79 characters, which leaves 41 for the two numbers.
            text.reserve(120);
            text.append("the file is shorter than its header says: it holds ")
                .append(NumberText(static_cast<std::int64_t>(size)))
                .append(" bytes, its header promises ")
                .append(NumberText(static_cast<std::int64_t>(promised)));
            return text;
        }
    }
    // Keeps the bytes of one row, without fill, within a signed 32-bit number: at 3 bytes a pixel
    // the widest row is 715827882 pixels.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(layout.bytesPerPixel) >
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return "the bitmap is too wide to be read (" + NumberText(width) + " pixels of " +
               NumberText(layout.bytesPerPixel) + " bytes)";
    }
    return {};
}

// An entry cut short at the end of the palette is dropped by the division, and an entry size of 0
// counts as no palette instead of dividing by zero. Only the first three bytes of an entry are
// compared.
ToneTable TonesOfPalette(std::span<const std::uint8_t> palette, std::uint32_t entryBytes) {
    const std::size_t entries =
        entryBytes == 0 ? 0 : std::min<std::size_t>(256, palette.size() / entryBytes);
    // No palette at all tells nothing about the tones: the values are the tones.
    if (entries == 0) return IdentityTones();
    ToneTable tones{};  // past the last entry, and for an entry of colour: 0
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = palette.data() + i * entryBytes;  // blue, green, red
        if (entry[0] == entry[1] && entry[1] == entry[2]) tones[i] = entry[0];
    }
    return tones;
}

// Needed beside the tone table, where an entry of colour and a black one both give 0. It must
// count entries just as TonesOfPalette does, so that both speak of the same values; values past
// the last entry are not marked as colour.
ColourEntries ColourEntriesOfPalette(std::span<const std::uint8_t> palette,
                                     std::uint32_t entryBytes) {
    const std::size_t entries =
        entryBytes == 0 ? 0 : std::min<std::size_t>(256, palette.size() / entryBytes);
    ColourEntries colour;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = palette.data() + i * entryBytes;
        if (entry[0] != entry[1] || entry[1] != entry[2]) colour.set(i);
    }
    return colour;
}

ToneTable IdentityTones() {
    ToneTable tones{};
    for (std::size_t i = 0; i < tones.size(); ++i) tones[i] = static_cast<std::uint8_t>(i);
    return tones;
}

// All 256 values must match, so a shorter grey ramp is no identity: its missing entries are 0.
bool IsIdentity(const ToneTable& tones) { return tones == IdentityTones(); }

}  // namespace vesk::detail
