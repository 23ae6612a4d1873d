#include <kestrix/CElfRelocations.h>

#include "LargeAllocator.h"

#include <kestrix/CElfDynamicEntries.h>
#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>
#include "CElfByteSource.h"
#include <kestrix/CheckedMath.h>
#include <kestrix/DynamicTags.h>
#include "ElfAddress.h"
#include <kestrix/ParallelFor.h>
#include <kestrix/WarningText.h>
#include <kestrix/ElfNames.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace kestrix {

struct CElfRelocations::Storage {
    // Entries resized in are written by DecodeInPlace's threads, so they are left blank.
    std::vector<CElfRelocation, LargeAllocator<CElfRelocation, true, true>> all;
};

// The constructor and destructor are defined here because Storage is complete only in this file,
// and the unique_ptr needs the complete type to delete it.
CElfRelocations::CElfRelocations() : store_(std::make_unique<Storage>()) {}
CElfRelocations::~CElfRelocations() = default;

// The span points into the vector itself, so anything that makes the list grow or shrink leaves an
// earlier span dangling.
std::span<const CElfRelocation> CElfRelocations::All() const { return store_->all; }

// Counts capacity, not size, since reserved but unused room is held as well.
size_t CElfRelocations::HeldBytes() const { return store_->all.capacity() * sizeof(CElfRelocation); }

void CElfRelocations::Keep(const CElfRelocation& r) {
    // At the cap the entry is dropped and only capped_ records it, which Check later turns into
    // one warning.
    if (store_->all.size() < kMaxRelocations)
        store_->all.push_back(r);
    else
        capped_ = true;
}


using namespace elf;
using WarningText::Hex;
using Kind = CElfRelocationTable::Kind;

namespace {

// The size of one entry of the kind in the class.
uint64_t ClassSize(Kind k, bool is64) {
    switch (k) {
        case Kind::Rel: return is64 ? 16 : 8;
        case Kind::Rela: return is64 ? 24 : 12;
        // RELR entries are a single word, while REL has two and RELA three.
        default: return is64 ? 8 : 4;
    }
}

// How far apart a table's entries are read: its entry size, at least the class's.
uint64_t Step(Kind k, uint64_t entSize, bool is64) { return std::max(entSize, ClassSize(k, is64)); }

// The most bytes read at once for the targets of a table's implicit addends, and of a
// table's entries; the widest gap between targets read in one piece.
constexpr uint64_t kTargetBlock = 1u << 20, kChunk = 1u << 20, kInPlaceChunk = 64u << 10, kTargetGap = 256;

}  // namespace

const char* CElfRelocations::KindName(Kind k) {
    switch (k) {
        case Kind::Rel: return "REL";
        case Kind::Rela: return "RELA";
        default: return "RELR";
    }
}

// Sections come before dynamic tags on purpose: AddSectionTable records the byte ranges it read in
// covered_, and the dynamic tables are then decoded against them, so a table named both ways is
// listed once.
void CElfRelocations::Load(CElfEditor& doc, const CElfDynamicEntries& dynamic) {
    doc_ = &doc;
    machine_ = doc.Header->e_machine;
    // 64-bit MIPS packs up to three types and a special symbol into r_info, which Entry and
    // TypeText have to treat apart from other machines.
    mips64_ = doc.is64bit && (machine_ == EM_MIPS || machine_ == EM_MIPS_RS3_LE);
    dynsym_ = doc.Symbols();
    symtab_ = doc.SymbolsAll();
    // Needs doc_ set above, and must precede the first table to be of use.
    ReserveForSections();
    for (const auto& sec : doc.Sections)
        if (sec->sh_type == SHT_REL || sec->sh_type == SHT_RELA || sec->sh_type == SHT_RELR) AddSectionTable(*sec);
    AddDynamicTable(dynamic, DT_RELA, DT_RELASZ, DT_RELAENT, Kind::Rela);
    AddDynamicTable(dynamic, DT_REL, DT_RELSZ, DT_RELENT, Kind::Rel);
    uint64_t pltrel = 0;
    // DT_JMPREL does not say what kind of entries it points to; DT_PLTREL does. Without DT_PLTREL
    // the table is not read, and a value other than DT_REL is taken as RELA.
    if (dynamic.Find(DT_PLTREL, pltrel))
        AddDynamicTable(dynamic, DT_JMPREL, DT_PLTRELSZ, -1, pltrel == static_cast<uint64_t>(DT_REL) ? Kind::Rel : Kind::Rela);
    AddDynamicTable(dynamic, DT_RELR, DT_RELRSZ, DT_RELRENT, Kind::Relr);
    // Runs once the tables are complete, because the limits on listed warnings apply across all of
    // them.
    Check(dynamic);
    // The reservation can exceed what was decoded, for example after growth by doubling, so the
    // spare room is given back.
    if (store_->all.capacity() > store_->all.size()) store_->all.shrink_to_fit();
    // The ranges serve only to find duplicates while decoding.
    covered_.clear();
    covered_.shrink_to_fit();
}

