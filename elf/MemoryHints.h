#pragma once

#include <cstddef>
#include <memory>

namespace kestrix {

// Hints to the kernel about large engine buffers.
namespace MemoryHints {

// Asks for huge pages behind a buffer of many megabytes (a symbol table of millions of
// entries, its string table): such loads otherwise spend much of their time in page
// faults. Only a hint; small buffers are left alone.
void AdviseHugePages(const void* data, size_t bytes);

// A buffer of at least n bytes, uninitialised; from 1 MiB on it is aligned to and filled
// with huge pages, so a freshly read table costs a few page faults instead of one per 4 KiB.
struct FreeDeleter {
    void operator()(void* p) const;
};
std::unique_ptr<char[], FreeDeleter> AllocateBuffer(size_t n);

}  // namespace MemoryHints

}  // namespace kestrix
