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
// Without HugePages the list comes from the ordinary heap: for a list reserved far beyond
// what it is filled with, whose last huge page would be mostly empty.
// With Blank, elements made without a value are not written at all: for a list of plain
// records resized to be filled on several threads right after, whose pages each thread
// then touches first (the caller writes every such element before reading it).
template <class T, bool HugePages = true, bool Blank = false>
struct LargeAllocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = LargeAllocator<U, HugePages, Blank>;
    };
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U, HugePages, Blank>&) {}
    T* allocate(size_t n) {
        if constexpr (HugePages) return static_cast<T*>(MemoryHints::AllocateLarge(n * sizeof(T)));
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept {
        if constexpr (HugePages)
            MemoryHints::FreeLarge(p, n * sizeof(T));
        else
            ::operator delete(p);
    }
    // Elements made without a value are default-initialised: a list resized to be filled
    // right after is not first cleared (records still get their members' defaults), and
    // pages it is not filled into are never touched.
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        if constexpr (Blank) {
            static_assert(std::is_aggregate_v<U> && std::is_trivially_copyable_v<U>, "Blank is for plain records");
            (void)p;  // an aggregate of trivial members: its bytes are written by the caller
        } else {
            ::new (static_cast<void*>(p)) U;
        }
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    bool operator==(const LargeAllocator&) const { return true; }
};

}  // namespace kestrix
