#include "core/formats/LineFiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include "core/common/TextBuilding.h"
#include "core/files/InputFile.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/FormatTable.h"
#include "core/formats/SampleOrder.h"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// Rows handed to one preadv or pwritev: the system takes at most 1024 buffers a call, a row and
// its fill bytes being two.
constexpr std::size_t kRowsPerCall = 512;
// From this size of file on, the rows written are handed to the disk as they come (a start of
// writeback, nothing waits); a smaller file goes out whole in its final flush.
constexpr std::uint64_t kEarlyWritebackBytes = std::uint64_t{8} << 20;
// The fill bytes of a bitmap row: at most 3.
constexpr std::size_t kLongestFill = 3;
constexpr std::array<std::uint8_t, 4> kZeros{};

// The stored row of `line`.
std::uint64_t StoredRow(const RowLayout& layout, std::int32_t lines, std::int32_t line) {
    return static_cast<std::uint64_t>(layout.bottomUp ? lines - 1 - line : line);
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

bool SameState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Keeps the first of the failures that several threads may meet at once.
class FirstProblem {
public:
    void set(std::string text) {
        const std::scoped_lock lock(mutex_);
        if (text_.empty()) text_ = std::move(text);
    }
    [[nodiscard]] std::string get() const {
        const std::scoped_lock lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// Reads `size` bytes at `offset` as far as the file has them: the count read, -1 on an error.
std::int64_t ReadAt(int fd, std::uint8_t* into, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

// Gives or takes every byte of `parts` at `offset` (preadv or pwritev): the count moved, short only
// at the end of a file that is read; -1 on an error. `parts` is changed on the way.
template <typename Call>
std::int64_t MoveAll(Call call, int fd, std::span<iovec> parts, std::uint64_t offset) {
    std::uint64_t done = 0;
    std::size_t at = 0;
    while (at < parts.size()) {
        const ssize_t moved = call(fd, parts.data() + at, static_cast<int>(parts.size() - at),
                                   static_cast<off_t>(offset + done));
        if (moved < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (moved == 0) break;
        done += static_cast<std::uint64_t>(moved);
        auto left = static_cast<std::size_t>(moved);
        while (at < parts.size() && left >= parts[at].iov_len) {
            left -= parts[at].iov_len;
            ++at;
        }
        if (left > 0) {
            parts[at].iov_base = static_cast<std::uint8_t*>(parts[at].iov_base) + left;
            parts[at].iov_len -= left;
        }
    }
    return static_cast<std::int64_t>(done);
}

// The buffers of the stored rows that hold lines [first, end), in the order the file stores them,
// each row's fill bytes to `fill` (read into, or written from); the last stored row's fill bytes
// are left out, so that a file that ends right after its last pixel still reads whole.
// Returns the stored index of the first row.
std::uint64_t RowParts(const RowLayout& layout, std::int32_t lines, std::size_t rowBytes,
                       std::int32_t first, std::int32_t end, const std::uint8_t* band, void* fill,
                       std::vector<iovec>& parts) {
    parts.clear();
    const std::size_t fillBytes = static_cast<std::size_t>(layout.rowLength) - rowBytes;
    const std::int32_t count = end - first;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t line = layout.bottomUp ? end - 1 - k : first + k;
        parts.push_back(
            {const_cast<std::uint8_t*>(band) + static_cast<std::size_t>(line - first) * rowBytes,
             rowBytes});
        if (fillBytes > 0 && k + 1 < count) parts.push_back({fill, fillBytes});
    }
    return StoredRow(layout, lines, layout.bottomUp ? end - 1 : first);
}

// A file opened for its rows and what its header said of them.
struct RowsOpened {
    Descriptor fd;
    struct stat seen {};
    fs::path path;
    std::int32_t columns = 0;
    std::int32_t lines = 0;
    RowLayout layout;
    bool zerosPastEnd = false;
};

// The stored bytes of the rows of an image, `sampleBytes` a pixel, read at their places in the
// file as it was when opened: what the sources of 8-bit and of 16-bit lines share.
class LaidOutRows {
public:
    LaidOutRows(RowsOpened opened, std::size_t sampleBytes)
        : fd_(std::move(opened.fd)),
          seen_(opened.seen),
          path_(std::move(opened.path)),
          columns_(opened.columns),
          lines_(opened.lines),
          layout_(opened.layout),
          zerosPastEnd_(opened.zerosPastEnd),
          rowBytes_(static_cast<std::size_t>(opened.columns) * sampleBytes),
          sampleBytes_(sampleBytes) {}

    [[nodiscard]] std::int32_t columns() const { return columns_; }
    [[nodiscard]] std::int32_t lines() const { return lines_; }
    [[nodiscard]] std::string problem() const { return problem_.get(); }

    // The stored bytes of lines [first, end), top line first, into `into` of exactly their size.
    bool read(std::int32_t first, std::int32_t end, std::span<std::uint8_t> into) {
        if (first < 0 || end > lines_ || first > end ||
            into.size() != static_cast<std::size_t>(end - first) * rowBytes_) {
            problem_.set(FileProblem("cannot read", path_, "lines asked for outside the image"));
            return false;
        }
        return layout_.rowLength == rowBytes_ && !layout_.bottomUp ? readStraight(first, into)
                                                                   : readRows(first, end, into);
    }

    // The stored bytes of columns [left, right) of lines [first, end), line after line, into
    // `into` of exactly their size: one positioned read a line, past the file's start length
    // zeros where the format allows them, as in a read of whole lines.
    bool readRectangle(std::int32_t first, std::int32_t end, std::int32_t left, std::int32_t right,
                       std::span<std::uint8_t> into) {
        const std::size_t width =
            right > left ? static_cast<std::size_t>(right - left) * sampleBytes_ : 0;
        if (first < 0 || end > lines_ || first > end || left < 0 || right > columns_ ||
            left >= right || into.size() != static_cast<std::size_t>(end - first) * width) {
            problem_.set(FileProblem("cannot read", path_, "pixels asked for outside the image"));
            return false;
        }
        for (std::int32_t line = first; line < end; ++line) {
            std::uint8_t* const to = into.data() + static_cast<std::size_t>(line - first) * width;
            const std::uint64_t offset = layout_.offset +
                                         StoredRow(layout_, lines_, line) * layout_.rowLength +
                                         static_cast<std::uint64_t>(left) * sampleBytes_;
            const std::size_t held = heldFrom(offset, width);
            if (held < width && !zerosPastEnd_) return shorter();
            const std::int64_t got = ReadAt(fd_.get(), to, held, offset);
            if (got < 0) return failed();
            if (static_cast<std::size_t>(got) < held) return shorter();
            std::fill(to + held, to + width, std::uint8_t{0});
        }
        return true;
    }

    bool unchanged() {
        struct stat now {};
        if (::fstat(fd_.get(), &now) == 0 && SameState(now, seen_)) return true;
        problem_.set(FileProblem("cannot read", path_, "the file changed while it was being read"));
        return false;
    }

private:
    // The bytes the file held at the start from `offset` on, at most `wanted`, in whole samples:
    // a file that ends inside a sample has that sample's byte left out, as a missing pixel.
    [[nodiscard]] std::size_t heldFrom(std::uint64_t offset, std::size_t wanted) const {
        const auto size = static_cast<std::uint64_t>(seen_.st_size);
        const std::size_t held =
            offset >= size
                ? 0
                : static_cast<std::size_t>(std::min<std::uint64_t>(wanted, size - offset));
        return held - held % sampleBytes_;
    }

    bool shorter() {
        problem_.set(FileProblem("cannot read", path_,
                                 "the file became shorter while it was being read (it held " +
                                     NumberText(static_cast<std::int64_t>(seen_.st_size)) +
                                     " bytes at the start)"));
        return false;
    }

    bool failed() {
        problem_.set(FileProblem("cannot read", path_, detail::ErrorText(errno)));
        return false;
    }

    // Rows stored one after the other, top first, without fill: one read. Past the end of the
    // file as it was at the start, zeros (a raw file shorter than its size); short of it, a file
    // that shrank.
    bool readStraight(std::int32_t first, std::span<std::uint8_t> into) {
        const std::uint64_t offset =
            layout_.offset + static_cast<std::uint64_t>(first) * layout_.rowLength;
        const std::size_t held = heldFrom(offset, into.size());
        if (held < into.size() && !zerosPastEnd_) return shorter();
        const std::int64_t got = ReadAt(fd_.get(), into.data(), held, offset);
        if (got < 0) return failed();
        if (static_cast<std::size_t>(got) < held) return shorter();
        std::fill(into.begin() + static_cast<std::ptrdiff_t>(held), into.end(), std::uint8_t{0});
        return true;
    }

    // Rows with fill bytes, or stored bottom first: each row read into its place, many rows a
    // call. The whole rows must be in the file (its readers checked so at the start).
    bool readRows(std::int32_t first, std::int32_t end, std::span<std::uint8_t> into) {
        std::vector<iovec> parts;
        parts.reserve(2 * kRowsPerCall);
        std::array<std::uint8_t, kLongestFill> fill{};
        const std::int32_t step = static_cast<std::int32_t>(kRowsPerCall);
        for (std::int32_t a = first; a < end; a += step) {
            const std::int32_t b = std::min(end, a + step);
            std::uint8_t* band = into.data() + static_cast<std::size_t>(a - first) * rowBytes_;
            const std::uint64_t stored =
                RowParts(layout_, lines_, rowBytes_, a, b, band, fill.data(), parts);
            std::uint64_t wanted = 0;
            for (const iovec& part : parts) wanted += part.iov_len;
            const std::int64_t got =
                MoveAll(::preadv, fd_.get(), parts, layout_.offset + stored * layout_.rowLength);
            if (got < 0) return failed();
            if (static_cast<std::uint64_t>(got) < wanted) return shorter();
        }
        return true;
    }

    Descriptor fd_;
    const struct stat seen_;
    const fs::path path_;
    const std::int32_t columns_;
    const std::int32_t lines_;
    const RowLayout layout_;
    const bool zerosPastEnd_;
    const std::size_t rowBytes_;
    const std::size_t sampleBytes_;
    FirstProblem problem_;
};

class FileLineSource final : public LineSource {
public:
    FileLineSource(RowsOpened opened, std::optional<std::array<std::uint8_t, 256>> tones)
        : rows_(std::move(opened), 1), tones_(tones) {}

    std::int32_t columns() const override { return rows_.columns(); }
    std::int32_t lines() const override { return rows_.lines(); }
    std::string problem() const override { return rows_.problem(); }
    bool unchanged() override { return rows_.unchanged(); }

    bool readLines(std::int32_t first, std::int32_t end, std::span<std::uint8_t> into) override {
        if (!rows_.read(first, end, into)) return false;
        toTones(into);
        return true;
    }

    bool readsRectangles() const override { return true; }

    bool readRectangle(std::int32_t first, std::int32_t end, std::int32_t left, std::int32_t right,
                       std::span<std::uint8_t> into) override {
        if (!rows_.readRectangle(first, end, left, right, into)) return false;
        toTones(into);
        return true;
    }

private:
    void toTones(std::span<std::uint8_t> pixels) const {
        if (tones_) {
            for (std::uint8_t& pixel : pixels) pixel = (*tones_)[pixel];
        }
    }

    LaidOutRows rows_;
    const std::optional<std::array<std::uint8_t, 256>> tones_;
};

// Lines of two-byte samples, turned from the file's byte order into the machine's.
class DeepFileLineSource final : public DeepLineSource {
public:
    DeepFileLineSource(RowsOpened opened, bool bigEndian)
        : rows_(std::move(opened), 2), bigEndian_(bigEndian) {}

    std::int32_t columns() const override { return rows_.columns(); }
    std::int32_t lines() const override { return rows_.lines(); }
    std::string problem() const override { return rows_.problem(); }
    bool unchanged() override { return rows_.unchanged(); }

    bool readLines(std::int32_t first, std::int32_t end, std::span<std::uint16_t> into) override {
        // The samples' own bytes take the stored ones; their order is then set right in place.
        const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(into.data()),
                                            into.size_bytes());
        if (!rows_.read(first, end, bytes)) return false;
        ToMachineOrder(into, bigEndian_);
        return true;
    }

    // Columns [left, right) of lines [first, end), as the 8-bit source reads them.
    bool readRectangle(std::int32_t first, std::int32_t end, std::int32_t left, std::int32_t right,
                       std::span<std::uint16_t> into) override {
        const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(into.data()),
                                            into.size_bytes());
        if (!rows_.readRectangle(first, end, left, right, bytes)) return false;
        ToMachineOrder(into, bigEndian_);
        return true;
    }
    bool readsRectangles() const override { return true; }

private:
    LaidOutRows rows_;
    const bool bigEndian_;
};

// Opens a regular file for positioned reads; a pipe, a device or a folder gives none.
struct OpenedInput {
    Descriptor fd;
    struct stat seen {};
    std::string reason;
};

OpenedInput OpenInput(const fs::path& path) {
    OpenedInput opened;
    // O_NONBLOCK: opening a pipe nobody writes to would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        opened.reason = FileProblem("cannot read", path, detail::ErrorText(errno));
        return opened;
    }
    Descriptor owned(fd);
    if (::fstat(fd, &opened.seen) != 0) {
        opened.reason = FileProblem("cannot read", path, detail::ErrorText(errno));
        return opened;
    }
    if (!S_ISREG(opened.seen.st_mode)) {
        opened.reason = FileProblem("cannot read", path, "it is not a regular file");
        return opened;
    }
    opened.fd = std::move(owned);
    return opened;
}

LineSourceResult NotStreamable(std::string reason) {
    LineSourceResult result;
    result.reason = std::move(reason);
    result.streamable = false;
    return result;
}

// Whether the file opened is still the one at `path` that its header was read from, and holds
// every row of `layout`.
bool HoldsRows(const OpenedInput& opened, const fs::path& path, const RowLayout& layout,
               std::int32_t lines) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !SameState(named, opened.seen)) return false;
    const std::uint64_t promised =
        layout.offset + layout.rowLength * static_cast<std::uint64_t>(lines);
    return static_cast<std::uint64_t>(opened.seen.st_size) >= promised;
}