// Room for the entries of every REL and RELA section at once, so that the list is not
// copied as each table is added (tables the dynamic section alone names, and RELR's
// addresses, grow it as they come).
void CElfRelocations::ReserveForSections() {
    const int64_t fileSize = doc_->LoadedFileSize();
    size_t expected = 0;
    for (const auto& sec : doc_->Sections) {
        // RELR is left out because its size does not tell its count: one 64-bit bitmap word can
        // stand for up to 63 relocations.
        if (sec->sh_type != SHT_REL && sec->sh_type != SHT_RELA) continue;
        const Kind kind = sec->sh_type == SHT_REL ? Kind::Rel : Kind::Rela;
        const uint64_t step = Step(kind, sec->sh_entsize.Value(), doc_->is64bit);
        // Clamped before the cast, so that a huge header value does not become a negative offset.
        const int64_t offset = static_cast<int64_t>(std::min<uint64_t>(sec->sh_offset.Value(), INT64_MAX));
        const int64_t size = static_cast<int64_t>(std::min<uint64_t>(sec->sh_size.Value(), INT64_MAX));
        // Only bytes present in the file count, so an absurd sh_size cannot cause an absurd
        // reservation. With 100 bytes in the file and a step of 24, this adds 4 entries.
        expected += static_cast<size_t>(static_cast<uint64_t>(CheckedMath::BytesInFile(offset, size, fileSize)) / step);
        // Past the cap a larger sum changes nothing, and stopping here also keeps it from growing
        // without bound.
        if (expected >= kMaxRelocations) break;
    }
    store_->all.reserve(std::min(expected, kMaxRelocations));
}

// Builds the table record from the section header, decodes its entries and lists it even when it
// is empty. A bad sh_link or sh_info costs a warning and leaves that reference unset, but the
// entries are still read.
void CElfRelocations::AddSectionTable(const CElfSection& sec) {
    CElfRelocationTable t;
    t.kind = sec.sh_type == SHT_REL ? Kind::Rel : sec.sh_type == SHT_RELA ? Kind::Rela : Kind::Relr;
    t.section = sec.index;
    t.fileOffset = static_cast<int64_t>(std::min<uint64_t>(sec.sh_offset.Value(), INT64_MAX));
    t.size = sec.sh_size.Value();
    t.entSize = sec.sh_entsize.Value();
    const auto& secs = doc_->Sections;
    // RELR entries carry neither a symbol nor a target section, so sh_link and sh_info are not
    // looked at for them.
    if (t.kind != Kind::Relr) {
        // A link of 0 means no symbol table and passes without a warning.
        const uint32_t link = static_cast<uint32_t>(sec.sh_link);
        if (link < secs.size() && (secs[link]->sh_type == SHT_SYMTAB || secs[link]->sh_type == SHT_DYNSYM))
            t.symbols = static_cast<int32_t>(link);
        else if (link != 0)
            Warnings.push_back(WarningText::ForSection(
                sec, "sh_link " + Hex(link) + " names no symbol table (" +
                         (link < secs.size() ? "sh_type " + Hex(static_cast<uint32_t>(secs[link]->sh_type))
                                             : std::to_string(secs.size()) + " sections") + ")"));
        const uint32_t info = static_cast<uint32_t>(sec.sh_info);
        // In a relocatable file sh_info names the section being relocated. Elsewhere it is taken
        // as a section index only when SHF_INFO_LINK says so.
        const bool infoLink = doc_->Header->e_type == ET_REL || (sec.sh_flags.Value() & SHF_INFO_LINK) != 0;
        if (infoLink && info != 0) {
            if (info < secs.size() && secs[info]->sh_type != SHT_NULL)
                t.target = static_cast<int32_t>(info);
            else
                Warnings.push_back(WarningText::ForSection(
                    sec, "sh_info " + Hex(info) + " names no section to relocate (" +
                             (info < secs.size() ? std::string("SHT_NULL") : std::to_string(secs.size()) + " sections") +
                             ")"));
        }
    }
    // The false means nothing is skipped: each section's table is kept whole, even where two
    // sections share bytes.
    if (sec.sh_type != SHT_NOBITS && t.size != 0) Decode(t, false);
    // The mask keeps the end from turning negative as a signed value.
    covered_.push_back({t.fileOffset, static_cast<int64_t>(CheckedMath::EndOf(static_cast<uint64_t>(t.fileOffset), t.size) & INT64_MAX), t.kind});
    Tables.push_back(t);
}

// Adds a table found through its address tag. It returns quietly when the tag is absent or the
// size is 0, and drops the table when none of its entries are new.
void CElfRelocations::AddDynamicTable(const CElfDynamicEntries& dynamic, int64_t addrTag, int64_t sizeTag,
                                      int64_t entTag, Kind kind) {
    uint64_t addr = 0, size = 0;
    if (!dynamic.Find(addrTag, addr)) return;
    dynamic.Find(sizeTag, size);
    CElfRelocationTable t;
    t.kind = kind;
    t.tag = addrTag;
    t.size = size;
    // The class's size stands where there is no tag for the entry size, as with DT_JMPREL, for
    // which Load passes -1.
    t.entSize = ClassSize(kind, doc_->is64bit);
    if (entTag >= 0) dynamic.Find(entTag, t.entSize);
    // Dynamic tags name no symbol section, so the first SHT_DYNSYM section serves for the symbol
    // indexes.
    for (const auto& sec : doc_->Sections)
        if (sec->sh_type == SHT_DYNSYM) {
            t.symbols = sec->index;
            break;
        }
    // The tag holds a virtual address, which has to be mapped through the segments to a place in
    // the file; a negative result means no such place.
    t.fileOffset = ElfAddress::FileOffset(*doc_, addr);
    const char* name = DynamicTags::Name(0, static_cast<uint64_t>(addrTag));
    if (t.fileOffset < 0) {
        if (size != 0)
            Warnings.push_back(WarningText::For(CElfWarning::Subject::Dynamic, "dynamic section",
                                                std::string(name) + " " + Hex(addr) +
                                                    " lies in the file bytes of no PT_LOAD segment; the table is not read"));
        return;
    }
    if (size == 0) return;
    // The range is recorded only after decoding. Recorded earlier, the table would count as
    // covered by itself and add nothing.
    Decode(t, true);
    covered_.push_back({t.fileOffset, static_cast<int64_t>(CheckedMath::EndOf(static_cast<uint64_t>(t.fileOffset), t.size) & INT64_MAX), t.kind});
    // A table whose entries all came from sections already has nothing to show and is not listed.
    if (t.count != 0) Tables.push_back(t);
}

