#include "CElfSymbolIndex.h"

#include <kestrix/CElfDynamicEntries.h>
#include <kestrix/CElfEditor.h>
#include <kestrix/support/Hash.h>
#include <kestrix/DynamicTags.h>

#include <algorithm>
#include <cstring>

namespace kestrix {

using namespace elf;

uint32_t CElfSymbolIndex::Hash(std::string_view name) { return support::GnuHash(name); }

void CElfSymbolIndex::Read(const CElfEditor& doc) {
    // The tables in place in the file's map when the program opted in to mapped reads.
    const bool mapped = doc.Bytes(0, 1).Mapped();
    little_ = doc.isLittleEndian;
    wide_ = doc.is64bit;
    const uint64_t rec = RecordSize<CElfSymbol>(wide_);
    const int32_t sections = static_cast<int32_t>(doc.Sections.size());
    bool haveSyms = false, haveHash = false;
    for (const auto& sec : doc.Sections) {
        if (sec->sh_type == SHT_DYNSYM && !haveSyms) {
            haveSyms = true;
            entSize_ = std::max<uint64_t>(sec->sh_entsize.Value(), rec);
            syms_.Read(doc, mapped, sec->sh_offset.Value(), sec->sh_size.Value());
            count_ = syms_.size() / entSize_;
            if (sec->sh_link > 0 && sec->sh_link < sections) {
                const CElfSection& str = *doc.Sections[static_cast<size_t>(sec->sh_link)];
                names_.Read(doc, mapped, str.sh_offset.Value(), str.sh_size.Value());
            }
        } else if (sec->sh_type == SHT_GNU_HASH && !haveHash) {
            haveHash = true;
            gnu_.Read(doc, mapped, sec->sh_offset.Value(), sec->sh_size.Value());
        }
    }
    if (!haveSyms) ReadThroughDynamic(doc, mapped, rec, haveHash);
    if (gnu_.size() >= 16) {
        nbuckets_ = U32(0);
        symoffset_ = U32(4);
        const uint32_t bloomSize = U32(8);
        bloomShift_ = U32(12);
        const uint64_t wordSize = wide_ ? 8 : 4;
        bucketsAt_ = 16 + uint64_t{bloomSize} * wordSize;
        chainsAt_ = bucketsAt_ + uint64_t{nbuckets_} * 4;
        hashed_ = nbuckets_ != 0 && bloomSize != 0 && bloomShift_ < (wide_ ? 64u : 32u) && chainsAt_ <= gnu_.size() &&
                  symoffset_ <= count_;
        bloomMask_ = bloomSize - 1;
    }
    if (!hashed_)
        for (uint64_t i = 1; i < count_; ++i) {
            const CElfSymbol s = Sym(i);
            if (s.st_shndx != SHN_UNDEF) byName_.emplace(NameOf(s), static_cast<uint32_t>(i));
        }
}

// An object without section headers: the tables where the dynamic table says they were
// loaded, the symbol count from its hash tables.
void CElfSymbolIndex::ReadThroughDynamic(const CElfEditor& doc, bool mapped, uint64_t rec, bool haveHash) {
    CElfDynamicEntries dynamic;
    dynamic.Load(doc);
    uint64_t va = 0, off = 0, avail = 0;
    if (!dynamic.FindInSegment(DT_SYMTAB, va) || !DynamicTags::FileRange(doc, va, off, avail)) return;
    uint64_t ent = 0;
    entSize_ = dynamic.FindInSegment(DT_SYMENT, ent) ? std::max(ent, rec) : rec;
    count_ = std::min(DynamicTags::SymbolCount(doc, dynamic), avail / entSize_);
    syms_.Read(doc, mapped, off, count_ * entSize_);
    // A segment may claim more bytes than the file holds: count only the entries it holds.
    count_ = std::min(count_, syms_.size() / entSize_);
    if (dynamic.FindInSegment(DT_STRTAB, va) && DynamicTags::FileRange(doc, va, off, avail)) {
        uint64_t strsz = 0;
        names_.Read(doc, mapped, off, dynamic.FindInSegment(DT_STRSZ, strsz) ? std::min(strsz, avail) : avail);
    }
    if (!haveHash && dynamic.FindInSegment(DT_GNU_HASH, va) && DynamicTags::FileRange(doc, va, off, avail))
        gnu_.Read(doc, mapped, off, avail);
}

std::string_view CElfSymbolIndex::NameOf(const CElfSymbol& s) const { return names_.String(static_cast<uint32_t>(s.st_name)); }

bool CElfSymbolIndex::NameEmpty(const CElfSymbol& s) const { return names_.EmptyString(static_cast<uint32_t>(s.st_name)); }

size_t CElfSymbolIndex::CountImports() const {
    size_t count = 0;
    for (uint64_t i = 1; i < ImportEnd(); ++i) {
        const CElfSymbol s = Sym(i);
        if (s.st_shndx != SHN_UNDEF || (s.Bind() != STB_GLOBAL && s.Bind() != STB_WEAK)) continue;
        if (!NameEmpty(s)) ++count;
    }
    return count;
}

}  // namespace kestrix
