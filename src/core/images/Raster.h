#pragma once
// In-memory rasters. A raster is `lines` rows of `columns` cells, line 0 at the top, column 0 at
// the left. Unlike the row tables they replace, rasters know their own size, so no routine can read
// or write outside one when a recorded image size and the raster disagree.
//
// The cells live in one contiguous block: the stages of the treatment stream over whole images,
// and one block keeps that a single linear sweep with no per-row indirection. The raster is the
// block's one writer, but not always its only holder: an image window shows the rows of the
// image it was handed without a copy of them, and keeps the block alive for as long as it shows
// it, whatever becomes of the raster (SharedCells).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace vesk {

// Whether a raster's block asks for the system's large pages. A block written once and read once
// (a copy kept between two passes) is better without: where free memory is cut up, the system
// compacts it to give a large page, at the first touch of each.
enum class PageAdvice { LargePages, SmallPages };

template <typename Cell>
class Raster {
public:
    Raster() = default;
    // A raster moved from is empty (0 x 0): it must not go on claiming cells it no longer holds.
    Raster(Raster&& other) noexcept
        : columns_(std::exchange(other.columns_, 0)),
          lines_(std::exchange(other.lines_, 0)),
          cells_(std::move(other.cells_)) {}
    Raster& operator=(Raster&& other) noexcept {
        if (this != &other) {
            columns_ = std::exchange(other.columns_, 0);
            lines_ = std::exchange(other.lines_, 0);
            cells_ = std::move(other.cells_);
        }
        return *this;
    }
    Raster(const Raster&) = delete;
    Raster& operator=(const Raster&) = delete;

    [[nodiscard]] std::int32_t columns() const { return columns_; }
    [[nodiscard]] std::int32_t lines() const { return lines_; }
    [[nodiscard]] std::size_t cellCount() const {
        return static_cast<std::size_t>(columns_) * static_cast<std::size_t>(lines_);
    }
    [[nodiscard]] bool empty() const { return cellCount() == 0; }

    [[nodiscard]] Cell* data() { return cells_.get(); }
    [[nodiscard]] const Cell* data() const { return cells_.get(); }
    [[nodiscard]] std::span<Cell> cells() { return {cells_.get(), cellCount()}; }
    [[nodiscard]] std::span<const Cell> cells() const { return {cells_.get(), cellCount()}; }

    [[nodiscard]] std::span<Cell> row(std::int32_t line) {
        return {cells_.get() + static_cast<std::size_t>(line) * static_cast<std::size_t>(columns_),
                static_cast<std::size_t>(columns_)};
    }
    [[nodiscard]] std::span<const Cell> row(std::int32_t line) const {
        return {cells_.get() + static_cast<std::size_t>(line) * static_cast<std::size_t>(columns_),
                static_cast<std::size_t>(columns_)};
    }
    [[nodiscard]] Cell& at(std::int32_t column, std::int32_t line) { return row(line)[column]; }
    [[nodiscard]] Cell at(std::int32_t column, std::int32_t line) const {
        return row(line)[column];
    }
    [[nodiscard]] bool contains(std::int32_t column, std::int32_t line) const {
        return column >= 0 && line >= 0 && column < columns_ && line < lines_;
    }

    // The block of cells, held for as long as the holder keeps it: the raster may be moved,
    // replaced or released meanwhile, and the block is freed when its last holder lets it go.
    // What is written through the raster later shows through every holder. None for an empty
    // raster.
    [[nodiscard]] std::shared_ptr<const Cell[]> sharedCells() const { return cells_; }

    // Makes a zero-filled raster; no raster when the size is negative, its byte count does not fit
    // in the address space, or the memory cannot be had. Never throws. A large one is backed by
    // large pages where the system has them (AdviseLargePages), unless `pages` says otherwise.
    [[nodiscard]] static std::optional<Raster> allocate(std::int32_t columns, std::int32_t lines,
                                                        PageAdvice pages = PageAdvice::LargePages);

private:
    struct FreeCells {
        void operator()(Cell* cells) const { std::free(cells); }
    };
    std::int32_t columns_ = 0;
    std::int32_t lines_ = 0;
    std::shared_ptr<Cell[]> cells_;
};

using GreyRaster = Raster<std::uint8_t>;
// A grey image of 16 bits a pixel: its type says its depth, so no routine can take its cells for
// bytes.
using DeepRaster = Raster<std::uint16_t>;
using SumRaster = Raster<std::int32_t>;

extern template class Raster<std::uint8_t>;
extern template class Raster<std::uint16_t>;
extern template class Raster<std::int32_t>;

// A raster of 0 lines or 0 columns is an empty raster (present, with no cells), not an absent one:
// an image of that size can still be saved, counted and drawn, each giving its empty result.
[[nodiscard]] std::optional<GreyRaster> AllocGreyRaster(std::int32_t columns, std::int32_t lines);
[[nodiscard]] std::optional<SumRaster> AllocSumRaster(std::int32_t columns, std::int32_t lines);

// Releases a raster; afterwards there is none.
template <typename Cell>
void FreeRaster(std::optional<Raster<Cell>>& raster) {
    raster.reset();
}

// A raster holding the same cells as `source`; no raster when the memory cannot be had.
[[nodiscard]] std::optional<GreyRaster> CopyRaster(const GreyRaster& source);

// Asks the system to back a large block that nothing has touched yet with its large pages, where
// it has them: a whole image then costs a few dozen page faults instead of tens of thousands, and
// on a virtual machine each fault is dear. Blocks under a few megabytes are left alone. Only
// advice: memory and contents are the same whether the system follows it or not.
void AdviseLargePages(void* block, std::size_t bytes);

// Has the system back the pages of a large block on `threads` threads of their own, each a part,
// before one thread writes the block from its start: the faults that give a fresh block its
// pages (the system clears each page first) take that thread about as long as it takes to fill
// the block. Safe while the block is being written: the system gives a page that has none and
// leaves one that has its page as it is. Returns at once; the threads are joined by the
// destructor of what it gives. Blocks under a few megabytes, and systems without the request,
// are left alone.
class PagePopulation {
public:
    PagePopulation(void* block, std::size_t bytes, unsigned threads);
    ~PagePopulation();
    PagePopulation(const PagePopulation&) = delete;
    PagePopulation& operator=(const PagePopulation&) = delete;

private:
    std::vector<std::thread> threads_;
};

}  // namespace vesk
