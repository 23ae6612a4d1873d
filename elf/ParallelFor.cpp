#include "ParallelFor.h"

#include <sched.h>

#include <algorithm>

namespace kestrix {

size_t HardwareThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<size_t>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

size_t ThreadCountFor(size_t n, size_t minItems) {
    if (n < minItems) return 1;
    return std::clamp<size_t>(HardwareThreads(), 1, 8);
}

}  // namespace kestrix
