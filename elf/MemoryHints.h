#pragma once

#include "LargeAllocator.h"

#include <cstddef>
#include <memory>

namespace kestrix {

// Huge pages for large engine buffers: a symbol table of millions of entries, its string
// table. Filled through 4 KiB page faults, such buffers cost more than the work that fills
// them. AllocateLarge and FreeLarge are declared with LargeAllocator.
namespace MemoryHints {

// A buffer of n bytes from AllocateLarge, uninitialised.
struct BufferDeleter {
    size_t bytes = 0;
    void operator()(char* p) const noexcept { FreeLarge(p, bytes); }
};
using Buffer = std::unique_ptr<char[], BufferDeleter>;
Buffer AllocateBuffer(size_t n);

}  // namespace MemoryHints

}  // namespace kestrix
