#include "core/formats/FitsFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fitsio.h>
#include <unistd.h>
#include <zlib.h>

#include "core/common/Texts.h"
#include "core/files/InputFile.h"
#include "core/files/MemoryBudget.h"

namespace vesk {

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// The first card of every FITS file: SIMPLE, the value T at its 30th column.
constexpr std::string_view kFirstCard = "SIMPLE  =                    T"sv;
// A FITS file is made of blocks of this many bytes; its first header is one at least.
constexpr std::uint64_t kBlockBytes = 2880;
constexpr const char* kEndsEarly = "the file ends before its image data does";
constexpr const char* kDeepRefusal =
    "it is a 16-bit image; VESK reads images of 8 bits or fewer per sample";
// What cfitsio holds for an open file whatever the image: its blocks, and a buffer of samples
// it converts through, with room for its headers' bookkeeping.
constexpr std::uint64_t kCfitsioBytes =
    std::uint64_t{NIOBUF} * IOBUFLEN + (std::uint64_t{64} << 10);

// The file read, or the bytes of one held in memory.
struct Source {
    detail::InputFile* file = nullptr;
    const fs::path* path = nullptr;
    std::span<const std::uint8_t> bytes;
    [[nodiscard]] std::uint64_t size() const {
        return file != nullptr ? file->size() : bytes.size();
    }
};

// cfitsio's hold on one file, closed whatever happens. Not moved: cfitsio's memory driver keeps
// the addresses of `memory_` and `memorySize_`.
class FitsHandle {
public:
    FitsHandle() = default;
    ~FitsHandle() {
        if (fits_ != nullptr) {
            int status = 0;
            fits_close_file(fits_, &status);
        }
    }
    FitsHandle(const FitsHandle&) = delete;
    FitsHandle& operator=(const FitsHandle&) = delete;

    // cfitsio's status, 0 when the file is open.
    [[nodiscard]] int open(const Source& source) {
        int status = 0;
        if (source.file != nullptr) {
            // The descriptor's name opens the file that was opened and checked, in cfitsio's
            // plain syntax; without /proc, the absolute path, which never begins with the "~" or
            // the spaces cfitsio would interpret.
            std::string name = "/proc/self/fd/" + std::to_string(source.file->descriptor());
            if (::access(name.c_str(), R_OK) != 0) name = fs::absolute(*source.path).string();
            fits_open_diskfile(&fits_, name.c_str(), READONLY, &status);
        } else {
            // Read only: cfitsio never writes to the bytes nor reallocates them.
            // Whole blocks: cfitsio reads memory a block at a time, past the end of a last block
            // cut short (it refuses to read such a block of a file: Read refuses the image there),
            // and ReadFitsBytes gives it room beyond.
            memory_ = const_cast<std::uint8_t*>(source.bytes.data());
            memorySize_ = source.bytes.size() / kBlockBytes * kBlockBytes;
            static std::atomic<unsigned> opened{0};
            const std::string name = "vesk-memory-" + std::to_string(opened.fetch_add(1));
            fits_open_memfile(&fits_, name.c_str(), READONLY, &memory_, &memorySize_, 0, nullptr,
                              &status);
        }
        if (status != 0) fits_ = nullptr;
        return status;
    }
    [[nodiscard]] fitsfile* get() const { return fits_; }

private:
    fitsfile* fits_ = nullptr;
    void* memory_ = nullptr;
    std::size_t memorySize_ = 0;
};

std::string Number(double value) {
    std::array<char, 32> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return std::string(digits.data(), end);
}

std::string Number(std::int64_t value) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return std::string(digits.data(), end);
}

// cfitsio's words for a failure, as a reason; its stack of messages is cleared, since those name
// the file by the descriptor's name.
std::string Damaged(int status) {
    fits_clear_errmsg();
    if (status == END_OF_FILE) return kEndsEarly;
    std::array<char, FLEN_STATUS> text{};
    fits_get_errstatus(status, text.data());
    return std::string("the FITS data is damaged (") + text.data() + ")";
}

// a x b, the largest number when that passes 64 bits.
std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return a * b;
}