// A table from a section is reported against that section, one from a tag against the dynamic
// section under the tag's name.
void CElfRelocations::Warn(const CElfRelocationTable& t, std::string problem) {
    if (t.section >= 0)
        Warnings.push_back(WarningText::ForSection(*doc_->Sections[static_cast<size_t>(t.section)], std::move(problem)));
    else
        Warnings.push_back(WarningText::For(CElfWarning::Subject::Dynamic,
                                            "dynamic table " + std::string(TableName(t)), std::move(problem)));
}

// Fills in words, first and count of the table and appends its entries. A REL or RELA table with
// nothing to skip goes to DecodeInPlace; RELR, or a table partly covered by earlier ones, is
// walked in order by DecodeChunk.
void CElfRelocations::Decode(CElfRelocationTable& t, bool skipCovered) {
    const bool is64 = doc_->is64bit, little = doc_->isLittleEndian;
    const uint64_t classSize = ClassSize(t.kind, is64);
    if (t.entSize != classSize)
        Warn(t, std::string(t.section >= 0 ? "sh_entsize " : "entry size ") + Hex(t.entSize) + " differs from the class's " +
                    Hex(classSize) + (t.entSize < classSize ? "; the entries are read " + Hex(classSize) + " bytes apart" : ""));
    // At least the class's entry size, so never 0, which makes the divisions below valid even when
    // sh_entsize is 0.
    const uint64_t step = Step(t.kind, t.entSize, doc_->is64bit);
    const int64_t fileSize = doc_->LoadedFileSize();
    const int64_t inFile = CheckedMath::BytesInFile(t.fileOffset, static_cast<int64_t>(std::min<uint64_t>(t.size, INT64_MAX)), fileSize);
    if (static_cast<uint64_t>(inFile) < t.size)
        Warn(t, WarningText::PastEnd("offset", static_cast<uint64_t>(t.fileOffset), "size", t.size, fileSize) +
                    "; the entries past it are not read");
    // Counts the words the declared size promises, whereas n counts those the file really holds. A
    // size of 100 with a step of 24 gives 4, and the last 4 bytes are ignored.
    t.words = t.size / step;
    const size_t n = static_cast<size_t>(static_cast<uint64_t>(inFile) / step);
    // The run starts at the current end of the list, so entries must be appended one table at a
    // time.
    t.first = store_->all.size();
    // The table is read a piece at a time, so the bytes in memory stay few and in the cache.
    const size_t perChunk = static_cast<size_t>(std::max<uint64_t>(1, kChunk / step));
    // The 0 is the address the next RELR bitmap counts from. It lives in the walk because a bitmap
    // may fall in a later chunk than the address before it.
    Walk walk{t, step, skipCovered, 0, {}};
    if (skipCovered) {
        // The ranges of the kind that tables already read hold, sorted and merged.
        for (const Range& r : covered_)
            if (r.kind == t.kind) walk.covered.push_back(r);
        // Sorting and merging allow a binary search, and let a table that spans two touching
        // ranges be found in one. For example, 0x100 to 0x1C0 and 0x1C0 to 0x280 become 0x100 to
        // 0x280.
        std::sort(walk.covered.begin(), walk.covered.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
        std::vector<Range> merged;
        for (const Range& r : walk.covered)
            if (!merged.empty() && r.start <= merged.back().end)
                merged.back().end = std::max(merged.back().end, r.end);
            else
                merged.push_back(r);
        walk.covered = std::move(merged);
        // With no earlier range of this kind there is nothing to skip, and the table can take the
        // faster path below.
        walk.skipCovered = !walk.covered.empty();
    }
    if (t.kind != Kind::Relr && walk.skipCovered && WhollyCovered(walk, n)) {
        // A dynamic table that a section of its kind holds whole: nothing of it to add.
        t.count = 0;
        return;
    }
    // Grown at least twofold, so that an object of thousands of small tables is not copied
    // once per table.
    if (t.kind != Kind::Relr && store_->all.capacity() < store_->all.size() + n)
        store_->all.reserve(std::min(std::max(store_->all.size() + n, 2 * store_->all.capacity()), kMaxRelocations));
    // These entries stand one for one in the list, so their places are known beforehand. RELR
    // entries and skipped ones make the places depend on what came before.
    if (t.kind != Kind::Relr && !walk.skipCovered) {
        DecodeInPlace(t, step, n);
        t.count = store_->all.size() - t.first;
        // Must follow the line that sets count, since the addends are filled in over the table's
        // run.
        if (t.kind != Kind::Rela) ReadImplicitAddends(t);
        return;
    }
    for (size_t base = 0; base < n; base += perChunk) {
        const size_t m = std::min(perChunk, n - base);
        // Chunks are read at multiples of the step, so no entry is split between two of them.
        const std::vector<uint8_t> bytes = doc_->ReadBytes(t.fileOffset + static_cast<int64_t>(base * step), m * step);
        if (is64)
            little ? DecodeChunk<true, true>(walk, bytes.data(), base, m) : DecodeChunk<true, false>(walk, bytes.data(), base, m);
        else
            little ? DecodeChunk<false, true>(walk, bytes.data(), base, m) : DecodeChunk<false, false>(walk, bytes.data(), base, m);
    }
    // For RELR this is the number of addresses after expansion, which may be above or below the
    // number of words.
    t.count = store_->all.size() - t.first;
    if (t.kind != Kind::Rela) ReadImplicitAddends(t);
}

namespace {
// A word of the class and byte order fixed at compile time: one load.
template <bool Is64, bool Little>
uint64_t LoadWord(const uint8_t* p) {
    // The copy through memcpy allows any alignment, which matters because an odd entry size puts
    // entries at odd addresses. The bytes are swapped only when the file's order differs from the
    // host's.
    if constexpr (Is64) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return Little == (std::endian::native == std::endian::little) ? v : __builtin_bswap64(v);
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return Little == (std::endian::native == std::endian::little) ? v : __builtin_bswap32(v);
    }
}
}  // namespace

