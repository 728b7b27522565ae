#include "core/formats/PngRows.h"

#include "core/images/Raster.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk::detail {

namespace {

// Compressed bytes read from the file at a time, and inflated bytes handed on at a time.
constexpr std::size_t kReadPiece = std::size_t{64} << 10;
constexpr std::size_t kInflatePiece = std::size_t{64} << 10;
// The filter bytes of rows inflated and not yet unfiltered: at least one piece's worth of rows
// of one byte, so that a piece never has to wait for room in the middle.
constexpr std::size_t kFilterRing = std::size_t{64} << 10;
static_assert(kFilterRing >= kInflatePiece);
// The buffers above and zlib's state with its 32 KiB window, within what the reader counts.
static_assert(kReadPiece + kInflatePiece + kFilterRing + (std::size_t{64} << 10) <=
              kGreyRowsDecoderBytes);
// Threads that have the system give the cells their pages ahead of the inflater, which fills them
// at about the speed one thread is given them.
constexpr unsigned kPopulatingThreads = 4;
// Below this many bytes of rows the second thread costs more than it saves.
constexpr std::uint64_t kThreadedBytes = std::uint64_t{1} << 20;

std::uint32_t Big32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

// The data of the file's image data chunks, in order, each chunk's CRC checked once it is read
// whole. Ends at the first other chunk after them.
class ImageDataChunks {
public:
    ImageDataChunks(const PngByteReader& read, std::uint64_t fileSize)
        : read_(read), fileSize_(fileSize), piece_(kReadPiece) {}

    // The next compressed bytes: empty once the chunks end, and on a fault (failed() says so).
    std::span<const std::uint8_t> next() {
        while (left_ == 0) {
            if (inChunk_ && !endChunk()) return {};
            if (!startChunk()) return {};
        }
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left_, piece_.size()));
        if (read_(at_, piece_.data(), count) != static_cast<std::int64_t>(count)) {
            failed_ = true;
            return {};
        }
        crc_ = crc32(crc_, piece_.data(), static_cast<uInt>(count));
        at_ += count;
        left_ -= count;
        return {piece_.data(), count};
    }

    // Reads what is left of the chunk the stream ended in, to check its CRC.
    [[nodiscard]] bool finishChunk() {
        while (left_ > 0) {
            if (next().empty()) return false;
        }
        return !inChunk_ || endChunk();
    }

    [[nodiscard]] bool failed() const { return failed_; }

private:
    // Checks the CRC that follows the chunk's data.
    bool endChunk() {
        std::array<std::uint8_t, 4> stored{};
        if (read_(at_, stored.data(), stored.size()) != 4 || Big32(stored.data()) != crc_) {
            failed_ = true;
            return false;
        }
        at_ += 4;
        inChunk_ = false;
        return true;
    }

    // Moves to the next image data chunk, passing the chunks before the first: false at the end
    // of the image data or on a fault.
    bool startChunk() {
        for (;;) {
            std::array<std::uint8_t, 8> head{};
            if (read_(at_, head.data(), head.size()) != 8) {
                failed_ = true;
                return false;
            }
            const std::uint64_t length = Big32(head.data());
            if (at_ + 12 + length > fileSize_) {
                failed_ = true;
                return false;
            }
            const bool imageData = std::memcmp(head.data() + 4, "IDAT", 4) == 0;
            if (!imageData && seenImageData_) return false;
            if (!imageData) {
                at_ += 12 + length;
                continue;
            }
            seenImageData_ = true;
            inChunk_ = true;
            crc_ = crc32(crc32(0, nullptr, 0), head.data() + 4, 4);
            at_ += 8;
            left_ = length;
            return true;
        }
    }

    const PngByteReader& read_;
    const std::uint64_t fileSize_;
    std::vector<std::uint8_t> piece_;
    std::uint64_t at_ = 8;  // past the signature
    std::uint64_t left_ = 0;
    uLong crc_ = 0;
    bool inChunk_ = false;
    bool seenImageData_ = false;
    bool failed_ = false;
};

// ---- Unfiltering -------------------------------------------------------------------------------