std::uint64_t Plus(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// How the stored samples of a 16-bit image become its values.
enum class Scaling { Unsigned, Signed, Scaled };

// The image the reader reads, as its header describes it.
struct FitsImage {
    int bitpix = 0;
    std::int64_t columns = 0;
    std::int64_t lines = 0;
    double bzero = 0;
    double bscale = 1;
    Scaling scaling = Scaling::Signed;
    bool compressed = false;
    // Where its data begins, and how many bytes of the file it takes: the samples, or for a
    // compressed image the table of its tiles and their heap.
    std::uint64_t dataAt = 0;
    std::uint64_t dataBytes = 0;
    // What cfitsio holds of its own while it reads the image.
    std::uint64_t readerBytes = kCfitsioBytes;
};

// A number of the current header; `fallback` when the keyword is not there. The value's text is
// read as it stands and turned into a number here: cfitsio's own conversion of a long value that
// is no number overruns its message's buffer, which ends the program.
template <class Value>
Value Keyword(fitsfile* fits, int /*type*/, const char* name, Value fallback, int& status) {
    if (status != 0) return fallback;
    std::array<char, FLEN_VALUE> text{};
    int found = 0;
    fits_read_keyword(fits, name, text.data(), nullptr, &found);
    if (found == KEY_NO_EXIST) {
        fits_clear_errmsg();
        return fallback;
    }
    if (found != 0) {
        status = found;
        return fallback;
    }
    std::string_view value(text.data());
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    if (value.starts_with('+')) value.remove_prefix(1);
    Value number = fallback;
    if constexpr (std::is_floating_point_v<Value>) {
        // The format's exponents are written with E or D.
        std::string digits(value);
        for (char& c : digits) {
            if (c == 'D' || c == 'd') c = 'E';
        }
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error != std::errc() || end != digits.data() + digits.size()) status = BAD_C2D;
    } else {
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), number);
        if (error != std::errc() || end != value.data() + value.size()) status = BAD_C2I;
    }
    return status != 0 ? fallback : number;
}

// Empty when the bytes begin with the first card of a FITS file and hold its first header's
// block, else the reason.
std::string CheckStart(const Source& source) {
    std::array<std::uint8_t, kFirstCard.size()> head{};
    std::size_t got = 0;
    if (source.file != nullptr) {
        const std::int64_t read = source.file->readAt(0, head.data(), head.size());
        if (read < 0) return source.file->problem();
        got = static_cast<std::size_t>(read);
    } else {
        got = std::min(source.bytes.size(), head.size());
        if (got > 0) std::memcpy(head.data(), source.bytes.data(), got);
    }
    if (got < head.size() || std::memcmp(head.data(), kFirstCard.data(), head.size()) != 0) {
        return "not a FITS file";
    }
    if (source.size() < kBlockBytes) return "the file ends before its first header does";
    return {};
}

// "3 axes (37 x 23 x 3)"
std::string AxesText(const std::vector<LONGLONG>& sizes) {
    std::string text = Number(static_cast<std::int64_t>(sizes.size()));
    text.append(sizes.size() == 1 ? " axis" : " axes");
    if (sizes.size() > 9) return text;
    text.append(" (");
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (i > 0) text.append(" x ");
        text.append(Number(static_cast<std::int64_t>(sizes[i])));
    }
    return text.append(")");
}

// Empty when BITPIX is one VESK reads, else the reason.
std::string CheckSamples(int bitpix) {
    if (bitpix == BYTE_IMG || bitpix == SHORT_IMG) return {};
    const std::string bits = Number(static_cast<std::int64_t>(std::abs(bitpix)));
    const std::string what = bitpix > 0 ? "-bit integers" : "-bit floating-point numbers";
    return "it is a FITS image of " + bits + what +
           "; VESK reads FITS images of 8-bit or 16-bit integers";
}

// Reads `count` bytes at `at` of the source: false when it holds fewer.
bool ReadSourceAt(const Source& source, std::uint64_t at, std::uint8_t* into, std::size_t count) {
    if (source.file != nullptr) {
        return source.file->readAt(at, into, count) == static_cast<std::int64_t>(count);
    }
    if (at > source.bytes.size() || source.bytes.size() - at < count) return false;
    std::memcpy(into, source.bytes.data() + at, count);
    return true;
}

// Empty unless `card` is one of a compressed image's keywords that cfitsio reads as a number
// (ZBITPIX, ZNAXISn, ZTILEn, ZVALn, ...) and its value is no plain number: cfitsio's message
// about a long value that is none overruns its buffer, which ends the program.
std::string CheckCompressionNumber(std::string_view card) {
    if (!card.starts_with('Z') || card.substr(8, 2) != "= ") return {};
    std::string_view keyword = card.substr(0, 8);
    keyword.remove_suffix(keyword.size() - std::min(keyword.find(' '), keyword.size()));
    // The ones it reads as text or as true or false.
    for (const std::string_view text : {"ZCMPTYPE"sv, "ZQUANTIZ"sv, "ZTENSION"sv, "ZHECKSUM"sv,
                                        "ZDATASUM"sv, "ZIMAGE"sv, "ZSIMPLE"sv, "ZEXTEND"sv}) {
        if (keyword == text) return {};
    }
    if (keyword.starts_with("ZNAME") || keyword.starts_with("ZFORM") ||
        keyword.starts_with("ZCTYP")) {
        return {};
    }
    std::string_view value = card.substr(10);
    value.remove_suffix(value.size() - std::min(value.find('/'), value.size()));
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    const bool number = !value.empty() && value.size() <= 20 &&
                        value.find_first_not_of("0123456789+-.EeDd") == std::string_view::npos;
    // A tile of no pixels, or an axis of none (the size of a tile ZTILEn does not give): cfitsio
    // divides by it.
    const bool axis = keyword.starts_with("ZNAXIS") && keyword.size() > 6;
    if (number && (keyword.starts_with("ZTILE") || axis) &&
        (value.find_first_not_of("+0123456789") != std::string_view::npos ||
         value.find_first_not_of("+0") == std::string_view::npos)) {
        return "the FITS data is damaged (the compressed image's " + std::string(keyword) +
               (axis ? " is no length of an axis)" : " is no size of a tile)");
    }
    if (number) return {};
    return "the FITS data is damaged (the compressed image's " + std::string(keyword) +
           " is no number)";
}