// Tells whether the n entries lie inside one merged range. An empty table counts as covered.
bool CElfRelocations::WhollyCovered(const Walk& w, size_t n) const {
    if (n == 0) return true;
    const int64_t start = w.table.fileOffset;
    const int64_t end = static_cast<int64_t>(CheckedMath::EndOf(static_cast<uint64_t>(start), n * w.step) & INT64_MAX);
    // Finds the first range that starts after the table; the one before it is the only merged
    // range that can hold the table's start.
    auto next = std::upper_bound(w.covered.begin(), w.covered.end(), start,
                                 [](int64_t v, const Range& r) { return v < r.start; });
    return next != w.covered.begin() && end <= (next - 1)->end;
}

// Judges an entry by its first byte alone, with range ends exclusive: an entry starting exactly at
// a range's end is not covered.
bool CElfRelocations::Covered(const Walk& w, size_t i) const {
    const int64_t at = w.table.fileOffset + static_cast<int64_t>(i * w.step);
    auto next = std::upper_bound(w.covered.begin(), w.covered.end(), at,
                                 [](int64_t v, const Range& r) { return v < r.start; });
    return next != w.covered.begin() && at < (next - 1)->end;
}

// Entries first to first + m of the table, whose bytes are at p.
template <bool Is64, bool Little>
void CElfRelocations::DecodeChunk(Walk& w, const uint8_t* p, size_t first, size_t m) {
    constexpr uint64_t word = Is64 ? 8 : 4;
    const CElfRelocationTable& t = w.table;
    if (t.kind == Kind::Relr) {
        const uint32_t relative = RelocationTypes::RelativeType(machine_);
        // Bit 0 marks a word as a bitmap, leaving 63 or 31 bits for addresses.
        constexpr uint64_t bits = word * 8 - 1;
        for (size_t k = 0; k < m; ++k, p += w.step) {
            const size_t i = first + k;
            const uint64_t v = LoadWord<Is64, Little>(p);
            // A covered word is not kept, yet it still moves w.next below, because later bitmaps
            // that are not covered count from it.
            const bool skip = w.skipCovered && Covered(w, i);
            // An even word is an address: it is relocated itself, and the next bitmap starts one
            // word after it.
            if ((v & 1) == 0) {
                if (!skip) Keep({v, 0, 0, relative});
                w.next = v + word;
                continue;
            }
            if (i == 0) Warn(t, "the first entry " + Hex(v) + " is a bitmap, not an address; its addresses count from 0");
            // Bit b stands for the word b - 1 places after w.next. In a 64-bit file, address
            // 0x1000 followed by bitmap 0x5 gives 0x1000 and, from bit 2, 0x1008 + 8 = 0x1010.
            for (uint64_t b = 1; b <= bits; ++b)
                if (!skip && ((v >> b) & 1) != 0) Keep({w.next + (b - 1) * word, 0, 0, relative});
            // Advances over the whole span of the bitmap whatever bits are set, so that a
            // following bitmap continues there: from 0x1008 to 0x1200 in a 64-bit file.
            w.next += bits * word;
        }
        return;
    }
    const bool rela = t.kind == Kind::Rela;
    for (size_t k = 0; k < m; ++k, p += w.step) {
        if (w.skipCovered && Covered(w, first + k)) continue;
        Keep(Entry<Is64, Little>(p, rela, mips64_));
    }
}

// One REL or RELA entry at p.
template <bool Is64, bool Little>
CElfRelocation CElfRelocations::Entry(const uint8_t* p, bool rela, bool mips64) {
    constexpr uint64_t word = Is64 ? 8 : 4;
    CElfRelocation r;
    r.r_offset = LoadWord<Is64, Little>(p);
    const uint64_t info = LoadWord<Is64, Little>(p + word);
    // The 32-bit word keeps the type in its low byte and the symbol above it: 0x503 is symbol 5,
    // type 3.
    if constexpr (!Is64) {
        r.sym = static_cast<uint32_t>(info >> 8);
        r.type = static_cast<uint32_t>(info & 0xFF);
    } else {
        if (Little && mips64) {
            // The little-endian MIPS64 word holds r_sym in its low half, then r_ssym,
            // r_type3, r_type2 and r_type one byte each.
            r.sym = static_cast<uint32_t>(info);
            // Rearranged to what a big-endian file gives directly, with r_type lowest. The word
            // 0x0312000000000005 becomes symbol 5 and type 0x1203, that is r_type 3 and r_type2
            // 0x12.
            r.type = static_cast<uint32_t>((info >> 56) | ((info >> 48) & 0xFF) << 8 | ((info >> 40) & 0xFF) << 16 |
                                           ((info >> 32) & 0xFF) << 24);
        } else {
            r.sym = static_cast<uint32_t>(info >> 32);
            r.type = static_cast<uint32_t>(info);
        }
    }
    // Only RELA stores an addend, as its third word; for REL it is read from the target afterwards
    // by ReadImplicitAddends.
    if (rela) r.r_addend = ElfAddress::Signed(LoadWord<Is64, Little>(p + 2 * word), Is64);
    return r;
}