template <std::size_t kPixelBytes>
void UnfilterSub(std::uint8_t* row, std::size_t bytes) {
    std::size_t x = kPixelBytes;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a running sum within the vector in log steps, then the last
    // pixel of the vector before added to every pixel.
    __m128i carry = _mm_setzero_si128();
    std::array<std::uint8_t, 16> lead{};
    std::memcpy(lead.data() + 16 - kPixelBytes, row, kPixelBytes);
    carry = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lead.data()));
    for (; x + 16 <= bytes; x += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        if constexpr (kPixelBytes == 1) v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
        // The previous vector's last pixel in every pixel's place.
        __m128i last = _mm_srli_si128(carry, 16 - kPixelBytes);
        if constexpr (kPixelBytes == 1) {
            last = _mm_unpacklo_epi8(last, last);
            last = _mm_unpacklo_epi16(last, last);
        } else {
            last = _mm_unpacklo_epi16(last, last);
        }
        last = _mm_shuffle_epi32(last, 0);
        v = _mm_add_epi8(v, last);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), v);
        carry = v;
    }
#endif
    for (; x < bytes; ++x) row[x] = static_cast<std::uint8_t>(row[x] + row[x - kPixelBytes]);
}

void UnfilterUp(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
    for (std::size_t x = 0; x < bytes; ++x) row[x] = static_cast<std::uint8_t>(row[x] + above[x]);
}

// Average and Paeth carry each byte of the pixel to the left (and above left) in registers: read
// back from the row just written, each byte would wait on its own store. A row holds whole
// pixels.
template <std::size_t kPixelBytes>
void UnfilterAverage(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
    std::array<unsigned, kPixelBytes> left{};
    for (std::size_t x = 0; x + kPixelBytes <= bytes; x += kPixelBytes) {
        for (std::size_t k = 0; k < kPixelBytes; ++k) {
            const unsigned up = above != nullptr ? above[x + k] : 0U;
            left[k] = (row[x + k] + ((left[k] + up) >> 1)) & 0xffU;
            row[x + k] = static_cast<std::uint8_t>(left[k]);
        }
    }
}

// The format's predictor of a byte from the one to its left (a), above (b) and above left (c):
// the nearest of the three to a + b - c, a before b before c on a tie. Written without branches,
// which its data would mispredict.
inline int PaethPredictor(int a, int b, int c) {
    const int nearA = std::abs(b - c);  // |p - a| for p = a + b - c
    const int nearB = std::abs(a - c);
    const int nearC = std::abs(a + b - 2 * c);
    const int aOrB = nearB < nearA ? b : a;
    const int nearAOrB = nearB < nearA ? nearB : nearA;
    return nearC < nearAOrB ? c : aOrB;
}

template <std::size_t kPixelBytes>
void UnfilterPaeth(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
    // The first pixel has no left or above-left: its predictor is the byte above.
    std::array<int, kPixelBytes> left{};
    std::array<int, kPixelBytes> aboveLeft{};
    for (std::size_t k = 0; k < kPixelBytes && k < bytes; ++k) {
        row[k] = static_cast<std::uint8_t>(row[k] + above[k]);
        left[k] = row[k];
        aboveLeft[k] = above[k];
    }
    for (std::size_t x = kPixelBytes; x + kPixelBytes <= bytes; x += kPixelBytes) {
        for (std::size_t k = 0; k < kPixelBytes; ++k) {
            const int up = above[x + k];
            left[k] = (row[x + k] + PaethPredictor(left[k], up, aboveLeft[k])) & 0xff;
            row[x + k] = static_cast<std::uint8_t>(left[k]);
            aboveLeft[k] = up;
        }
    }
}

template <std::size_t kPixelBytes>
bool UnfilterRowOf(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above,
                   std::size_t bytes) {
    switch (filter) {
    case 0:
        return true;
    case 1:
        UnfilterSub<kPixelBytes>(row, bytes);
        return true;
    case 2:
        if (above != nullptr) UnfilterUp(row, above, bytes);
        return true;
    case 3:
        UnfilterAverage<kPixelBytes>(row, above, bytes);
        return true;
    case 4:
        // With a row of zeros above, the predictor is always the byte to the left.
        if (above == nullptr) {
            UnfilterSub<kPixelBytes>(row, bytes);
        } else {
            UnfilterPaeth<kPixelBytes>(row, above, bytes);
        }
        return true;
    default:
        return false;
    }
}

