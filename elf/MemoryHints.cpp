#include "MemoryHints.h"

#include <sys/mman.h>

#include <cstdint>

namespace MemoryHints {

void AdviseHugePages(const void* data, size_t bytes) {
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (data == nullptr || bytes < 4 * kHuge) return;
    const uintptr_t first = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = (first + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (first + bytes) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace MemoryHints