// The n entries of a REL or RELA table appended where they belong in the list (up to the
// cap), decoded a chunk at a time on several threads for a large table.
void CElfRelocations::DecodeInPlace(const CElfRelocationTable& t, uint64_t step, size_t n) {
    auto& all = store_->all;
    const size_t base = all.size();
    const size_t m = std::min(n, kMaxRelocations - std::min(base, kMaxRelocations));
    if (m < n) capped_ = true;
    all.resize(base + m);  // blank: every entry is written below, each part's pages by its thread
    // Read in pieces that stay in a core's cache.
    const size_t perChunk = static_cast<size_t>(std::max<uint64_t>(1, kInPlaceChunk / step));
    const bool is64 = doc_->is64bit, little = doc_->isLittleEndian, rela = t.kind == Kind::Rela;
    const CElfByteSource* source = doc_->ByteSource();
    const size_t parts = ThreadsFor(ThreadedWork::TableRows, m);
    std::vector<std::vector<uint8_t>> buffers(parts);  // each part's, reused chunk after chunk
    const auto chunk = [&](size_t part, size_t first, size_t last) {
        const size_t count = last - first;
        std::vector<uint8_t>& bytes = buffers[part];
        bytes.assign(count * step, 0);
        if (source) source->ReadAt(t.fileOffset + static_cast<int64_t>(first * step), bytes.data(), bytes.size());
        CElfRelocation* out = all.data() + base + first;
        const uint8_t* p = bytes.data();
        const auto decode = [&]<bool Is64, bool Little>() {
            for (size_t k = 0; k < count; ++k, p += step) out[k] = Entry<Is64, Little>(p, rela, mips64_);
        };
        if (is64)
            little ? decode.template operator()<true, true>() : decode.template operator()<true, false>();
        else
            little ? decode.template operator()<false, true>() : decode.template operator()<false, false>();
    };
    try {
        ParallelRuns(m, perChunk, parts, chunk);
    } catch (...) {
        all.resize(base);  // no unwritten entry stays in the list
        throw;
    }
}

