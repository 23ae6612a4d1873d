#pragma once

#include <kestrix/CElfDependencies.h>
#include <kestrix/CElfSymbol.h>
#include <kestrix/ElfConstants.h>
#include "CElfTableRegion.h"
#include <kestrix/RecordIo.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrix {

class CElfEditor;

// The dynamic symbol table of one loaded object as the loader looks symbols up in it: its
// entries decoded on demand through the symbol record's one layout, with the object's GNU
// hash table when it has one, else a table of the defined names built once. Found through
// the section headers or, without them, through DT_SYMTAB, DT_STRTAB and the hash tables of
// the dynamic table. The tables are regions of the document's byte source, mapped in place or
// read in chunks on demand, so both ways pass the same bounds checks. Lookups may run on
// several threads at once.
class CElfSymbolIndex {
public:
    void Read(const CElfEditor& doc);

    // The GNU hash of a name, as lookups take it.
    static uint32_t Hash(std::string_view name);
    // Whether an entry whose name has GNU hash h may be here: the GNU hash table's filter
    // lets it through (always without that table). ForEach asks it first; a caller with many
    // names asks it of all of them at once, to pick out the few worth looking up.
    bool MayHold(uint32_t h) const {
        if (!hashed_) return true;
        // The word index masked as the loader masks it (the filter's size is a power of
        // two), which keeps a damaged size inside the filter too.
        const uint32_t log = wide_ ? 6 : 5, low = (1u << log) - 1;
        const uint64_t word = BloomWord((h >> log) & bloomMask_);
        const uint64_t mask = (uint64_t{1} << (h & low)) | (uint64_t{1} << ((h >> bloomShift_) & low));
        return (word & mask) == mask;
    }
    // Calls visit with every entry named name (whose GNU hash is h) until it returns true.
    template <class Visit>
    void ForEach(std::string_view name, uint32_t h, Visit visit) const;

    // Calls visit with each import: each named undefined global or weak entry, in table
    // order, with the version it needs from versions (null when the object has none).
    template <class Visit>
    void ForEachImport(const CElfVersionInfo* versions, Visit visit) const;
    // How many imports ForEachImport visits, found without reading their names to their end.
    size_t CountImports() const;
    // The entries the index reads: each lookup and import walk decodes at most these.
    uint64_t Count() const { return count_; }

private:
    void ReadThroughDynamic(const CElfEditor& doc, bool mapped, uint64_t rec, bool haveHash);
    // The entries that may be imports: those before the hashed ones, which the GNU hash
    // table leaves out (undefined symbols are never hashed); all without one.
    uint64_t ImportEnd() const { return hashed_ ? symoffset_ : count_; }
    // Entry i (i < count_), decoded through the symbol record's one layout.
    CElfSymbol Sym(uint64_t i) const {
        CElfSymbol s;
        uint8_t scratch[32];
        const uint8_t* p = syms_.At(i * entSize_, RecordSize<CElfSymbol>(wide_), scratch);
        if (!p) return s;
        if (wide_)
            little_ ? Decode<true, true>(p, s) : Decode<true, false>(p, s);
        else
            little_ ? Decode<false, true>(p, s) : Decode<false, false>(p, s);
        s.index = static_cast<int32_t>(i);
        return s;
    }
    template <bool Is64, bool Little>
    static void Decode(const uint8_t* p, CElfSymbol& s) {
        FixedFieldDecoder<Is64, Little> io{p};
        CElfSymbol::Fields(io, s);
    }
    std::string_view NameOf(const CElfSymbol& s) const;
    // The name's bytes compared in place, without finding its end.
    bool NameIs(const CElfSymbol& s, std::string_view name) const {
        return names_.StringIs(static_cast<uint32_t>(s.st_name), name);
    }
    // Whether the name of s is empty, found without reading it to its end.
    bool NameEmpty(const CElfSymbol& s) const;
    // Word k of the GNU hash table's filter, bucket k, chain word k (0 past their ends).
    uint64_t BloomWord(uint32_t k) const {
        uint8_t scratch[8];
        if (!wide_) {
            const uint8_t* p = gnu_.At(16 + uint64_t{k} * 4, 4, scratch);
            return p ? InFileOrder<uint32_t>(p) : 0;
        }
        const uint8_t* p = gnu_.At(16 + uint64_t{k} * 8, 8, scratch);
        return p ? InFileOrder<uint64_t>(p) : 0;
    }
    uint32_t Bucket(uint32_t k) const { return U32(bucketsAt_ + uint64_t{k} * 4); }
    uint32_t Chain(uint64_t k) const { return U32(chainsAt_ + k * 4); }
    // The word at at of the GNU hash table, in the file's byte order; 0 past its end.
    uint32_t U32(uint64_t at) const {
        uint8_t scratch[4];
        const uint8_t* p = gnu_.At(at, 4, scratch);
        return p ? InFileOrder<uint32_t>(p) : 0;
    }
    template <class T>
    T InFileOrder(const uint8_t* p) const {
        T v;
        std::memcpy(&v, p, sizeof v);
        if (little_ == (std::endian::native == std::endian::little)) return v;
        if constexpr (sizeof v == 8)
            return __builtin_bswap64(v);
        else
            return __builtin_bswap32(v);
    }

    CElfTableRegion syms_, names_, gnu_;  // .dynsym, its string table, .gnu.hash
    bool little_ = true, wide_ = true;
    uint64_t entSize_ = 24, count_ = 0;
    uint32_t nbuckets_ = 0, symoffset_ = 0, bloomMask_ = 0, bloomShift_ = 0;
    uint64_t bucketsAt_ = 0, chainsAt_ = 0;
    bool hashed_ = false;
    std::unordered_multimap<std::string_view, uint32_t> byName_;
};

template <class Visit>
void CElfSymbolIndex::ForEach(std::string_view name, uint32_t h, Visit visit) const {
    if (hashed_) {
        if (!MayHold(h)) return;
        uint64_t i = Bucket(h % nbuckets_);
        if (i < symoffset_) return;
        for (; i < count_; ++i) {
            const uint32_t h2 = Chain(i - symoffset_);
            if ((h | 1) == (h2 | 1)) {
                const CElfSymbol s = Sym(i);
                if (NameIs(s, name) && visit(s)) return;
            }
            if (h2 & 1) return;
        }
        return;
    }
    const auto [from, to] = byName_.equal_range(name);
    for (auto it = from; it != to; ++it)
        if (visit(Sym(it->second))) return;
}

template <class Visit>
void CElfSymbolIndex::ForEachImport(const CElfVersionInfo* versions, Visit visit) const {
    for (uint64_t i = 1; i < ImportEnd(); ++i) {
        const CElfSymbol s = Sym(i);
        if (s.st_shndx != elf::SHN_UNDEF || (s.Bind() != elf::STB_GLOBAL && s.Bind() != elf::STB_WEAK)) continue;
        ImportNeed need;
        need.name = NameOf(s);
        if (need.name.empty()) continue;
        need.weak = s.Bind() == elf::STB_WEAK;
        need.symIndex = static_cast<int32_t>(i);
        if (versions) {
            const CElfVersionInfo::OfSymbol v = versions->Of(i);
            need.version = v.version;
            need.library = v.library;
        }
        visit(need);
    }
}

}  // namespace kestrix
