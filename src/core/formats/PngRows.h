#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

namespace vesk::detail {

// Reads up to `size` bytes at `offset` of a PNG file into `out`: the bytes got, -1 on a read error.
using PngByteReader =
    std::function<std::int64_t(std::uint64_t offset, std::uint8_t* out, std::size_t size)>;

// The image a grey PNG's data holds: `width` x `height` samples of 1 or 2 bytes.
struct GreyRowsLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t sampleBytes = 1;
};

// The most DecodeGreyRows holds beside the cells it fills.
inline constexpr std::uint64_t kGreyRowsDecoderBytes = std::uint64_t{256} << 10;

// The rows of a grey, non-interlaced PNG of 8 or 16 bits a sample, decoded straight into
// `cells` (width x height samples; a 16-bit one in the machine's order): the file's image data
// chunks inflated and their rows unfiltered in place, on a thread of their own beside the
// caller's for an image of more than a few rows. libpng's row reader does the same work a row at
// a time through its transforms, about four times slower.
//
// True only when the data is whole and clean: every image data chunk's CRC right, the zlib
// stream well formed and its checksum right, ending with the last row, each row's filter one the
// format knows. Otherwise false and `cells` holds anything: the caller reads the file through
// libpng, which gives its own reason for a damaged file and its own tolerance for a flawed one.
// `fileSize` bounds every chunk; nothing is allocated beyond a few small buffers.
[[nodiscard]] bool DecodeGreyRows(const PngByteReader& read, std::uint64_t fileSize,
                                  const GreyRowsLayout& layout, std::span<std::uint8_t> cells);

// A count of what one thread has done that another may wait on: bumped at every step, with a
// system call only when the other thread said it waits.
class Progress {
public:
    // Read before the waiter looks at what it waits for.
    [[nodiscard]] std::uint64_t mark() const { return count_.load(); }
    // Sleeps until a step after `mark`.
    void waitPast(std::uint64_t mark);
    // After a step (of what the waiter looks at): wakes it if it waits.
    void step();
    // Wakes it whatever it waits for (to be told to stop).
    void wake();
    void reset() { count_.store(0); }

private:
    std::atomic<std::uint64_t> count_{0};
    std::atomic<bool> waiting_{false};
};

// The rows of such a PNG one after the other, decoded as DecodeGreyRows does but into a ring of
// about a mebibyte of rows, on two threads of their own ahead of the reader: one inflates the
// rows into the ring, the other undoes their filters there, and the reader copies each out. An
// image of any size in a few rows of memory.
//
// Any fault of the data (what DecodeGreyRows checks) stops it: the row being taken is refused, and
// no row comes after it. The last row comes only once the stream's end and checksum are checked.
// The caller then reads through libpng from there.
class GreyRowStream {
public:
    GreyRowStream(PngByteReader read, std::uint64_t fileSize, const GreyRowsLayout& layout);
    ~GreyRowStream();
    GreyRowStream(const GreyRowStream&) = delete;
    GreyRowStream& operator=(const GreyRowStream&) = delete;

    // The next row's samples into `row` (width x sample bytes; a 16-bit sample in the machine's
    // order): false on a fault or past the last row. Called by one thread at a time.
    [[nodiscard]] bool next(std::span<std::uint8_t> row);
    // Back before the first row.
    void restart();
    // The rows taken since the start.
    [[nodiscard]] std::uint32_t taken() const { return taken_; }
    // The most memory a stream of an image of this layout holds: its ring of rows and the
    // inflater's buffers and state.
    [[nodiscard]] static std::uint64_t heldBytes(const GreyRowsLayout& layout);

private:
    void start();
    void stop();
    void inflateAhead();
    bool hand(std::span<const std::uint8_t> bytes);
    void unfilterAhead();
    [[nodiscard]] std::uint8_t* slot(std::uint32_t row);

    const PngByteReader read_;
    const std::uint64_t fileSize_;
    const std::size_t rowBytes_;
    const std::uint32_t rows_;
    const std::size_t pixelBytes_;
    const std::uint32_t ringRows_;
    std::vector<std::uint8_t> ring_;  // ringRows_ rows, each its filter byte and its bytes
    // What each of the three threads writes as it goes lies on a cache line of its own: on a
    // shared one, every row one writes would take the line from the others.
    // The reader's own, and what it publishes: rows taken.
    alignas(64) std::uint32_t taken_ = 0;
    bool started_ = false;
    std::atomic<std::uint32_t> takenShared_{0};
    Progress taking_;
    // The inflater's own, and rows inflated.
    alignas(64) std::uint32_t inflated_ = 0;
    std::size_t column_ = 0;
    std::atomic<std::uint32_t> inflatedShared_{0};
    Progress inflating_;
    // The unfilterer's: rows unfiltered.
    alignas(64) std::atomic<std::uint32_t> unfilteredShared_{0};
    Progress unfiltering_;
    // Written once a run: running, ended clean, faulted; and the call to stop.
    alignas(64) std::atomic<int> state_{0};
    std::atomic<bool> stopping_{false};
    std::thread inflater_;
    std::thread unfilterer_;
};

}  // namespace vesk::detail