// Empty unless the header at `at` is a table's that does not say, in a card of its own before its
// END, how many fields it has, as a whole number up to 999 (the format's most): cfitsio allocates
// a description of every field a table's header claims as it moves to the table, and a header of
// a few bytes could claim billions, or, with the card missing or out of step, a count cfitsio
// never read. Any other header is left to cfitsio, which refuses what it cannot read.
std::string CheckTableFields(const Source& source, std::uint64_t at) {
    constexpr std::size_t kCard = 80;
    constexpr std::int64_t kMostFields = 999;
    std::string damaged =
        "the FITS data is damaged (a table's header does not say how many fields it has, up to "
        "999)";
    std::array<std::uint8_t, kBlockBytes> block{};
    if (!ReadSourceAt(source, at, block.data(), block.size())) return {};
    const std::string_view first(reinterpret_cast<const char*>(block.data()), kCard);
    if (!first.starts_with("XTENSION= 'BINTABLE'") && !first.starts_with("XTENSION= 'TABLE")) {
        return {};
    }
    // The keywords the format puts first in a table's header, in their order, each a whole
    // number: cfitsio goes on with counts it never read when one of them is not.
    constexpr std::array kFirst{"BITPIX  = "sv, "NAXIS   = "sv, "NAXIS1  = "sv,
                                "NAXIS2  = "sv, "PCOUNT  = "sv, "GCOUNT  = "sv};
    for (std::size_t i = 0; i < kFirst.size(); ++i) {
        const std::string_view text(reinterpret_cast<const char*>(block.data() + (i + 1) * kCard),
                                    kCard);
        std::string_view value = text.substr(10);
        value.remove_suffix(value.size() - std::min(value.find('/'), value.size()));
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
        if (value.starts_with('+') || value.starts_with('-')) value.remove_prefix(1);
        if (!text.starts_with(kFirst[i]) || value.empty() || value.size() > 19 ||
            value.find_first_not_of("0123456789") != std::string_view::npos) {
            std::string_view keyword = kFirst[i].substr(0, 8);
            keyword.remove_suffix(keyword.size() - std::min(keyword.find(' '), keyword.size()));
            return "the FITS data is damaged (a table's header does not give its " +
                   std::string(keyword) + " as a whole number in its place)";
        }
    }
    bool fieldsSaid = false;
    // The compressed image's keywords seen: cfitsio, given one twice or one without its "= ",
    // went on with a size of 0 and divided by it.
    std::vector<std::string> compression;
    for (std::uint64_t blockAt = at; ReadSourceAt(source, blockAt, block.data(), block.size());
         blockAt += kBlockBytes) {
        for (std::size_t card = 0; card < kBlockBytes; card += kCard) {
            const std::string_view text(reinterpret_cast<const char*>(block.data() + card), kCard);
            if (text.starts_with("END     ")) return fieldsSaid ? std::string() : damaged;
            // Cards of the format's text: printable characters, a keyword of its letters, digits,
            // hyphens and underscores, then blanks.
            const std::string_view keyword = text.substr(0, 8);
            const std::size_t letters =
                keyword.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");
            const bool printable = std::all_of(text.begin(), text.end(),
                                               [](char c) { return c >= 0x20 && c <= 0x7e; });
            if (!printable || (letters != std::string_view::npos &&
                               keyword.find_first_not_of(' ', letters) != std::string_view::npos)) {
                return "the FITS data is damaged (a table's header holds a card that is not of "
                       "the format's text)";
            }
            if (keyword.starts_with('Z')) {
                if (std::find(compression.begin(), compression.end(), keyword) !=
                        compression.end() ||
                    text.substr(8, 2) != "= ") {
                    return "the FITS data is damaged (the compressed image's " +
                           std::string(keyword.substr(0, std::min(letters, keyword.size()))) +
                           " is given twice, or without its value)";
                }
                compression.emplace_back(keyword);
            }
            if (std::string reason = CheckCompressionNumber(text); !reason.empty()) return reason;
            if (fieldsSaid || !text.starts_with("TFIELDS =")) continue;
            // A whole number, then blanks or a comment: anything cfitsio could read as more.
            std::string_view value = text.substr(10);
            value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
            if (value.starts_with('+')) value.remove_prefix(1);
            std::int64_t fields = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), fields);
            std::string_view rest(end, static_cast<std::size_t>(value.data() + value.size() - end));
            rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
            if (error == std::errc() && fields >= 0 && fields <= kMostFields &&
                (rest.empty() || rest[0] == '/')) {
                fieldsSaid = true;
                continue;
            }
            std::string_view claimed = text.substr(10, 20);
            claimed.remove_prefix(std::min(claimed.find_first_not_of(' '), claimed.size()));
            return "the FITS data is damaged (a table claims " + std::string(claimed) +
                   " fields, where the format allows at most 999)";
        }
    }
    return damaged;
}