bool IsIdentity(const std::array<std::uint8_t, 256>& tones) {
    for (std::size_t i = 0; i < tones.size(); ++i) {
        if (tones[i] != i) return false;
    }
    return true;
}

class FileLineSink final : public LineSink {
public:
    FileLineSink(int fd, fs::path path, std::int32_t columns, std::int32_t lines, RowLayout layout)
        : fd_(fd), path_(std::move(path)), columns_(columns), lines_(lines), layout_(layout) {}

    bool writeLines(std::int32_t first, std::int32_t end,
                    std::span<const std::uint8_t> from) override {
        const auto width = static_cast<std::size_t>(columns_);
        if (first < 0 || end > lines_ || first > end ||
            from.size() != static_cast<std::size_t>(end - first) * width) {
            problem_.set(FileProblem("cannot write", path_, "lines given outside the image"));
            return false;
        }
        std::vector<iovec> parts;
        parts.reserve(2 * kRowsPerCall);
        const std::int32_t step = static_cast<std::int32_t>(kRowsPerCall);
        for (std::int32_t a = first; a < end; a += step) {
            const std::int32_t b = std::min(end, a + step);
            const std::uint8_t* band = from.data() + static_cast<std::size_t>(a - first) * width;
            const std::uint64_t stored = RowParts(layout_, lines_, width, a, b, band,
                                                  const_cast<std::uint8_t*>(kZeros.data()), parts);
            // The last stored row's fill bytes, which RowParts leaves out for reading.
            const std::size_t fillBytes = static_cast<std::size_t>(layout_.rowLength) - width;
            if (fillBytes > 0)
                parts.push_back({const_cast<std::uint8_t*>(kZeros.data()), fillBytes});
            std::uint64_t wanted = 0;
            for (const iovec& part : parts) wanted += part.iov_len;
            const std::int64_t put =
                MoveAll(::pwritev, fd_, parts, layout_.offset + stored * layout_.rowLength);
            if (put < 0 || static_cast<std::uint64_t>(put) < wanted) {
                problem_.set(FileProblem("cannot write", path_,
                                         detail::ErrorText(put < 0 ? errno : ENOSPC)));
                return false;
            }
            // The disk may start on these rows now, while the next bands are made, rather than
            // all at once in the final flush. Only a start: nothing waits, and a file system
            // without it loses nothing. A small file goes out whole in its final flush: started
            // band by band, it would cost the disk several small writes instead of one.
            if (layout_.rowLength * static_cast<std::uint64_t>(lines_) >= kEarlyWritebackBytes) {
                ::sync_file_range(fd_,
                                  static_cast<off_t>(layout_.offset + stored * layout_.rowLength),
                                  static_cast<off_t>(wanted), SYNC_FILE_RANGE_WRITE);
            }
        }
        return true;
    }