namespace {

// Where a REL entry's implicit addend lies at its target, by the machine's ABI.
enum class Field {
    Word,         // a data word of the class
    Half,         // a signed 16-bit halfword
    Byte,         // a signed byte
    Prel31,       // bits 0-30 of a word, signed (ARM exception tables)
    ArmBranch,    // ARM B/BL/BLX: imm24 << 2, signed
    ArmMov,       // ARM MOVW/MOVT: imm4:imm12, signed 16 bits
    ThumbBranch,  // Thumb-2 BL/B.W: S:I1:I2:imm10:imm11 << 1, signed
    ThumbJump19,  // Thumb-2 B<c>.W: S:J2:J1:imm6:imm11 << 1, signed
    ThumbJump11,  // Thumb B: imm11 << 1, signed
    ThumbJump8,   // Thumb B<c>: imm8 << 1, signed
    ThumbMov,     // Thumb-2 MOVW/MOVT: imm4:i:imm3:imm8, signed 16 bits
    MipsHi16,     // LUI: imm16 << 16, the high part of a HI16/LO16 pair
    MipsLo16,     // a signed 16-bit immediate in the low half of the instruction
    MipsPc16,     // a branch: the signed 16-bit immediate << 2
    Mips26,       // J/JAL: the 26-bit target field << 2
    Instruction,  // an instruction field the addend is not decoded from
};

Field ArmField(uint32_t type) {
    switch (type) {
        case 1: case 27: case 28: case 29: return Field::ArmBranch;    // PC24, PLT32, CALL, JUMP24
        case 10: case 30: return Field::ThumbBranch;                   // THM_CALL (THM_PC22), THM_JUMP24
        case 51: return Field::ThumbJump19;
        case 102: return Field::ThumbJump11;
        case 103: return Field::ThumbJump8;
        case 43: case 44: case 45: case 46: return Field::ArmMov;      // MOVW/MOVT_ABS(_NC), _PREL
        case 47: case 48: case 49: case 50: return Field::ThumbMov;    // THM_MOVW/MOVT_ABS(_NC), _PREL
        case 5: return Field::Half;                                    // ABS16
        case 8: return Field::Byte;                                    // ABS8
        case 42: return Field::Prel31;
        // The data words: NONE, ABS32, REL32, SBREL32, TLS_DESC, the TLS words, COPY to
        // GOT_BREL, TARGET1, TARGET2, ABS32_NOI, REL32_NOI, PLT32_ABS to GOT_PREL, the TLS
        // GOT words, IRELATIVE.
        case 0: case 2: case 3: case 9: case 13: case 17: case 18: case 19: case 20: case 21: case 22: case 23:
        case 24: case 25: case 26: case 38: case 41: case 55: case 56: case 94: case 95: case 96: case 104:
        case 105: case 106: case 107: case 108: case 160:
            return Field::Word;
        default: return Field::Instruction;
    }
}

Field MipsField(uint32_t type) {
    switch (type) {
        case 1: return Field::Half;                                     // R_MIPS_16
        case 4: return Field::Mips26;
        case 5: return Field::MipsHi16;
        case 6: case 7: case 8: case 9: case 11: return Field::MipsLo16;  // LO16, GPREL16, LITERAL, GOT16, CALL16
        case 10: return Field::MipsPc16;
        // NONE, 32, REL32, GPREL32, 64, the TLS words, GLOB_DAT, COPY, JUMP_SLOT, PC32.
        case 0: case 2: case 3: case 12: case 18: case 38: case 39: case 40: case 41: case 47: case 48: case 51:
        case 126: case 127: case 248:
            return Field::Word;
        default: return Field::Instruction;
    }
}

// The field of the type; types the machine's table does not name are read as words.
Field AddendField(int32_t machine, uint32_t type) {
    if (machine == EM_MIPS_RS3_LE) machine = EM_MIPS;  // the same ABI
    if (!RelocationTypes::Name(machine, type)) return Field::Word;
    switch (machine) {
        case EM_ARM: return ArmField(type);
        case EM_MIPS: case EM_MIPS_RS3_LE: return MipsField(type);
        case EM_386:
            if (type == 20 || type == 21) return Field::Half;  // R_386_16, R_386_PC16
            if (type == 22 || type == 23) return Field::Byte;  // R_386_8, R_386_PC8
            return Field::Word;
        default: return Field::Word;
    }
}

int64_t SignExtend(uint64_t v, int bits) {
    const uint64_t sign = uint64_t{1} << (bits - 1);
    v &= (sign << 1) - 1;
    return static_cast<int64_t>((v ^ sign) - sign);
}

// The addend field f holds at p (word bytes of the target); code and data in the given byte
// orders. Instruction yields 0.
int64_t DecodeAddend(Field f, const uint8_t* p, int word, bool dataLittle, bool codeLittle, bool is64) {
    const auto half = [&](int at, bool little) {
        return little ? uint32_t{p[at]} | uint32_t{p[at + 1]} << 8 : uint32_t{p[at]} << 8 | p[at + 1];
    };
    const uint32_t insn = static_cast<uint32_t>(ElfAddress::Word(p, 4, codeLittle));
    const uint32_t hw1 = half(0, codeLittle), hw2 = half(2, codeLittle);
    switch (f) {
        case Field::Word: return ElfAddress::Signed(ElfAddress::Word(p, word, dataLittle), is64);
        case Field::Half: return SignExtend(half(0, dataLittle), 16);
        case Field::Byte: return SignExtend(p[0], 8);
        case Field::Prel31: return SignExtend(ElfAddress::Word(p, 4, dataLittle), 31);
        case Field::ArmBranch: return SignExtend(uint64_t{insn & 0xFFFFFF} << 2, 26);
        case Field::ArmMov: return SignExtend((insn >> 4 & 0xF000) | (insn & 0xFFF), 16);
        case Field::ThumbBranch: {
            const uint32_t s = hw1 >> 10 & 1, j1 = hw2 >> 13 & 1, j2 = hw2 >> 11 & 1;
            const uint32_t i1 = ~(j1 ^ s) & 1, i2 = ~(j2 ^ s) & 1;
            return SignExtend(uint64_t{s} << 24 | i1 << 23 | i2 << 22 | (hw1 & 0x3FF) << 12 | (hw2 & 0x7FF) << 1, 25);
        }
        case Field::ThumbJump19: {
            const uint32_t s = hw1 >> 10 & 1, j1 = hw2 >> 13 & 1, j2 = hw2 >> 11 & 1;
            return SignExtend(uint64_t{s} << 20 | j2 << 19 | j1 << 18 | (hw1 & 0x3F) << 12 | (hw2 & 0x7FF) << 1, 21);
        }
        case Field::ThumbJump11: return SignExtend((hw1 & 0x7FF) << 1, 12);
        case Field::ThumbJump8: return SignExtend((hw1 & 0xFF) << 1, 9);
        case Field::ThumbMov:
            return SignExtend((hw1 & 0xF) << 12 | (hw1 >> 10 & 1) << 11 | (hw2 >> 12 & 7) << 8 | (hw2 & 0xFF), 16);
        case Field::MipsHi16: return SignExtend(uint64_t{insn & 0xFFFF} << 16, 32);
        case Field::MipsLo16: return SignExtend(insn & 0xFFFF, 16);
        case Field::MipsPc16: return SignExtend(insn & 0xFFFF, 16) * 4;
        case Field::Mips26: return static_cast<int64_t>(uint64_t{insn & 0x3FFFFFF} << 2);
        case Field::Instruction: return 0;
    }
    return 0;
}

}  // namespace

bool CElfRelocations::AddendInInstruction(const CElfRelocationTable& t, const CElfRelocation& r) const {
    return t.kind == Kind::Rel && AddendField(machine_, PrimaryType(r)) == Field::Instruction;
}