// Whether a Rice-coded tile of `pixels` samples of `bytePix` bytes, in blocks of `blockSize`,
// ends within its `bytes`. As the method codes it: the first sample whole, then for each block a
// code of 3, 4 or 5 bits (for samples of 1, 2 or 4 bytes) giving the number of low bits of each
// difference, 0 for a block of equal samples, the largest for samples stored whole; else each
// difference is a run of zero bits ended by a one, then its low bits. cfitsio's decoder reads
// on past the end of a tile cut short (a run of zero bits goes on into whatever memory follows),
// so every Rice tile is walked through here first.
bool RiceTileEndsInside(std::span<const std::uint8_t> bytes, std::uint64_t pixels,
                        std::uint64_t blockSize, unsigned bytePix) {
    const unsigned codeBits = bytePix == 1 ? 3 : bytePix == 2 ? 4 : 5;
    const unsigned wholeCode = bytePix == 1 ? 6 : bytePix == 2 ? 14 : 25;
    const std::uint64_t sampleBits = 8ULL * bytePix;
    if (bytes.size() <= bytePix) return false;
    const std::span<const std::uint8_t> stream = bytes.subspan(bytePix);
    const std::uint64_t bits = 8ULL * stream.size();
    std::uint64_t at = 0;
    auto next = [&]() {
        const std::uint64_t i = at++;
        return (stream[i / 8] >> (7 - i % 8)) & 1U;
    };
    for (std::uint64_t done = 0; done < pixels;) {
        if (bits - at < codeBits) return false;
        unsigned code = 0;
        for (unsigned i = 0; i < codeBits; ++i) code = code << 1 | next();
        const std::uint64_t block = std::min(blockSize, pixels - done);
        done += block;
        if (code == 0) continue;
        const unsigned lowBits = code - 1;
        if (lowBits == wholeCode) {
            if ((bits - at) / sampleBits < block) return false;
            at += block * sampleBits;
            continue;
        }
        for (std::uint64_t i = 0; i < block; ++i) {
            // The run of zeros and its one, a whole byte of zeros at a time where it can.
            while (true) {
                if (at == bits) return false;
                if (at % 8 == 0 && stream[at / 8] == 0) {
                    at += 8;
                    continue;
                }
                if (next() != 0) break;
            }
            if (bits - at < lowBits) return false;
            at += lowBits;
        }
    }
    return true;
}

// Whether a tile deflated by zlib (with a gzip or zlib wrapper) inflates, all of its bytes, to at
// most `most` bytes. cfitsio inflates such a tile into a buffer it grows as it goes, and on some
// damaged tiles goes on growing it for ever.
bool TileInflatesWithin(std::span<const std::uint8_t> bytes, std::uint64_t most) {
    std::vector<std::uint8_t> out;
    try {
        out.resize(static_cast<std::size_t>(most) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 32) != Z_OK) return false;
    stream.next_in = const_cast<std::uint8_t*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0 && stream.total_out <= most;
    inflateEnd(&stream);
    return whole;
}

// What the tiles of a compressed image take, and whether they lie where they should.
struct Tiles {
    std::uint64_t longest = 0;  // the bytes of the longest tile in the heap
};

