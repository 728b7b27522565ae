#include "core/common/Processors.h"

#include <algorithm>
#include <cmath>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace vesk {

unsigned UsableProcessors() {
#if defined(__linux__)
    // The affinity mask, not the machine's count: a process confined to a few processors (taskset,
    // a container's cpuset) would only crowd them with more threads.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

unsigned ThreadsForPixels(std::uint64_t pixels, unsigned processors) {
    // The integer square root, exact, so that the table of sizes to threads holds on every
    // machine whatever its floating point rounds to.
    const std::uint64_t ratio = pixels / kThreadCostPixels;
    std::uint64_t worth = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(ratio)));
    while (worth * worth > ratio) --worth;
    while ((worth + 1) * (worth + 1) <= ratio) ++worth;
    worth = std::max<std::uint64_t>(worth, 1);
    return static_cast<unsigned>(std::min<std::uint64_t>(worth, std::max(processors, 1U)));
}

}  // namespace vesk
