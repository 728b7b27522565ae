#pragma once
// Counts the memory that code under test takes, to show that a refused file costs (almost)
// nothing. Two ways memory is taken are seen:
//  - operator new: replaced in this test program; the live bytes are tracked and their peak
//    over a measured span is kept;
//  - calloc, the rasters' allocator: the program is linked with --wrap=calloc, so the calls from
//    the project's own code (not from the C library or other shared libraries) pass through a
//    counter. Every byte requested counts, whether freed later or not.
// The sum of the two is an upper bound of the peak taken during the span.

#include <cstddef>
#include <cstdint>

namespace vesk::test {

struct AllocationStats {
    std::size_t peakNewBytes = 0;  // above what was live when the span began
    std::size_t callocBytes = 0;
    std::size_t callocCalls = 0;
    [[nodiscard]] std::size_t peakBound() const { return peakNewBytes + callocBytes; }
};

// True under AddressSanitizer, which owns operator new (so peakNewBytes stays 0 there; the calloc
// counts still work) and by default aborts on a request beyond its largest block instead of
// returning null.
[[nodiscard]] bool UnderAddressSanitizer();
// Whether peakNewBytes is measured.
[[nodiscard]] inline bool CountsNew() { return !UnderAddressSanitizer(); }

class AllocationSpan {
public:
    AllocationSpan();
    ~AllocationSpan();
    AllocationSpan(const AllocationSpan&) = delete;
    AllocationSpan& operator=(const AllocationSpan&) = delete;
    // Ends the span (once) and gives what it took.
    AllocationStats stop();

private:
    bool running_ = true;
    std::int64_t baseline_ = 0;
    AllocationStats stats_;
};

}  // namespace vesk::test