// Empty when every tile of the compressed image lies in the heap of its table, every tile coded
// with Rice's method ends within its bytes and every one deflated inflates within its pixels;
// else the reason (a method whose tiles are not walked through so is refused). cfitsio allocates
// the bytes a tile's descriptor claims before it reads them (a descriptor of 8 bytes could claim
// gigabytes), and decodes a Rice tile without looking where it ends.
std::string CheckTiles(fitsfile* fits, const Source& source, std::uint64_t heapAt,
                       std::uint64_t heapBytes, const std::vector<LONGLONG>& sizes, int bitpix,
                       Tiles& tiles) {
    int status = 0;
    int columns = 0;
    LONGLONG rows = 0;
    fits_get_num_cols(fits, &columns, &status);
    fits_get_num_rowsll(fits, &rows, &status);
    for (int column = 1; column <= columns && status == 0; ++column) {
        int type = 0;
        LONGLONG repeat = 0;
        LONGLONG width = 0;
        fits_get_coltypell(fits, column, &type, &repeat, &width, &status);
        // Arrays of variable length, which the heap holds, have negative types.
        if (status != 0 || type >= 0) continue;
        for (LONGLONG row = 1; row <= rows && status == 0; ++row) {
            LONGLONG length = 0;
            LONGLONG offset = 0;
            fits_read_descriptll(fits, column, row, &length, &offset, &status);
            if (status != 0) break;
            const std::uint64_t bytes =
                Times(static_cast<std::uint64_t>(std::max<LONGLONG>(length, 0)),
                      static_cast<std::uint64_t>(std::max<LONGLONG>(width, 1)));
            if (length < 0 || offset < 0 ||
                Plus(static_cast<std::uint64_t>(offset), bytes) > heapBytes) {
                return "the FITS data is damaged (tile " + Number(static_cast<std::int64_t>(row)) +
                       " of the compressed image lies outside the table's heap)";
            }
            tiles.longest = std::max(tiles.longest, bytes);
        }
    }
    if (status != 0) return Damaged(status);

    std::array<char, FLEN_VALUE> methodName{};
    int found = 0;
    fits_read_key(fits, TSTRING, "ZCMPTYPE", methodName.data(), nullptr, &found);
    const std::string_view method(methodName.data());
    const bool rice = method == "RICE_1" || method == "RICE_ONE";
    const bool gzip = method == "GZIP_1" || method == "GZIP_2";
    if (found == 0 && !rice && !gzip && method != "NOCOMPRESS") {
        // Decoders that are not walked through first, as cfitsio's Rice and zlib ones are.
        return "it is a FITS image compressed with " + std::string(method) +
               "; VESK reads FITS images uncompressed or compressed with RICE_1 or GZIP";
    }
    int column = 0;
    if (found == 0) {
        fits_get_colnum(fits, CASEINSEN, const_cast<char*>("COMPRESSED_DATA"), &column, &found);
    }
    if (found != 0 || (!rice && !gzip)) {
        fits_clear_errmsg();
        return {};
    }
    // The method's parameters, as cfitsio takes them: blocks of 32 samples of 4 bytes unless
    // the header says otherwise.
    std::uint64_t blockSize = 32;
    unsigned bytePix = 4;
    for (int i = 1; i <= 9; ++i) {
        std::array<char, FLEN_VALUE> name{};
        int missing = 0;
        fits_read_key(fits, TSTRING, ("ZNAME" + std::to_string(i)).c_str(), name.data(), nullptr,
                      &missing);
        if (missing != 0) break;
        LONGLONG value = 0;
        fits_read_key(fits, TLONGLONG, ("ZVAL" + std::to_string(i)).c_str(), &value, nullptr,
                      &missing);
        if (missing != 0) break;
        // Blocks of no samples: cfitsio's decoder would never get on.
        if (std::string_view(name.data()) == "BLOCKSIZE" && value < 1) {
            return "the FITS data is damaged (the compressed image's blocks hold no samples)";
        }
        if (std::string_view(name.data()) == "BLOCKSIZE")
            blockSize = static_cast<std::uint64_t>(std::max<LONGLONG>(value, 1));
        if (std::string_view(name.data()) == "BYTEPIX")
            bytePix = value == 1 ? 1 : value == 2 ? 2 : 4;
    }
    fits_clear_errmsg();
    // Tiles cover the image in rows of tiles, the last of each row and column cut to the image.
    const auto tileColumns = Keyword<LONGLONG>(fits, TLONGLONG, "ZTILE1", sizes[0], status);
    const auto tileLines = Keyword<LONGLONG>(fits, TLONGLONG, "ZTILE2", 1, status);
    if (status != 0) return Damaged(status);
    // Sides beyond any image VESK reads (its raster counts in 32 bits) are refused as such later;
    // they are not walked through here, where they would overflow.
    constexpr LONGLONG kLargest = 0x7fffffff;
    if (sizes[0] > kLargest || sizes[1] > kLargest || tileColumns > kLargest ||
        tileLines > kLargest) {
        return {};
    }
    if (tileColumns <= 0 || tileLines <= 0)
        return "the FITS data is damaged (its tiles have no size)";
    const LONGLONG across = (sizes[0] + tileColumns - 1) / tileColumns;
    const std::uint64_t sampleBytes = bitpix == BYTE_IMG ? 1 : 2;
    std::vector<std::uint8_t> tile;
    for (LONGLONG row = 1; row <= rows; ++row) {
        LONGLONG length = 0;
        LONGLONG offset = 0;
        fits_read_descriptll(fits, column, row, &length, &offset, &status);
        if (status != 0) return Damaged(status);
        if (length == 0) continue;  // stored otherwise, in another column
        const LONGLONG index = row - 1;
        const LONGLONG left = index % std::max<LONGLONG>(across, 1) * tileColumns;
        const LONGLONG top = index / std::max<LONGLONG>(across, 1) * tileLines;
        const LONGLONG width = std::clamp<LONGLONG>(sizes[0] - left, 0, tileColumns);
        const LONGLONG height = std::clamp<LONGLONG>(sizes[1] - top, 0, tileLines);
        tile.resize(static_cast<std::size_t>(length));
        if (!ReadSourceAt(source, heapAt + static_cast<std::uint64_t>(offset), tile.data(),
                          tile.size()) ||
            !(rice ? RiceTileEndsInside(tile, static_cast<std::uint64_t>(width * height), blockSize,
                                        bytePix)
                   : TileInflatesWithin(
                         tile, static_cast<std::uint64_t>(width * height) * sampleBytes))) {
            return "the FITS data is damaged (tile " + Number(static_cast<std::int64_t>(row)) +
                   " of the compressed image does not decode to its pixels)";
        }
    }
    return {};
}

