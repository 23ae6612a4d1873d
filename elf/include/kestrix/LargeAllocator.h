#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace kestrix {

namespace MemoryHints {

// The one large-buffer allocator: from 1 MiB on, whole huge pages mapped on their own,
// aligned to a huge page and advised for huge pages, returned to the system when freed;
// smaller blocks come from the ordinary heap. Throws std::bad_alloc. FreeLarge takes the
// size that AllocateLarge was given.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* p, size_t bytes) noexcept;

}  // namespace MemoryHints

// AllocateLarge as a standard allocator, for the long lists of decoded tables: filled
// through 4 KiB page faults, a list of millions of records costs more than its decoding.
template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(MemoryHints::AllocateLarge(n * sizeof(T))); }
    // Elements made without a value are default-initialised: a list resized to be filled
    // right after is not first cleared (records still get their members' defaults).
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    void deallocate(T* p, size_t n) noexcept { MemoryHints::FreeLarge(p, n * sizeof(T)); }
    bool operator==(const LargeAllocator&) const { return true; }
};

}  // namespace kestrix
