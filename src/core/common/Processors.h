#pragma once
// How many processors a piece of work on an image is worth: one rule for every layer that shares
// an image's work among threads (the treatment, the readers that decode in parallel).

#include <cstdint>

namespace vesk {

// The processors this process may run on (its affinity mask), at least 1; the system's count of
// processors when the mask cannot be read.
[[nodiscard]] unsigned UsableProcessors();

// The threads work on an image of `pixels` is worth on at most `processors`, at least one. A
// thread costs its start and its share of the meetings between the parts of the work, about what
// treating kThreadCostPixels pixels costs, whatever it does; n threads on P pixels take about
// P / n + n x kThreadCostPixels, least at n = sqrt(P / kThreadCostPixels), which is never slower
// than one thread. Below 2 x 2 x kThreadCostPixels pixels (a 512 x 512 image) that is one thread.
inline constexpr std::uint64_t kThreadCostPixels = std::uint64_t{1} << 17;
[[nodiscard]] unsigned ThreadsForPixels(std::uint64_t pixels, unsigned processors);

}  // namespace vesk