// Moves to the image the reader reads and describes it: empty, or the reason.
std::string Examine(fitsfile* fits, const Source& source, FitsImage& image) {
    int status = 0;
    int axes = 0;
    fits_get_img_dim(fits, &axes, &status);
    // An empty primary array: the first image extension that is not empty holds the picture.
    while (status == 0 && axes == 0) {
        LONGLONG headAt = 0;
        LONGLONG dataAt = 0;
        LONGLONG nextAt = 0;
        if (fits_get_hduaddrll(fits, &headAt, &dataAt, &nextAt, &status) != 0) break;
        if (std::string reason = CheckTableFields(source, static_cast<std::uint64_t>(nextAt));
            !reason.empty()) {
            return reason;
        }
        int type = 0;
        if (fits_movrel_hdu(fits, 1, &type, &status) != 0) break;
        if (type == IMAGE_HDU) fits_get_img_dim(fits, &axes, &status);
    }
    if (status == END_OF_FILE) {
        fits_clear_errmsg();
        return "it holds no image (its primary array is empty, and no image extension follows)";
    }
    if (status != 0) return Damaged(status);
    std::vector<LONGLONG> sizes(static_cast<std::size_t>(axes));
    fits_get_img_type(fits, &image.bitpix, &status);
    fits_get_img_sizell(fits, axes, sizes.data(), &status);
    if (status != 0) return Damaged(status);
    if (axes < 2 || axes > 3 || (axes == 3 && sizes[2] != 1)) {
        return "it is a FITS image of " + AxesText(sizes) +
               "; VESK reads FITS images of 2 axes (or of 3, the third 1 long)";
    }
    if (std::string reason = CheckSamples(image.bitpix); !reason.empty()) return reason;
    image.columns = sizes[0];
    image.lines = sizes[1];
    image.bzero = Keyword(fits, TDOUBLE, "BZERO", 0.0, status);
    image.bscale = Keyword(fits, TDOUBLE, "BSCALE", 1.0, status);
    int compressed = fits_is_compressed_image(fits, &status);
    image.compressed = compressed != 0;
    LONGLONG headAt = 0;
    LONGLONG dataAt = 0;
    LONGLONG dataEnd = 0;
    fits_get_hduaddrll(fits, &headAt, &dataAt, &dataEnd, &status);
    if (status != 0) return Damaged(status);
    image.dataAt = static_cast<std::uint64_t>(std::max<LONGLONG>(dataAt, 0));
    const std::uint64_t pixels = Times(static_cast<std::uint64_t>(std::max<LONGLONG>(sizes[0], 0)),
                                       static_cast<std::uint64_t>(std::max<LONGLONG>(sizes[1], 0)));
    if (!image.compressed) {
        image.dataBytes = Times(pixels, image.bitpix == BYTE_IMG ? 1 : 2);
    } else {
        // The table of tiles (a row each) and the heap of their compressed bytes; cfitsio reads a
        // tile's bytes whole, and holds the tile decompressed, in samples of up to 8 bytes, twice
        // (as it decodes, and the last one kept).
        const auto rowBytes = Keyword<LONGLONG>(fits, TLONGLONG, "NAXIS1", 0, status);
        const auto rows = Keyword<LONGLONG>(fits, TLONGLONG, "NAXIS2", 0, status);
        const auto heap = Keyword<LONGLONG>(fits, TLONGLONG, "PCOUNT", 0, status);
        const auto tileColumns = Keyword<LONGLONG>(fits, TLONGLONG, "ZTILE1", sizes[0], status);
        const auto tileLines = Keyword<LONGLONG>(fits, TLONGLONG, "ZTILE2", 1, status);
        if (status != 0) return Damaged(status);
        auto positive = [](LONGLONG value) {
            return static_cast<std::uint64_t>(std::max<LONGLONG>(value, 0));
        };
        // The heap follows the table unless THEAP says otherwise.
        const auto tableBytes = static_cast<LONGLONG>(std::min<std::uint64_t>(
            Times(positive(rowBytes), positive(rows)), std::numeric_limits<LONGLONG>::max()));
        const auto heapStart = Keyword<LONGLONG>(fits, TLONGLONG, "THEAP", tableBytes, status);
        if (status != 0) return Damaged(status);
        const std::uint64_t heapBytes = positive(heap);
        image.dataBytes = Plus(Times(positive(rowBytes), positive(rows)), heapBytes);
        // The tiles are read where they lie only when the table and its heap are in the file's
        // whole blocks (Read refuses the image otherwise): cfitsio reads a block at a time, and
        // from memory past the end of a last block cut short.
        if (Plus(image.dataAt, image.dataBytes) > source.size() / kBlockBytes * kBlockBytes) {
            return {};
        }
        Tiles tiles;
        if (std::string reason = CheckTiles(fits, source, Plus(image.dataAt, positive(heapStart)),
                                            heapBytes, sizes, image.bitpix, tiles);
            !reason.empty()) {
            return reason;
        }
        // A tile inflated by zlib may grow beyond its pixels before cfitsio finds it too long:
        // at most 1032 times its bytes.
        const std::uint64_t tile = Times(Times(positive(tileColumns), positive(tileLines)), 16);
        image.readerBytes =
            Plus(Plus(image.readerBytes, std::max(tile, Times(tiles.longest, 1032))),
                 std::min(heapBytes, source.size()));
    }
    if (image.bitpix == BYTE_IMG) return {};
    if (image.bscale == 1 && image.bzero == 32768) {
        image.scaling = Scaling::Unsigned;
    } else if (image.bscale == 1 && image.bzero == 0) {
        image.scaling = Scaling::Signed;
    } else {
        image.scaling = Scaling::Scaled;
    }
    return {};
}

