/*
 * Unpacks 8-bit run-length data into a raster, turning each value into its grey tone on the way.
 * DataBytes pulls blocks from the caller's reader and counts the bytes handed out;
 * DecodeRunLength8 takes two-byte commands from it and moves a position (x, y) that starts at the
 * bottom line. Each command is checked against the image before it writes a pixel, and the byte
 * count tells where a refused one began.
 */
#include "core/formats/bmp/BmpRunLength.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/common/TextBuilding.h"

namespace vesk::detail {

namespace {

// The data, pulled from the reader a block at a time.
class DataBytes {
public:
    // Keeps a reference, so the reader must outlive this object.
    explicit DataBytes(const ByteReader& read) : read_(read) {}

    // Up to `count` bytes in one piece (fewer where a block ends); empty once the data ended.
    std::span<const std::uint8_t> take(std::size_t count) {
        // Refills only when the block is used up, so a piece never spans two blocks and is valid
        // only until the next call. Once the reader has returned 0 it is not called again.
        if (at_ == end_) {
            if (ended_) return {};
            at_ = 0;
            end_ = read_(block_.data(), block_.size());
            if (end_ == 0) {
                ended_ = true;
                return {};
            }
        }
        const std::size_t part = std::min(count, end_ - at_);
        const std::span<const std::uint8_t> piece(block_.data() + at_, part);
        at_ += part;
        consumed_ += part;
        return piece;
    }
    bool next(std::uint8_t& value) {
        const auto piece = take(1);
        if (piece.empty()) return false;
        value = piece[0];
        return true;
    }
    // Bytes taken so far.
    [[nodiscard]] std::uint64_t consumed() const { return consumed_; }

private:
    const ByteReader& read_;
    std::array<std::uint8_t, 16 * 1024> block_{};
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    std::uint64_t consumed_ = 0;
    bool ended_ = false;
};

}  // namespace

RunLengthOutcome DecodeRunLength8(const ByteReader& read, const ToneTable& tones,
                                  std::uint64_t dataStart, GreyRaster& image) {
    const auto width = static_cast<std::uint64_t>(image.columns());
    const auto lines = static_cast<std::uint64_t>(image.lines());
    // Runs may cover the fill at the end of a row: at width 5 a run of 8 is accepted, 5 pixels are
    // stored and x becomes 8.
    const std::uint64_t padded = (width + 3) / 4 * 4;
    DataBytes data(read);
    std::uint64_t x = 0;
    std::uint64_t y = 0;  // the line of the file: 0 is the bottom line of the image
    // Needs y below the line count, or the unsigned subtraction wraps; the commands that write
    // check this first.
    auto row = [&] { return image.row(static_cast<std::int32_t>(lines - 1 - y)).data(); };
    // The command that started at `commandStart` was refused.
    std::uint64_t commandStart = 0;
    auto refused = [&](const char* what) {
        return RunLengthOutcome{false,
                                std::string(what) + " at byte " +
                                    NumberText(static_cast<std::int64_t>(dataStart + commandStart)),
                                false};
    };

    for (;;) {
        commandStart = data.consumed();
        std::uint8_t count = 0;
        std::uint8_t value = 0;
        if (!data.next(count) || !data.next(value)) break;
        if (count > 0) {
            if (y >= lines) return refused("a run in the run-length data passes the last line");
            if (x + count > padded)
                return refused("a run in the run-length data passes the end of its line");
            // Also keeps width - x from wrapping when x already stands in the fill.
            if (x < width) {
                std::fill_n(row() + x, std::min<std::uint64_t>(count, width - x), tones[value]);
            }
            x += count;
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            // Not limited here: marks past the last line do no harm until a command tries to draw
            // there.
            ++y;
            continue;
        }
        // Accepted even with lines still to come; pixels no command reached keep what the raster
        // held.
        if (value == 1) return {};  // end of bitmap
        if (value == 2) {
            std::uint8_t right = 0;
            std::uint8_t up = 0;
            if (!data.next(right) || !data.next(up)) break;
            if (x + right > padded)
                return refused("a delta in the run-length data passes the end of its line");
            // Landing just past the last line is allowed, since nothing is drawn by the move
            // itself.
            if (y + up > lines)
                return refused("a delta in the run-length data passes the last line");
            x += right;
            y += up;
            continue;
        }
        // `value` values as they are.
        if (y >= lines) return refused("a run in the run-length data passes the last line");
        if (x + value > padded)
            return refused("a run in the run-length data passes the end of its line");
        // Values 0 to 2 were commands, so at least 3 pixels follow. They may arrive in several
        // pieces when a block ends inside the run.
        for (std::uint64_t left = value; left > 0;) {
            const auto piece = data.take(static_cast<std::size_t>(left));
            if (piece.empty()) {
                return {false, "the run-length data ends inside a run", true};
            }
            if (x < width) {
                const auto kept =
                    static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), width - x));
                std::uint8_t* out = row() + x;
                for (std::size_t i = 0; i < kept; ++i) out[i] = tones[piece[i]];
            }
            x += piece.size();
            left -= piece.size();
        }
        // Such runs are filled up to an even number of bytes: 3 values are followed by 1 byte that
        // is dropped. If it is missing, the test after the loop decides.
        if (value % 2 == 1) {
            std::uint8_t fill = 0;
            if (!data.next(fill)) break;
        }
    }
    // The data ended without the end-of-bitmap mark: whole when the last line was reached.
    if (y >= lines || (y + 1 == lines && x >= width)) return {};
    return {false, "the run-length data ends before the last line of the bitmap", true};
}

}  // namespace vesk::detail