// The samples of one row from the file's order (most significant byte first) into the machine's.
void SwapToMachineOrder(std::uint8_t* row, std::size_t bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        for (std::size_t x = 0; x + 1 < bytes; x += 2) std::swap(row[x], row[x + 1]);
    }
}

// ---- Inflating ---------------------------------------------------------------------------------

// The next `count` bytes of the stream into `out`: those left in `stream`'s input first, then
// the chunks'. False when the image data ends first.
bool TakeStreamBytes(z_stream& stream, ImageDataChunks& chunks, std::uint8_t* out,
                     std::size_t count) {
    for (std::size_t at = 0; at < count;) {
        if (stream.avail_in == 0) {
            const std::span<const std::uint8_t> in = chunks.next();
            if (in.empty()) return false;
            stream.next_in = const_cast<Bytef*>(in.data());
            stream.avail_in = static_cast<uInt>(in.size());
        }
        const std::size_t taken = std::min<std::size_t>(count - at, stream.avail_in);
        std::memcpy(out + at, stream.next_in, taken);
        stream.next_in += taken;
        stream.avail_in -= static_cast<uInt>(taken);
        at += taken;
    }
    return true;
}

// Whether two bytes are a zlib header zlib's own inflater takes: deflate, a window of at most
// 32 KiB, no preset dictionary, and the check bits right.
bool IsZlibHeader(const std::array<std::uint8_t, 2>& head) {
    return (head[0] & 0x0fU) == 8 && (head[0] >> 4) <= 7 && (head[1] & 0x20U) == 0 &&
           (head[0] * 256U + head[1]) % 31 == 0;
}

// Inflates the image data of `chunks`, handing the bytes on a piece at a time to `hand`, which
// says whether it took them: true when the zlib stream was whole and well formed, its checksum
// right, and every piece taken, and the chunk it ended in whole with its CRC right. The deflate
// data is inflated raw, with the 32 KiB window zlib's inflater gives a zlib stream, and the
// Adler-32 made by libdeflate, several times faster than zlib's own, which is two fifths of the
// inflating's time.
template <typename Hand>
bool InflateImageData(ImageDataChunks& chunks, Hand hand) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return false;
    std::vector<std::uint8_t> out(kInflatePiece);
    std::array<std::uint8_t, 2> head{};
    bool ok = TakeStreamBytes(stream, chunks, head.data(), head.size()) && IsZlibHeader(head);
    bool ended = false;
    std::uint32_t adler = 1;
    while (ok && !ended) {
        if (stream.avail_in == 0) {
            const std::span<const std::uint8_t> in = chunks.next();
            if (in.empty()) {
                ok = false;
                break;
            }
            stream.next_in = const_cast<Bytef*>(in.data());
            stream.avail_in = static_cast<uInt>(in.size());
        }
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) ok = false;
        ended = result == Z_STREAM_END;
        const std::size_t got = out.size() - stream.avail_out;
        adler = libdeflate_adler32(adler, out.data(), got);
        if (ok && !hand(std::span<const std::uint8_t>(out.data(), got))) ok = false;
    }
    std::array<std::uint8_t, 4> stored{};
    ok = ok && ended && TakeStreamBytes(stream, chunks, stored.data(), stored.size()) &&
         Big32(stored.data()) == adler;
    inflateEnd(&stream);
    return ok && chunks.finishChunk();
}

// ---- The decoder ------------------------------------------------------------------------------

// Inflates the rows into the cells and the filter bytes into a ring; the unfiltering follows it,
// on the same thread or on another.
class GreyRowsDecoder {
public:
    GreyRowsDecoder(const PngByteReader& read, std::uint64_t fileSize, const GreyRowsLayout& layout,
                    std::span<std::uint8_t> cells)
        : chunks_(read, fileSize),
          rowBytes_(static_cast<std::size_t>(layout.width) * layout.sampleBytes),
          rows_(layout.height),
          pixelBytes_(layout.sampleBytes),
          cells_(cells),
          filters_(kFilterRing) {}