// Reads every row of the image into `rows` (a raster of its size, of bytes or of 16-bit
// samples), the file's last row into line 0: 0, or cfitsio's status.
template <class Cell>
int ReadRows(fitsfile* fits, const FitsImage& image, Raster<Cell>& raster) {
    int status = 0;
    // The stored samples themselves: the reader applies BZERO and BSCALE.
    fits_set_bscale(fits, 1.0, 0.0, &status);
    const int type = sizeof(Cell) == 1 ? TBYTE : TSHORT;
    for (std::int64_t row = 0; row < image.lines && status == 0; ++row) {
        std::array<LONGLONG, 3> first{1, row + 1, 1};
        int anyUndefined = 0;
        const auto line = static_cast<std::int32_t>(image.lines - 1 - row);
        fits_read_pixll(fits, type, first.data(), image.columns, nullptr, raster.row(line).data(),
                        &anyUndefined, &status);
    }
    return status;
}

// The stored signed samples as the image's values: 32768 added (unsigned samples, stored offset
// by -32768, and signed ones read by order alike), or BZERO and BSCALE applied, each value a whole
// number from 0 to 65535 (else the reason).
std::string ToValues(const FitsImage& image, DeepRaster& raster) {
    for (std::int32_t line = 0; line < raster.lines(); ++line) {
        const std::span<std::uint16_t> row = raster.row(line);
        if (image.scaling != Scaling::Scaled) {
            for (std::uint16_t& sample : row) sample ^= 0x8000U;
            continue;
        }
        for (std::size_t column = 0; column < row.size(); ++column) {
            const double stored = std::bit_cast<std::int16_t>(row[column]);
            const double value = image.bzero + image.bscale * stored;
            if (!(value >= 0 && value <= 65535) || value != std::floor(value)) {
                return "its samples, scaled by BSCALE " + Number(image.bscale) + " and BZERO " +
                       Number(image.bzero) +
                       ", are not all whole numbers from 0 to 65535 (the pixel at line " +
                       Number(static_cast<std::int64_t>(line)) + ", column " +
                       Number(static_cast<std::int64_t>(column)) + " is " + Number(value) +
                       "); VESK reads 16-bit FITS images of such values";
            }
            row[column] = static_cast<std::uint16_t>(value);
        }
    }
    return {};
}

