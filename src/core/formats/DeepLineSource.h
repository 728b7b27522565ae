#pragma once
// Lines of a 16-bit grey image read a band at a time, as LineSource gives those of an 8-bit one.

#include <cstdint>
#include <span>
#include <string>

namespace vesk {

// Lines of a 16-bit image, top line first, `columns` samples of two bytes each, in the machine's
// own order.
class DeepLineSource {
public:
    virtual ~DeepLineSource() = default;
    [[nodiscard]] virtual std::int32_t columns() const = 0;
    [[nodiscard]] virtual std::int32_t lines() const = 0;
    // Lines [first, end) into `into`, which holds exactly (end - first) x columns() samples. False
    // when they cannot be had; problem() then says why.
    [[nodiscard]] virtual bool readLines(std::int32_t first, std::int32_t end,
                                         std::span<std::uint16_t> into) = 0;
    // Whether readRectangle works (LineSource::readsRectangles).
    [[nodiscard]] virtual bool readsRectangles() const { return false; }
    // Columns [left, right) of lines [first, end) into `into`, (end - first) x (right - left)
    // samples, line after line. False when they cannot be had, or the source reads whole lines.
    [[nodiscard]] virtual bool readRectangle(std::int32_t /*first*/, std::int32_t /*end*/,
                                             std::int32_t /*left*/, std::int32_t /*right*/,
                                             std::span<std::uint16_t> /*into*/) {
        return false;
    }
    // Once every read is done: false when the lines are no longer those the first read saw.
    [[nodiscard]] virtual bool unchanged() = 0;
    // The first failure, naming the file; empty before any.
    [[nodiscard]] virtual std::string problem() const = 0;
    // The most memory the source holds of its own (LineSource::ownBytes).
    [[nodiscard]] virtual std::uint64_t ownBytes(bool /*twice*/ = false) const { return 0; }
    // Told before a run that reads every line twice (LineSource::expectTwoReads).
    virtual void expectTwoReads() {}
    // Whether its lines are decoded from the file's start (LineSource::readsInOrder).
    [[nodiscard]] virtual bool readsInOrder() const { return false; }
};

}  // namespace vesk
