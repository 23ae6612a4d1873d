#pragma once

#include <kestrix/CElfSymbol.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrix {

// The one decoding of symbol table entries as a file holds them (Elf32_Sym or Elf64_Sym, in
// either byte order), entSize bytes apart: block by block for a whole table (CElfSymbols,
// CElfSymbolNames), or one entry at a time from a range of the file (CElfBytes), as a
// symbol lookup decodes the few entries it visits.
class CElfSymbolRecords {
public:
    // Entries of a file of this class and byte order, entSize bytes apart (0 for the
    // record's own size).
    CElfSymbolRecords(bool is64, bool little, uint64_t entSize = 0);

    // The size of one record: 24 bytes in ELF64, 16 in ELF32.
    size_t RecordSize() const { return recSize_; }
    uint64_t EntrySize() const { return entSize_; }
    // The entries whose records lie whole in bytes, which hold a table from its first entry.
    uint64_t Count(std::span<const uint8_t> bytes) const {
        return bytes.size() < recSize_ ? 0 : (bytes.size() - recSize_) / entSize_ + 1;
    }
    // Entry i of such a table, numbered i; the part of its record past the bytes' end reads
    // as zeros.
    CElfSymbol At(std::span<const uint8_t> bytes, uint64_t i) const;
    // Decodes n entries into out, numbered from first on, from bytes that hold them from
    // the first; the part of them past the bytes' end reads as zeros. Every member of
    // each out[k] is written, so out may be uninitialised memory of n records.
    void Decode(std::span<const uint8_t> bytes, size_t n, int64_t first, CElfSymbol* out) const;

private:
    using BlockFn = void (*)(const uint8_t*, size_t, size_t, uint64_t, int64_t, CElfSymbol*);
    BlockFn block_;
    uint64_t entSize_;
    size_t recSize_;
};

}  // namespace kestrix
