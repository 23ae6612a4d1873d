#include "MemoryHints.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace kestrix {

namespace MemoryHints {

namespace {

constexpr size_t kHuge = size_t{2} << 20;
constexpr size_t kLarge = size_t{1} << 20;

size_t MappedBytes(size_t bytes) { return (bytes + kHuge - 1) / kHuge * kHuge; }

}  // namespace

void* AllocateLarge(size_t bytes) {
    if (bytes < kLarge) return ::operator new(bytes ? bytes : 1);
    // Map one huge page more than needed, then trim both ends to huge-page boundaries.
    const size_t mapped = MappedBytes(bytes);
    if (mapped < bytes || mapped + kHuge < mapped) throw std::bad_alloc();
    void* raw = ::mmap(nullptr, mapped + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHuge - 1) & ~uintptr_t{kHuge - 1};
    if (aligned > start) ::munmap(raw, aligned - start);
    ::munmap(reinterpret_cast<void*>(aligned + mapped), start + kHuge - aligned);
    // Huge pages for the whole huge pages the block fills; its tail stays in small pages, so
    // that what it holds costs its own size and not a last huge page mostly empty.
    if (bytes >= kHuge) ::madvise(reinterpret_cast<void*>(aligned), bytes / kHuge * kHuge, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void FreeLarge(void* p, size_t bytes) noexcept {
    if (p == nullptr) return;
    if (bytes < kLarge)
        ::operator delete(p);
    else
        ::munmap(p, MappedBytes(bytes));
}

Buffer AllocateBuffer(size_t n) { return Buffer(static_cast<char*>(AllocateLarge(n)), BufferDeleter{n}); }

}  // namespace MemoryHints

}  // namespace kestrix