    bool run() {
        const std::uint64_t total = static_cast<std::uint64_t>(rows_) * (rowBytes_ + 1);
        if (total < kThreadedBytes) {
            threaded_ = false;
            return inflateAll() && unfiltered_ == rows_;
        }
        // The cells' pages had on other threads, so that the inflater only fills them.
        const PagePopulation pages(cells_.data(), cells_.size(), kPopulatingThreads);
        std::thread inflater;
        try {
            inflater = std::thread([this] {
                if (!inflateAll()) failed_.store(true);
                static_cast<void>(publish(true));
            });
        } catch (const std::system_error&) {
            threaded_ = false;
            return inflateAll() && unfiltered_ == rows_;
        }
        const bool whole = followInflater();
        if (!whole) {
            // The inflater may be waiting for room in the ring: it is told to stop.
            stopping_.store(true);
            unfilteredShared_.fetch_add(1);
            unfilteredShared_.notify_all();
        }
        inflater.join();
        return whole && !failed_.load();
    }

private:
    // The inflater: every row's filter byte and bytes, then the stream's end, which must come
    // with the last row.
    bool inflateAll() {
        return InflateImageData(
                   chunks_, [this](std::span<const std::uint8_t> bytes) { return hand(bytes); }) &&
               row_ == rows_;
    }

    // Puts inflated bytes in their places; false when they go past the last row.
    bool hand(std::span<const std::uint8_t> bytes) {
        if (threaded_ && stopping_.load(std::memory_order_relaxed)) return false;
        std::size_t at = 0;
        while (at < bytes.size()) {
            if (row_ == rows_) return false;
            if (column_ == 0) {
                if (!waitForRoom()) return false;
                filters_[row_ % kFilterRing] = bytes[at++];
                column_ = 1;
                if (rowBytes_ > 0) continue;
            }
            const std::size_t count = std::min(bytes.size() - at, rowBytes_ + 1 - column_);
            std::memcpy(cells_.data() + static_cast<std::size_t>(row_) * rowBytes_ + column_ - 1,
                        bytes.data() + at, count);
            at += count;
            column_ += count;
            if (column_ == rowBytes_ + 1) {
                column_ = 0;
                ++row_;
            }
        }
        return publish(false);
    }

    // Waits until the ring has room for the next row's filter byte: false when told to stop.
    bool waitForRoom() {
        if (!threaded_) return true;
        for (;;) {
            const std::uint64_t done = unfilteredShared_.load();
            if (stopping_.load()) return false;
            if (row_ - done < kFilterRing) return true;
            unfilteredShared_.wait(done);
        }
    }

    // Hands the rows inflated so far on: to the other thread, or unfilters them here.
    // False when a row's filter is unknown.
    bool publish(bool last) {
        if (!threaded_) return unfilterUpTo(row_);
        inflatedShared_.store(last ? std::uint64_t{rows_} + 1 : row_);
        inflatedShared_.notify_one();
        return true;
    }

    // The caller's thread: unfilters each row once it is inflated; false when the inflater
    // failed or an unknown filter came.
    bool followInflater() {
        std::uint64_t seen = 0;
        while (unfiltered_ < rows_) {
            inflatedShared_.wait(seen);
            seen = inflatedShared_.load();
            if (failed_.load()) return false;
            const auto ready = static_cast<std::uint32_t>(std::min<std::uint64_t>(seen, rows_));
            if (!unfilterUpTo(ready)) return false;
            unfilteredShared_.store(unfiltered_);
            unfilteredShared_.notify_one();
            if (seen > rows_ && unfiltered_ < rows_) return false;  // the inflater ended early
        }
        return true;
    }

    bool unfilterUpTo(std::uint32_t rows) {
        for (; unfiltered_ < rows; ++unfiltered_) {
            std::uint8_t* row = cells_.data() + static_cast<std::size_t>(unfiltered_) * rowBytes_;
            const std::uint8_t* above = unfiltered_ == 0 ? nullptr : row - rowBytes_;
            const std::uint8_t filter = filters_[unfiltered_ % kFilterRing];
            const bool known = pixelBytes_ == 2 ? UnfilterRowOf<2>(filter, row, above, rowBytes_)
                                                : UnfilterRowOf<1>(filter, row, above, rowBytes_);
            if (!known) return false;
            // A 16-bit row is turned to the machine's order once the row below no longer needs
            // it as the file stores it.
            if (pixelBytes_ == 2 && above != nullptr) {
                SwapToMachineOrder(const_cast<std::uint8_t*>(above), rowBytes_);
            }
            if (pixelBytes_ == 2 && unfiltered_ + 1 == rows_) SwapToMachineOrder(row, rowBytes_);
        }
        return true;
    }

