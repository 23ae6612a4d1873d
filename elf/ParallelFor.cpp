#include "ParallelFor.h"

#include <algorithm>

namespace kestrix {

size_t ThreadCountFor(size_t n, size_t minItems) {
    if (n < minItems) return 1;
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
}

}  // namespace kestrix
