#include "core/images/Raster.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <system_error>

#include <sys/mman.h>
#include <unistd.h>

namespace vesk {

template <typename Cell>
std::optional<Raster<Cell>> Raster<Cell>::allocate(std::int32_t columns, std::int32_t lines,
                                                   PageAdvice pages) {
    if (columns < 0 || lines < 0) return std::nullopt;
    const auto count = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(lines);
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(Cell)) return std::nullopt;
    Raster raster;
    raster.columns_ = columns;
    raster.lines_ = lines;
    if (count > 0) {
        // calloc rather than a zeroing loop: a large block comes straight from fresh zero pages, so
        // a raster that is about to be overwritten whole costs no extra pass over memory.
        Cell* cells =
            static_cast<Cell*>(std::calloc(static_cast<std::size_t>(count), sizeof(Cell)));
        if (cells == nullptr) return std::nullopt;
        try {
            raster.cells_ = std::shared_ptr<Cell[]>(cells, FreeCells{});
        } catch (const std::bad_alloc&) {
            return std::nullopt;  // the block has been freed by then
        }
        if (pages == PageAdvice::LargePages) {
            AdviseLargePages(cells, static_cast<std::size_t>(count) * sizeof(Cell));
        }
    }
    return raster;
}

template class Raster<std::uint8_t>;
template class Raster<std::uint16_t>;
template class Raster<std::int32_t>;

std::optional<GreyRaster> AllocGreyRaster(std::int32_t columns, std::int32_t lines) {
    return GreyRaster::allocate(columns, lines);
}

std::optional<SumRaster> AllocSumRaster(std::int32_t columns, std::int32_t lines) {
    return SumRaster::allocate(columns, lines);
}

std::optional<GreyRaster> CopyRaster(const GreyRaster& source) {
    auto copy = AllocGreyRaster(source.columns(), source.lines());
    if (copy) std::copy(source.cells().begin(), source.cells().end(), copy->cells().begin());
    return copy;
}

void AdviseLargePages(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Below two large pages there is little to win, and nothing at all below one.
    constexpr std::size_t kLeastBytes = std::size_t{4} << 20;
    if (block == nullptr || bytes < kLeastBytes) return;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    // The advice takes whole pages: those that lie entirely inside the block.
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + bytes) / page * page;
    if (end <= first) return;
    // A refusal (no large pages here, or the block is not the system's own mapping) changes
    // nothing: the block is used as it is.
    static_cast<void>(::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE));
#else
    static_cast<void>(block);
    static_cast<void>(bytes);
#endif
}

PagePopulation::PagePopulation(void* block, std::size_t bytes, unsigned threads) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t kLeastBytes = std::size_t{8} << 20;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (block == nullptr || bytes < kLeastBytes || threads == 0 || pageSize <= 0) return;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + bytes) / page * page;
    if (end <= first) return;
    const std::uintptr_t pages = (end - first) / page;
    for (unsigned k = 0; k < threads; ++k) {
        const std::uintptr_t from = first + pages * k / threads * page;
        const std::uintptr_t to = first + pages * (k + 1) / threads * page;
        if (to <= from) continue;
        try {
            threads_.emplace_back([from, to] {
                // A mebibyte at a time: the request holds the process's map of its memory for
                // the while, and another thread's allocation of a large block waits for it.
                constexpr std::uintptr_t kStep = std::uintptr_t{1} << 20;
                for (std::uintptr_t at = from; at < to; at += kStep) {
                    // A refusal (an older system) changes nothing: the writer faults the pages in.
                    if (::madvise(reinterpret_cast<void*>(at), std::min(kStep, to - at),
                                  MADV_POPULATE_WRITE) != 0) {
                        return;
                    }
                }
            });
        } catch (const std::system_error&) {
            break;  // fewer threads: the writer faults the rest in itself
        }
    }
#else
    static_cast<void>(block);
    static_cast<void>(bytes);
    static_cast<void>(threads);
#endif
}

PagePopulation::~PagePopulation() {
    for (std::thread& thread : threads_) thread.join();
}

}  // namespace vesk