    ImageDataChunks chunks_;
    const std::size_t rowBytes_;
    const std::uint32_t rows_;
    const std::size_t pixelBytes_;
    const std::span<std::uint8_t> cells_;
    std::vector<std::uint8_t> filters_;
    bool threaded_ = true;
    // Each thread's own and what it publishes lie on a cache line of their own (GreyRowStream).
    // The inflater's: rows inflated (rows + 1 once it has ended).
    alignas(64) std::uint32_t row_ = 0;
    std::size_t column_ = 0;  // 0 before the filter byte, then 1 + the bytes of the row had
    std::atomic<std::uint64_t> inflatedShared_{0};
    // The unfilterer's: rows unfiltered.
    alignas(64) std::uint32_t unfiltered_ = 0;
    std::atomic<std::uint64_t> unfilteredShared_{0};
    alignas(64) std::atomic<bool> failed_{false};
    std::atomic<bool> stopping_{false};
};

// The rows a row stream's ring holds: about a mebibyte, and never fewer than three (the row taken,
// the one above the row being unfiltered, and that one).
std::uint32_t RingRows(std::size_t rowBytes, std::uint32_t rows) {
    constexpr std::size_t kRingBytes = std::size_t{1} << 20;
    return static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kRingBytes / (rowBytes + 1), 3, std::max<std::uint32_t>(rows, 3)));
}

enum StreamState : int { kRunning = 0, kEndedClean = 1, kFaulted = 2 };

}  // namespace

void Progress::waitPast(std::uint64_t mark) {
    waiting_.store(true);
    if (count_.load() == mark) count_.wait(mark);
    waiting_.store(false);
}

void Progress::step() {
    count_.fetch_add(1);
    if (waiting_.load()) count_.notify_all();
}

void Progress::wake() {
    count_.fetch_add(1);
    count_.notify_all();
}

GreyRowStream::GreyRowStream(PngByteReader read, std::uint64_t fileSize,
                             const GreyRowsLayout& layout)
    : read_(std::move(read)),
      fileSize_(fileSize),
      rowBytes_(static_cast<std::size_t>(layout.width) * layout.sampleBytes),
      rows_(layout.height),
      pixelBytes_(layout.sampleBytes),
      ringRows_(RingRows(rowBytes_, rows_)),
      ring_(static_cast<std::size_t>(ringRows_) * (rowBytes_ + 1)) {}

GreyRowStream::~GreyRowStream() { stop(); }

std::uint64_t GreyRowStream::heldBytes(const GreyRowsLayout& layout) {
    const std::uint64_t rowBytes = std::uint64_t{layout.width} * layout.sampleBytes;
    const std::uint64_t ringBytes =
        std::uint64_t{RingRows(rowBytes, layout.height)} * (rowBytes + 1);
    // The read and inflate pieces, and zlib's state with its window.
    constexpr std::uint64_t kInflaterBytes = kReadPiece + kInflatePiece + (std::uint64_t{64} << 10);
    return ringBytes + kInflaterBytes;
}

std::uint8_t* GreyRowStream::slot(std::uint32_t row) {
    return ring_.data() + static_cast<std::size_t>(row % ringRows_) * (rowBytes_ + 1);
}

void GreyRowStream::start() {
    taken_ = 0;
    inflated_ = 0;
    column_ = 0;
    inflatedShared_.store(0);
    unfilteredShared_.store(0);
    takenShared_.store(0);
    inflating_.reset();
    unfiltering_.reset();
    taking_.reset();
    state_.store(kRunning);
    stopping_.store(false);
    try {
        inflater_ = std::thread([this] { inflateAhead(); });
        unfilterer_ = std::thread([this] { unfilterAhead(); });
    } catch (const std::system_error&) {
        state_.store(kFaulted);  // no thread: the caller reads through libpng
    }
}

void GreyRowStream::stop() {
    stopping_.store(true);
    inflating_.wake();
    unfiltering_.wake();
    taking_.wake();
    if (inflater_.joinable()) inflater_.join();
    if (unfilterer_.joinable()) unfilterer_.join();
}

void GreyRowStream::restart() {
    stop();
    started_ = false;
    taken_ = 0;
}

