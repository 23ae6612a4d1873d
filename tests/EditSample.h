#pragma once

// A small file for the editing tests and an independent byte patch of its header fields:
// offsets computed here from the ELF layout, not through the engine's record routines.

#include "ElfBuilder.h"

#include <cstdint>
#include <vector>

namespace test {

// Two program headers (the file's start and its data) and sections .text, .data and
// .comment besides the null one and .shstrtab (index 4).
std::vector<uint8_t> EditSampleFile(Variant v);

// Where the sample's tables are and where fields lie in their records.
struct EditLayout {
    explicit EditLayout(Variant v) : v(v) {}
    Variant v;
    size_t W() const { return v.is64 ? 8 : 4; }
    size_t Phoff() const { return v.is64 ? 64 : 52; }
    size_t Phdr(size_t n) const { return Phoff() + n * (v.is64 ? 56 : 32); }
    size_t Shdr(const std::vector<uint8_t>& file, size_t n) const;
    size_t EFlags() const { return 24 + 3 * W(); }
    size_t PFlags(size_t n) const { return Phdr(n) + (v.is64 ? 4 : 24); }
    size_t PType(size_t n) const { return Phdr(n); }
    size_t ShType(const std::vector<uint8_t>& f, size_t n) const { return Shdr(f, n) + 4; }
    size_t ShFlags(const std::vector<uint8_t>& f, size_t n) const { return Shdr(f, n) + 8; }
    size_t ShAddr(const std::vector<uint8_t>& f, size_t n) const { return Shdr(f, n) + 8 + W(); }
};

// value's size bytes in the variant's byte order.
std::vector<uint8_t> Encode(Variant v, uint64_t value, size_t size);

}  // namespace test