    bool takesRectangles() const override { return true; }

    // One positioned write a line; the fill bytes of a bitmap row go with the row's last tile.
    bool writeRectangle(std::int32_t first, std::int32_t end, std::int32_t left, std::int32_t right,
                        std::span<const std::uint8_t> from, std::size_t stride) override {
        const std::size_t width = right > left ? static_cast<std::size_t>(right - left) : 0;
        if (first < 0 || end > lines_ || first >= end || left < 0 || right > columns_ ||
            width == 0 || stride < width ||
            from.size() < static_cast<std::size_t>(end - first - 1) * stride + width) {
            problem_.set(FileProblem("cannot write", path_, "pixels given outside the image"));
            return false;
        }
        const std::size_t fillBytes =
            right == columns_
                ? static_cast<std::size_t>(layout_.rowLength) - static_cast<std::size_t>(columns_)
                : 0;
        for (std::int32_t line = first; line < end; ++line) {
            std::array<iovec, 2> parts{};
            parts[0] = {const_cast<std::uint8_t*>(from.data()) +
                            static_cast<std::size_t>(line - first) * stride,
                        width};
            parts[1] = {const_cast<std::uint8_t*>(kZeros.data()), fillBytes};
            const std::size_t count = fillBytes > 0 ? 2 : 1;
            const std::uint64_t offset = layout_.offset +
                                         StoredRow(layout_, lines_, line) * layout_.rowLength +
                                         static_cast<std::uint64_t>(left);
            const std::int64_t put =
                MoveAll(::pwritev, fd_, std::span<iovec>(parts.data(), count), offset);
            if (put < 0 || static_cast<std::uint64_t>(put) < width + fillBytes) {
                problem_.set(FileProblem("cannot write", path_,
                                         detail::ErrorText(put < 0 ? errno : ENOSPC)));
                return false;
            }
        }
        return true;
    }

