#include "core/common/Processors.h"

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

}  // namespace vesk