void GreyRowStream::inflateAhead() {
    ImageDataChunks chunks(read_, fileSize_);
    const bool clean =
        InflateImageData(chunks,
                         [this](std::span<const std::uint8_t> bytes) { return hand(bytes); }) &&
        inflated_ == rows_;
    if (!clean) state_.store(kFaulted);
    // The verdict on the stream's end, which the last row waits for.
    if (clean) state_.store(kEndedClean);
    inflating_.step();
    unfiltering_.step();
}

// Puts inflated bytes in the ring, waiting for room; false past the last row or once stopped.
bool GreyRowStream::hand(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (inflated_ == rows_ || stopping_.load(std::memory_order_relaxed)) return false;
        if (column_ == 0) {
            // A row's place is free once the reader has taken the row after the one it held: the
            // unfilterer is then done with that row too, which it undid the next one's filter by.
            for (;;) {
                const std::uint64_t mark = taking_.mark();
                if (stopping_.load()) return false;
                if (inflated_ - takenShared_.load() + 1 < ringRows_) break;
                inflatedShared_.store(inflated_);
                inflating_.step();
                taking_.waitPast(mark);
            }
        }
        std::uint8_t* const place = slot(inflated_);
        const std::size_t count = std::min(bytes.size() - at, rowBytes_ + 1 - column_);
        std::memcpy(place + column_, bytes.data() + at, count);
        at += count;
        column_ += count;
        if (column_ == rowBytes_ + 1) {
            column_ = 0;
            ++inflated_;
        }
    }
    inflatedShared_.store(inflated_);
    inflating_.step();
    return true;
}

// Undoes each row's filter in its place in the ring, once it is inflated; stops at an unknown
// filter, at a fault of the inflater, or when told to.
void GreyRowStream::unfilterAhead() {
    for (std::uint32_t row = 0; row < rows_; ++row) {
        for (;;) {
            const std::uint64_t mark = inflating_.mark();
            if (stopping_.load()) return;
            if (inflatedShared_.load() > row) break;
            if (state_.load() == kFaulted) {
                unfiltering_.step();
                return;
            }
            inflating_.waitPast(mark);
        }
        std::uint8_t* const place = slot(row);
        const std::uint8_t* const above = row == 0 ? nullptr : slot(row - 1) + 1;
        const bool known = pixelBytes_ == 2
                               ? UnfilterRowOf<2>(place[0], place + 1, above, rowBytes_)
                               : UnfilterRowOf<1>(place[0], place + 1, above, rowBytes_);
        if (!known) {
            state_.store(kFaulted);
            unfiltering_.step();
            return;
        }
        unfilteredShared_.store(row + 1);
        unfiltering_.step();
    }
}

bool GreyRowStream::next(std::span<std::uint8_t> row) {
    if (taken_ >= rows_ || row.size() != rowBytes_) return false;
    // The threads start with the first row asked for: a source opened only to be looked at (as
    // the planner opens every input, some more than once) decodes nothing.
    if (!started_) {
        start();
        started_ = true;
    }
    const bool last = taken_ + 1 == rows_;
    for (;;) {
        const std::uint64_t mark = unfiltering_.mark();
        const int state = state_.load();
        if (state == kFaulted) return false;
        // The last row waits for the verdict on the stream's end as well.
        if (unfilteredShared_.load() > taken_ && (!last || state == kEndedClean)) break;
        unfiltering_.waitPast(mark);
    }
    std::memcpy(row.data(), slot(taken_) + 1, rowBytes_);
    if (pixelBytes_ == 2) SwapToMachineOrder(row.data(), rowBytes_);
    ++taken_;
    takenShared_.store(taken_);
    taking_.step();
    return true;
}

bool DecodeGreyRows(const PngByteReader& read, std::uint64_t fileSize, const GreyRowsLayout& layout,
                    std::span<std::uint8_t> cells) {
    if (layout.sampleBytes != 1 && layout.sampleBytes != 2) return false;
    if (static_cast<std::uint64_t>(layout.width) * layout.height * layout.sampleBytes !=
        cells.size()) {
        return false;
    }
    if (layout.width == 0 || layout.height == 0) return false;
    GreyRowsDecoder decoder(read, fileSize, layout, cells);
    return decoder.run();
}

}  // namespace vesk::detail