    std::string problem() const override { return problem_.get(); }

private:
    const int fd_;
    const fs::path path_;
    const std::int32_t columns_;
    const std::int32_t lines_;
    const RowLayout layout_;
    FirstProblem problem_;
};

// Sets aside the room of the whole file at once where the file system can, so that a disk too
// full shows before the work and the file's blocks lie together. Only a full disk is a failure:
// a file system without the call takes the writes as they come.
int Reserve(int fd, std::uint64_t bytes) {
    if (bytes == 0) return 0;
    int result = 0;
    do {
        result = ::fallocate(fd, 0, 0, static_cast<off_t>(bytes));
    } while (result != 0 && errno == EINTR);
    if (result == 0) return 0;
    return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? errno : 0;
}

// Empty when the file system of `path` has room for a file of `bytes`, or does not say; else the
// reason. Where the file system cannot reserve room, a size read from a mistaken descriptor would
// otherwise be found too large only after the work of the first pass.
std::string RoomFor(const fs::path& path, std::uint64_t bytes) {
    fs::path folder = ResolveLinks(path).parent_path();
    if (folder.empty()) folder = ".";
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) return {};
    const std::uint64_t unit = disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize;
    const std::uint64_t free = static_cast<std::uint64_t>(disk.f_bavail) * unit;
    if (free / unit != disk.f_bavail || bytes <= free) return {};
    return FileProblem("cannot write", path,
                       "the image takes " + ByteAmountText(bytes) + " and its disk has " +
                           ByteAmountText(free) + " free");
}

}  // namespace