GreyImageResult Read(const Source& source, const GreyReadLimits& limits) {
    if (std::string reason = CheckStart(source); !reason.empty()) {
        return GreyImageResult::refused(std::move(reason));
    }
    FitsHandle handle;
    if (const int status = handle.open(source); status != 0) {
        return GreyImageResult::refused(Damaged(status));
    }
    FitsImage image;
    if (std::string reason = Examine(handle.get(), source, image); !reason.empty()) {
        return GreyImageResult::refused(std::move(reason));
    }
    const bool deep = image.bitpix == SHORT_IMG;
    if (!deep && (image.bscale != 1 || image.bzero != 0)) {
        return GreyImageResult::refused(
            "it is a FITS image of 8-bit samples scaled by BSCALE " + Number(image.bscale) +
            " and BZERO " + Number(image.bzero) +
            "; VESK reads 8-bit FITS images whose samples are their tones");
    }
    if (deep && !limits.acceptsDeep) return GreyImageResult::refused(kDeepRefusal);
    // The size against the file, then against the memory, before anything is allocated.
    if (Plus(image.dataAt, image.dataBytes) > source.size()) {
        return GreyImageResult::refused(
            std::string(kEndsEarly) + " (its data takes " + ByteAmountText(image.dataBytes) +
            " from byte " + Number(static_cast<std::int64_t>(image.dataAt)) +
            ", and the file holds " + ByteAmountText(source.size()) + ")");
    }
    if (Plus(image.dataAt, image.dataBytes) > source.size() / kBlockBytes * kBlockBytes) {
        return GreyImageResult::refused(
            "the file ends inside its last block of 2880 bytes, which holds image data (a FITS "
            "file is made of whole blocks)");
    }
    GreyReadLimits counted = limits;
    std::uint64_t readerBytes = image.readerBytes;
    if (deep) {
        counted.bytesPerPixel = DeepBytesPerPixel(limits.bytesPerPixel);
        // The second byte of each pixel of the 16-bit image.
        readerBytes = Plus(readerBytes, Times(static_cast<std::uint64_t>(image.lines),
                                              static_cast<std::uint64_t>(image.columns)));
    }
    if (std::string reason =
            detail::CheckReadWorkingSet(image.lines, image.columns, counted, readerBytes);
        !reason.empty()) {
        return GreyImageResult::refused(std::move(reason));
    }
    const auto columns = static_cast<std::int32_t>(image.columns);
    const auto lines = static_cast<std::int32_t>(image.lines);
    const std::string noMemory =
        "there is not enough memory for its " + texts::SizeText(image.lines, image.columns);
    if (!deep) {
        std::optional<GreyRaster> raster = GreyRaster::allocate(columns, lines);
        if (!raster) return GreyImageResult::refused(noMemory);
        if (const int status = ReadRows(handle.get(), image, *raster); status != 0) {
            return GreyImageResult::refused(Damaged(status));
        }
        return GreyImageResult::read(std::move(*raster));
    }
    std::optional<DeepRaster> raster = DeepRaster::allocate(columns, lines);
    if (!raster) return GreyImageResult::refused(noMemory);
    if (const int status = ReadRows(handle.get(), image, *raster); status != 0) {
        return GreyImageResult::refused(Damaged(status));
    }
    if (std::string reason = ToValues(image, *raster); !reason.empty()) {
        return GreyImageResult::refused(std::move(reason));
    }
    GreyImageResult result;
    result.deepImage = std::move(*raster);
    result.deepSamples = DeepSamples{16, 65535, image.scaling == Scaling::Signed};
    return result;
}

// The image of the file `path` as its headers describe it; none when the reader refuses them.
std::optional<FitsImage> Describe(const fs::path& path) {
    detail::InputFile file;
    if (!file.open(path) || !file.isRegular()) return std::nullopt;
    const Source source{&file, &path, {}};
    if (!CheckStart(source).empty()) return std::nullopt;
    FitsHandle handle;
    if (handle.open(source) != 0) {
        fits_clear_errmsg();
        return std::nullopt;
    }
    FitsImage image;
    if (!Examine(handle.get(), source, image).empty()) return std::nullopt;
    return image;
}

}  // namespace

GreyImageResult ReadFitsFile(const fs::path& path, const GreyReadLimits& limits) {
    return detail::ReadOpenedFile(path, [&](detail::InputFile& file) {
        return Read(Source{&file, &path, {}}, limits);
    });
}

GreyImageResult ReadFitsBytes(std::span<const std::uint8_t> bytes, const GreyReadLimits& limits) {
    // cfitsio reads memory a block of 2880 bytes at a time, and at times a block from where the
    // bytes end: it is given a copy followed by zeros to the end of the block after the last
    // one, while every check counts the bytes there are.
    std::vector<std::uint8_t> blocks;
    try {
        blocks.resize((bytes.size() / kBlockBytes + 2) * kBlockBytes);
    } catch (const std::bad_alloc&) {
        return GreyImageResult::refused("there is not enough memory to read it");
    }
    std::copy(bytes.begin(), bytes.end(), blocks.begin());
    return Read(Source{nullptr, nullptr, std::span<const std::uint8_t>(blocks).first(bytes.size())},
                limits);
}

std::optional<HeaderSize> FitsImageSize(const fs::path& path) {
    const std::optional<FitsImage> image = Describe(path);
    if (!image || image->lines <= 0 || image->columns <= 0) return std::nullopt;
    return HeaderSize{image->lines, image->columns};
}

std::optional<std::uint64_t> FitsReaderBytes(const fs::path& path) {
    const std::optional<FitsImage> image = Describe(path);
    if (!image) return std::nullopt;
    return image->readerBytes;
}

}  // namespace vesk