// REL and RELR entries add what their target holds (REL: in the field the type patches).
// The targets are read in runs of entries whose targets lie close together, each run's span
// growing by at most kTargetGap per entry, so the bytes read follow the entries, not the
// distance between their targets or what a segment claims.
void CElfRelocations::ReadImplicitAddends(const CElfRelocationTable& t) {
    const int word = doc_->is64bit ? 8 : 4;
    const bool little = doc_->isLittleEndian;
    // ARM BE8 images keep their instructions little-endian.
    constexpr uint32_t kEfArmBe8 = 0x00800000;
    const bool codeLittle = little || (machine_ == EM_ARM && (static_cast<uint32_t>(doc_->Header->e_flags) & kEfArmBe8) != 0);
    const std::span<CElfRelocation> entries = std::span<CElfRelocation>(store_->all).subspan(t.first, t.count);
    std::vector<int64_t> targets(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) targets[i] = TargetOffset(t, entries[i]);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < entries.size();) {
        if (targets[i] < 0) {
            ++i;
            continue;
        }
        int64_t lo = targets[i], hi = targets[i];
        size_t end = i + 1;
        for (; end < entries.size(); ++end) {
            const int64_t at = targets[end];
            if (at < 0) continue;
            if (at < lo - static_cast<int64_t>(kTargetGap) || at > hi + static_cast<int64_t>(kTargetGap)) break;
            const int64_t newLo = std::min(lo, at), newHi = std::max(hi, at);
            if (static_cast<uint64_t>(newHi - newLo) >= kTargetBlock) break;
            lo = newLo;
            hi = newHi;
        }
        const size_t span = static_cast<size_t>(hi - lo) + static_cast<size_t>(word);
        bytes = doc_->ReadBytes(lo, span);
        targetBytes_ += span;
        for (; i < end; ++i) {
            if (targets[i] < 0) continue;
            CElfRelocation& r = entries[i];
            const Field f = t.kind == Kind::Relr ? Field::Word : AddendField(machine_, PrimaryType(r));
            r.r_addend = DecodeAddend(f, bytes.data() + (targets[i] - lo), word, little, codeLittle, doc_->is64bit);
        }
    }
}

void CElfRelocations::Check(const CElfDynamicEntries& dynamic) {
    uint64_t flags = 0;
    if (dynamic.Find(DT_TEXTREL, flags))
        Warnings.push_back(WarningText::For(CElfWarning::Subject::Dynamic, "dynamic section",
                                            "DT_TEXTREL: the file asks for relocations in segments that are not writable"));
    else if (dynamic.Find(DT_FLAGS, flags) && (flags & DF_TEXTREL) != 0)
        Warnings.push_back(WarningText::For(CElfWarning::Subject::Dynamic, "dynamic section",
                                            "DT_FLAGS " + Hex(flags) +
                                                " holds DF_TEXTREL: the file asks for relocations in segments that are not writable"));
    const int32_t type = doc_->Header->e_type;
    const bool loaded = type == ET_EXEC || type == ET_DYN;
    const bool knownMachine = RelocationTypes::RelativeType(machine_) != 0;
    // What one range of a table's entries shows: per kind of problem its count and the
    // warnings of the first kMaxWarnings, in entry order.
    enum Problem { kBadSymbol, kBadType, kOutside, kTextRel, kProblems };
    struct Findings {
        size_t counts[kProblems] = {};
        std::vector<std::pair<Problem, std::string>> listed;
    };
    const auto add = [](Findings& f, Problem p, const auto& text) {
        if (f.counts[p]++ < kMaxWarnings) f.listed.emplace_back(p, text());
    };
    size_t* const totals[kProblems] = {&badSymbols_, &badTypes_, &outside_, &textRel_};
    size_t listedSoFar[kProblems];
    for (int p = 0; p < kProblems; ++p) listedSoFar[p] = std::min(*totals[p], kMaxWarnings);
    for (const CElfRelocationTable& t : Tables) {
        const CElfSymbols* syms = nullptr;
        if (t.symbols >= 0) {
            const std::string_view name = doc_->Sections[static_cast<size_t>(t.symbols)]->NameView();
            syms = name == ".dynsym" ? dynsym_.get() : name == ".symtab" ? symtab_.get() : nullptr;
        }
        const std::span<const CElfRelocation> entries = Entries(t);
        const auto checkRange = [&](size_t from, size_t to, Findings& found) {
            uint32_t lastType = UINT32_MAX;
            bool lastKnown = true;
            const CElfSegment* lastSeg = nullptr;
            for (size_t at = from; at < to; ++at) {
                const CElfRelocation& r = entries[at];
                auto what = [&] { return "entry [" + std::to_string(at) + "] at " + Hex(r.r_offset); };
                if (syms && syms->Loaded && r.sym >= syms->All.size())
                    add(found, kBadSymbol, [&] {
                        return what() + ": symbol index " + Hex(r.sym) + " lies past the end of its symbol table (" +
                               std::to_string(syms->All.size()) + " entries)";
                    });
                const uint32_t primary = PrimaryType(r);
                if (primary != lastType) {
                    lastType = primary;
                    lastKnown = !knownMachine || RelocationTypes::Name(machine_, primary) != nullptr;
                }
                if (!lastKnown)
                    add(found, kBadType, [&] {
                        return what() + ": relocation type " + Hex(primary) + " is unknown for e_machine " +
                               std::to_string(machine_);
                    });
                // Type 0 is every machine's *_NONE: it relocates nothing (MIPS libraries start
                // .rel.dyn with one at address 0).
                if (!loaded || primary == 0) continue;
                // Neighbouring entries mostly share a segment: the last one found is tried first.
                const uint64_t va = Address(t, r);
                if (!lastSeg || va < lastSeg->p_vaddr.Value() || va - lastSeg->p_vaddr.Value() >= lastSeg->p_memsz.Value()) {
                    const int32_t seg = ElfAddress::Segment(*doc_, va);
                    lastSeg = seg >= 0 ? doc_->Segments[static_cast<size_t>(seg)].get() : nullptr;
                }
                if (!lastSeg)
                    add(found, kOutside, [&] { return what() + " lies in no PT_LOAD segment"; });
                else if ((lastSeg->p_flags & PF_W) == 0)
                    add(found, kTextRel, [&] {
                        return what() + " relocates program header [" + std::to_string(lastSeg->index) +
                               "], which is not writable (a text relocation)";
                    });
            }
        };
        // A long table is checked in ranges on several threads; the warnings are then listed as
        // one pass in entry order lists them: the first kMaxWarnings of each kind overall (a
        // range offers its first kMaxWarnings, so those are among them).
        const size_t parts = ThreadsFor(ThreadedWork::TableRows, entries.size());
        std::vector<Findings> found(parts);
        ParallelRanges(entries.size(), parts, [&](size_t part, size_t from, size_t to) { checkRange(from, to, found[part]); });
        for (const Findings& f : found) {
            for (const auto& [problem, text] : f.listed)
                if (listedSoFar[problem] < kMaxWarnings) {
                    ++listedSoFar[problem];
                    Warn(t, text);
                }
            for (int p = 0; p < kProblems; ++p) *totals[p] += f.counts[p];
        }
    }
    auto more = [&](size_t count, const char* what) {
        if (count > kMaxWarnings)
            Warnings.push_back(WarningText::For(CElfWarning::Subject::File, "relocations",
                                                std::to_string(count - kMaxWarnings) + " more " + what + " are not listed"));
    };
    more(badSymbols_, "symbol indexes past their symbol table");
    more(badTypes_, "unknown relocation types");
    more(outside_, "relocations outside every PT_LOAD segment");
    more(textRel_, "text relocations");
    if (capped_)
        Warnings.push_back(WarningText::For(CElfWarning::Subject::File, "relocations",
                                            "the tables hold more than " + std::to_string(kMaxRelocations) +
                                                " entries; those past the cap are not decoded"));
}