LineSourceResult OpenLaidOutLines(const fs::path& path,
                                  const std::function<LaidOutLines()>& describe) {
    OpenedInput opened = OpenInput(path);
    if (!opened.reason.empty()) return NotStreamable(std::move(opened.reason));
    LaidOutLines laid = describe();
    if (!laid.refusal.empty()) return NotStreamable(std::move(laid.refusal));
    if (!laid.zerosPastEnd && !HoldsRows(opened, path, laid.layout, laid.lines)) {
        return NotStreamable(FileProblem("cannot read", path, "the file changed"));
    }
    if (laid.tones && IsIdentity(*laid.tones)) laid.tones.reset();
    LineSourceResult result;
    result.source = std::make_unique<FileLineSource>(
        RowsOpened{std::move(opened.fd), opened.seen, path, laid.columns, laid.lines, laid.layout,
                   laid.zerosPastEnd},
        laid.tones);
    return result;
}

LineSourceResult OpenLaidOutDeepLines(const fs::path& path,
                                      const std::function<LaidOutLines()>& describe,
                                      bool bigEndian) {
    OpenedInput opened = OpenInput(path);
    if (!opened.reason.empty()) return NotStreamable(std::move(opened.reason));
    LaidOutLines laid = describe();
    if (!laid.refusal.empty()) return NotStreamable(std::move(laid.refusal));
    const std::uint64_t rowBytes = 2 * static_cast<std::uint64_t>(laid.columns);
    if (laid.columns <= 0 || laid.lines <= 0 || laid.layout.rowLength < rowBytes ||
        laid.layout.rowLength - rowBytes > kLongestFill) {
        return NotStreamable(FileProblem("cannot read", path, "its rows are read only whole"));
    }
    if (!laid.zerosPastEnd && !HoldsRows(opened, path, laid.layout, laid.lines)) {
        return NotStreamable(FileProblem("cannot read", path, "the file changed"));
    }
    LineSourceResult result;
    result.deepSource = std::make_unique<DeepFileLineSource>(
        RowsOpened{std::move(opened.fd), opened.seen, path, laid.columns, laid.lines, laid.layout,
                   laid.zerosPastEnd},
        bigEndian);
    return result;
}

