#pragma once

#include <cstddef>

// Hints to the kernel about large engine buffers.
namespace MemoryHints {

// Asks for huge pages behind a buffer of many megabytes (a symbol table of millions of
// entries, its string table): such loads otherwise spend much of their time in page
// faults. Only a hint; small buffers are left alone.
void AdviseHugePages(const void* data, size_t bytes);

}  // namespace MemoryHints