// The section's name, or the tag's name for a dynamic table; empty when the tag has none.
std::string_view CElfRelocations::TableName(const CElfRelocationTable& t) const {
    if (t.section >= 0) return doc_->Sections[static_cast<size_t>(t.section)]->NameView();
    const char* name = DynamicTags::Name(0, static_cast<uint64_t>(t.tag));
    return name ? name : "";
}

// For 64-bit MIPS the three types are shown from the low byte up, so 0x1203 prints the texts of 3,
// 0x12 and 0. The top byte, the special symbol, is not shown.
std::string CElfRelocations::TypeText(const CElfRelocation& r) const {
    if (!mips64_) return RelocationTypes::Text(machine_, r.type);
    return RelocationTypes::Text(machine_, r.type & 0xFF) + "/" + RelocationTypes::Text(machine_, (r.type >> 8) & 0xFF) +
           "/" + RelocationTypes::Text(machine_, (r.type >> 16) & 0xFF);
}

// Null when the table has no symbol section, when the index is 0 (which ELF reserves for no
// symbol), when the section has neither of the two names, or when the index is too large.
const CElfSymbol* CElfRelocations::Symbol(const CElfRelocationTable& t, const CElfRelocation& r) const {
    if (t.symbols < 0 || r.sym == 0) return nullptr;
    const std::string_view name = doc_->Sections[static_cast<size_t>(t.symbols)]->NameView();
    const CElfSymbols* syms = name == ".dynsym" ? dynsym_.get() : name == ".symtab" ? symtab_.get() : nullptr;
    if (!syms || r.sym >= syms->All.size()) return nullptr;
    return &syms->All[r.sym];
}

std::string_view CElfRelocations::SymbolName(const CElfRelocationTable& t, const CElfRelocation& r) const {
    const CElfSymbol* s = Symbol(t, r);
    if (!s) return {};
    // A section symbol stands for its section, and is named after it.
    if (s->SymType() == STT_SECTION && s->st_shndx != SHN_UNDEF && s->st_shndx < 0xFF00 &&  // below the reserved indexes
        s->st_shndx < doc_->Sections.size())
        return doc_->Sections[static_cast<size_t>(s->st_shndx)]->NameView();
    const std::string_view name = doc_->Sections[static_cast<size_t>(t.symbols)]->NameView();
    return (name == ".dynsym" ? dynsym_ : symtab_)->NameOf(*s);
}

// In a relocatable file r_offset counts from the start of the target section, so that section's
// address is added; elsewhere it is an address already.
uint64_t CElfRelocations::Address(const CElfRelocationTable& t, const CElfRelocation& r) const {
    if (doc_->Header->e_type == ET_REL && t.target >= 0)
        return doc_->Sections[static_cast<size_t>(t.target)]->sh_addr.Value() + r.r_offset;
    return r.r_offset;
}

int32_t CElfRelocations::SectionOf(const CElfRelocationTable& t, const CElfRelocation& r) const {
    // The offset is relative to the target there, so a search by address would find the wrong
    // section.
    if (doc_->Header->e_type == ET_REL) return t.target;
    return ElfAddress::Section(*doc_, r.r_offset);
}

int32_t CElfRelocations::SegmentOf(const CElfRelocationTable& t, const CElfRelocation& r) const {
    if (doc_->Header->e_type == ET_REL) return -1;
    return ElfAddress::Segment(*doc_, Address(t, r));
}

// Where the relocated word lies in the file, or -1 when it has no bytes there, as in a NOBITS
// section.
int64_t CElfRelocations::TargetOffset(const CElfRelocationTable& t, const CElfRelocation& r) const {
    if (doc_->Header->e_type == ET_REL) {
        if (t.target < 0) return -1;
        const CElfSection& sec = *doc_->Sections[static_cast<size_t>(t.target)];
        if (!sec.HasFileData() || r.r_offset >= sec.sh_size.Value()) return -1;
        // The mask keeps the sum from turning negative, which callers would take for no target.
        return static_cast<int64_t>((sec.sh_offset.Value() + r.r_offset) & INT64_MAX);
    }
    return ElfAddress::FileOffset(*doc_, r.r_offset);
}

}  // namespace kestrix