LineWriting LineWritingOf(FileFormat format) {
    const FormatUnit* unit = UnitOf(format);
    if (unit == nullptr) return LineWriting::Whole;
    if (unit->lineHead != nullptr) return LineWriting::AtTheirPlaces;
    if (unit->lineWriter != nullptr && unit->lineWriter->takesLines()) {
        return LineWriting::AsAStream;
    }
    return LineWriting::Whole;
}

std::uint64_t LineWriterBytes(FileFormat format, std::int32_t columns, std::int32_t lines,
                              unsigned writers) {
    if (LineWritingOf(format) != LineWriting::AsAStream) return 0;
    return UnitOf(format)->lineWriter->memoryBytes(columns, lines, writers);
}

WriteOutcome WriteLinesSafely(const fs::path& path, const fs::path& descriptorPath,
                              FileFormat format, std::int32_t columns, std::int32_t lines,
                              const LineFiller& fill) {
    if (columns <= 0 || lines <= 0) {
        return {false, FileProblem("cannot write", path, "the image has no pixels")};
    }
    const FormatUnit* unit = UnitOf(format);
    const LineWriting writing = LineWritingOf(format);
    if (writing == LineWriting::AsAStream)
        return unit->lineWriter->write(path, columns, lines, fill);
    if (writing != LineWriting::AtTheirPlaces) {
        return {false, FileProblem("cannot write", path, "its format is not written line by line")};
    }
    const LineFileHead made = unit->lineHead(columns, lines);
    if (!made.refusal.empty()) return {false, FileProblem("cannot write", path, made.refusal)};
    std::vector<std::uint8_t> head = made.head;
    const RowLayout layout = made.layout;

    const std::uint64_t bytes =
        layout.offset + layout.rowLength * static_cast<std::uint64_t>(lines);
    if (std::string full = RoomFor(path, bytes); !full.empty()) return {false, std::move(full)};

    std::string fillProblem;
    auto writeImage = [&](std::FILE* file) {
        // Nothing goes through the FILE: every byte is written at its place.
        const int fd = ::fileno(file);
        if (const int full = Reserve(fd, bytes); full != 0) {
            fillProblem = FileProblem("cannot write", path, detail::ErrorText(full));
            return false;
        }
        if (!head.empty()) {
            std::array<iovec, 1> part{iovec{head.data(), head.size()}};
            if (MoveAll(::pwritev, fd, part, 0) != static_cast<std::int64_t>(head.size())) {
                fillProblem = FileProblem("cannot write", path, detail::ErrorText(errno));
                return false;
            }
        }
        FileLineSink sink(fd, path, columns, lines, layout);
        fillProblem = fill(sink);
        return fillProblem.empty();
    };

    WriteOutcome outcome;
    if (!made.descriptor.empty()) {
        const std::string& descriptor = made.descriptor;
        const std::array<PendingFile, 2> files{
            PendingFile{path, writeImage},
            PendingFile{descriptorPath,
                        [&descriptor](std::FILE* file) {
                            return WriteAll(file, descriptor.data(), descriptor.size());
                        }},
        };
        outcome = WriteFilesTogether(files);
    } else {
        outcome = WriteFileSafely(path, writeImage);
    }
    if (!outcome && !fillProblem.empty()) outcome.reason = std::move(fillProblem);
    return outcome;
}

bool TakesPositionedWrites(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

bool SameFile(const fs::path& a, const fs::path& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace vesk
