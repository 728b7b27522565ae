/*
 * Replaces the global operator new and delete and wraps calloc, so that a span can report what was
 * taken while it was open. The operators keep a live total whether or not a span runs, while the
 * peak and the calloc counters move only when the counting flag is set. A span's constructor
 * resets them and its stop() reads them. They are shared by the whole program, so spans must not
 * overlap.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "support/Sanitizers.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<std::int64_t> gLive{0};
std::atomic<std::int64_t> gPeak{0};
std::atomic<std::size_t> gCallocBytes{0};
std::atomic<std::size_t> gCallocCalls{0};

// A delete passes a negative size. With 100 bytes live, a new of 40 gives live = 140, which
// becomes the peak if that was lower. A failed exchange reloads peak, so the loop ends once
// another thread has stored a higher one.
[[maybe_unused]] void Added(std::int64_t bytes) {
    const std::int64_t live = gLive.fetch_add(bytes) + bytes;
    if (!gCounting.load(std::memory_order_relaxed)) return;
    std::int64_t peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {}
}

}  // namespace

extern "C" void* __real_calloc(std::size_t count, std::size_t size);
extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) {
        // Counted before the call, so a request that fails counts too.
        gCallocBytes += count * size;
        ++gCallocCalls;
    }
    return __real_calloc(count, size);
}

#if !defined(VESK_TEST_UNDER_ASAN)
// A header before each block remembers its size, so that a delete knows what it gives back. 16
// bytes keep the blocks aligned as operator new must.
namespace {
constexpr std::size_t kHeader = 16;
}

void* operator new(std::size_t size) {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    Added(static_cast<std::int64_t>(size));
    return static_cast<char*>(block) + kHeader;
}

void operator delete(void* pointer) noexcept {
    if (pointer == nullptr) return;
    void* block = static_cast<char*>(pointer) - kHeader;
    Added(-static_cast<std::int64_t>(*static_cast<std::size_t*>(block)));
    std::free(block);
}

void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }
#endif

namespace vesk::test {

bool UnderAddressSanitizer() {
#if defined(VESK_TEST_UNDER_ASAN)
    return true;
#else
    return false;
#endif
}

AllocationSpan::AllocationSpan() {
    gCallocBytes = 0;
    gCallocCalls = 0;
    baseline_ = gLive.load();
    gPeak = baseline_;
    // Set last, so that counting starts from the new baseline.
    gCounting = true;
}

AllocationSpan::~AllocationSpan() { stop(); }

AllocationStats AllocationSpan::stop() {
    // A later call, such as the destructor's, returns the stored figures unchanged.
    if (running_) {
        running_ = false;
        gCounting = false;
        const std::int64_t above = gPeak.load() - baseline_;
        stats_.peakNewBytes = above > 0 ? static_cast<std::size_t>(above) : 0;
        stats_.callocBytes = gCallocBytes.load();
        stats_.callocCalls = gCallocCalls.load();
    }
    return stats_;
}

}  // namespace vesk::test
