#pragma once

#include <cstddef>
#include <memory>

namespace kestrix {

// Huge pages for large engine buffers: a symbol table of millions of entries, its string
// table, the text of a big dump. Filled through 4 KiB page faults, such buffers cost more
// than the work that fills them.
namespace MemoryHints {

// Asks for huge pages behind memory that someone else allocated (a std::vector's
// storage). Only a hint; buffers of less than 8 MiB are left alone.
void AdviseHugePages(const void* data, size_t bytes);

// The one large-buffer allocator: from 1 MiB on, whole huge pages mapped on their own,
// aligned to a huge page and advised for huge pages, returned to the system when freed;
// smaller blocks come from the ordinary heap. Throws std::bad_alloc. FreeLarge takes the
// size that AllocateLarge was given.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* p, size_t bytes) noexcept;

// AllocateLarge as a standard allocator, for containers.
template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
    bool operator==(const LargeAllocator&) const { return true; }
};

// A buffer of n bytes from AllocateLarge, uninitialised.
struct BufferDeleter {
    size_t bytes = 0;
    void operator()(char* p) const noexcept { FreeLarge(p, bytes); }
};
using Buffer = std::unique_ptr<char[], BufferDeleter>;
Buffer AllocateBuffer(size_t n);

}  // namespace MemoryHints

}  // namespace kestrix
