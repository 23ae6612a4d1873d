#include "MemoryHints.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace kestrix {

namespace MemoryHints {

void AdviseHugePages(const void* data, size_t bytes) {
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (data == nullptr || bytes < 4 * kHuge) return;
    const uintptr_t first = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = (first + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (first + bytes) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void FreeDeleter::operator()(void* p) const { std::free(p); }

std::unique_ptr<char[], FreeDeleter> AllocateBuffer(size_t n) {
    constexpr size_t kHuge = size_t{2} << 20;
    if (n < kHuge / 2) return std::unique_ptr<char[], FreeDeleter>(static_cast<char*>(std::malloc(n ? n : 1)));
    const size_t rounded = (n + kHuge - 1) / kHuge * kHuge;
    char* p = static_cast<char*>(std::aligned_alloc(kHuge, rounded));
    if (p) ::madvise(p, rounded, MADV_HUGEPAGE);
    return std::unique_ptr<char[], FreeDeleter>(p);
}

}  // namespace MemoryHints

}  // namespace kestrix
