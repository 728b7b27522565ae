#include <algorithm>
#include <cmath>

#include "core/treatment/Treatment.h"

namespace vesk {

TreatmentThreads ThreadsForImage(std::int64_t columns, std::int64_t lines, unsigned processors) {
    const std::uint64_t pixels = columns > 0 && lines > 0 ? static_cast<std::uint64_t>(columns) *
                                                                static_cast<std::uint64_t>(lines)
                                                          : 0;
    // The integer square root, exact, so that the table of sizes to threads holds on every
    // machine whatever its floating point rounds to.
    const std::uint64_t ratio = pixels / kThreadCostPixels;
    std::uint64_t worth = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(ratio)));
    while (worth * worth > ratio) --worth;
    while ((worth + 1) * (worth + 1) <= ratio) ++worth;
    worth = std::max<std::uint64_t>(worth, 1);
    return {static_cast<unsigned>(std::min<std::uint64_t>(worth, std::max(processors, 1U))), 0};
}

}  // namespace vesk
