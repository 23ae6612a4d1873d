#pragma once

#include <kestrix/CElfWarning.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

class CElfEditor;
class CElfDynamicEntries;
class CElfSection;
class CElfSymbol;
class CElfSymbols;

// One relocation, 24 bytes: packed relative relocations (RELR) are expanded to one each.
// type holds r_info's type bits (MIPS64: r_type | r_type2 << 8 | r_type3 << 16 |
// r_ssym << 24); r_addend is the explicit addend, or for REL and RELR the implicit one read
// at the target: a word of the class (sign-extended in ELF32), or for REL the field the
// type patches as the machine's ABI lays it out (ARM and Thumb branches and moves, MIPS
// HI16/LO16/26, halfwords and bytes); 0 for an instruction field it is not decoded from.
struct CElfRelocation {
    uint64_t r_offset = 0;
    int64_t r_addend = 0;
    uint32_t sym = 0;
    uint32_t type = 0;
};
static_assert(sizeof(CElfRelocation) == 24, "a relocation packs into 24 bytes");

// One relocation table: a SHT_REL, SHT_RELA or SHT_RELR section, or a table only the dynamic
// section names (its entries that no section table of the same kind holds).
struct CElfRelocationTable {
    enum class Kind : uint8_t { Rel, Rela, Relr };
    Kind kind = Kind::Rela;
    int32_t section = -1;     // the section, or -1 for a table of the dynamic section
    int64_t tag = 0;          // DT_REL, DT_RELA, DT_JMPREL or DT_RELR for such a table
    int64_t fileOffset = 0;
    uint64_t size = 0;        // in bytes
    uint64_t entSize = 0;
    int32_t symbols = -1;     // the symbol table section (sh_link; .dynsym for a dynamic table), or -1
    int32_t target = -1;      // the section relocated (sh_info) in a relocatable object, or -1
    size_t first = 0;         // the entries are All[first, first + count)
    size_t count = 0;
    uint64_t words = 0;       // entries in the file (RELR: words, not addresses)
};

// Every relocation table of the document with its entries. Names, sections and segments
// are found on demand, so the memory held is the entries' 24 bytes each.
class CElfRelocations {
public:
    std::vector<CElfRelocationTable> Tables;
    CElfRelocations();
    ~CElfRelocations();
    CElfRelocations(const CElfRelocations&) = delete;
    CElfRelocations& operator=(const CElfRelocations&) = delete;

    // Every entry of every table.
    std::span<const CElfRelocation> All() const;
    // The bytes the entry list holds (its capacity), for measurements.
    size_t HeldBytes() const;
    // The bytes read at the targets of implicit addends, for measurements.
    uint64_t TargetBytesRead() const { return targetBytes_; }
    std::vector<CElfWarning> Warnings;

    // The most entries decoded over all tables (96 MiB of them): a packed table's word can
    // stand for 63 entries, so a hostile file could otherwise ask for far more memory than
    // its size.
    static constexpr size_t kMaxRelocations = 4000000;
    // The most warnings of one kind listed; one more counts the rest.
    static constexpr size_t kMaxWarnings = 20;

    // Decodes every table; symbol names come from the document's ".dynsym" and ".symtab".
    void Load(CElfEditor& doc, const CElfDynamicEntries& dynamic);

    std::span<const CElfRelocation> Entries(const CElfRelocationTable& t) const {
        return All().subspan(t.first, t.count);
    }
    // The table's name: its section's, or the dynamic tag's ("DT_JMPREL").
    std::string_view TableName(const CElfRelocationTable& t) const;
    static const char* KindName(CElfRelocationTable::Kind k);
    // The type's name for the machine, or its value in hexadecimal; MIPS64 lists its three
    // types as "A/B/C".
    std::string TypeText(const CElfRelocation& r) const;
    // Whether the entry's addend is encoded in an instruction field that is not decoded
    // (r_addend is then 0).
    bool AddendInInstruction(const CElfRelocationTable& t, const CElfRelocation& r) const;
    // The first (MIPS64: r_type) type of the entry.
    uint32_t PrimaryType(const CElfRelocation& r) const { return mips64_ ? (r.type & 0xFF) : r.type; }
    // The symbol the entry names in its table's symbol table, or null (index 0, past the end,
    // or no table).
    const CElfSymbol* Symbol(const CElfRelocationTable& t, const CElfRelocation& r) const;
    // The symbol's name; a section symbol's is its section's.
    std::string_view SymbolName(const CElfRelocationTable& t, const CElfRelocation& r) const;
    // The address relocated: r_offset, or in a relocatable object the target section's
    // address plus r_offset.
    uint64_t Address(const CElfRelocationTable& t, const CElfRelocation& r) const;
    // The section and the PT_LOAD segment the target lies in (table positions), or -1.
    int32_t SectionOf(const CElfRelocationTable& t, const CElfRelocation& r) const;
    int32_t SegmentOf(const CElfRelocationTable& t, const CElfRelocation& r) const;
    // The file offset of the target, or -1.
    int64_t TargetOffset(const CElfRelocationTable& t, const CElfRelocation& r) const;

private:
    struct Range {
        int64_t start, end;
        CElfRelocationTable::Kind kind;
    };
    void ReserveForSections();
    void AddSectionTable(const CElfSection& sec);
    void AddDynamicTable(const CElfDynamicEntries& dynamic, int64_t addrTag, int64_t sizeTag, int64_t entTag,
                         CElfRelocationTable::Kind kind);
    // Decodes the table's bytes; entries at file positions in covered_ of the same kind are
    // skipped (a dynamic table that a section also holds).
    void Decode(CElfRelocationTable& t, bool skipCovered);
    // Where a table's decoding stands: RELR's next address.
    struct Walk {
        const CElfRelocationTable& table;
        uint64_t step;
        bool skipCovered;
        uint64_t next;
        std::vector<Range> covered;  // of the table's kind, sorted and merged
    };
    template <bool Is64, bool Little>
    void DecodeChunk(Walk& w, const uint8_t* p, size_t first, size_t m);
    bool Covered(const Walk& w, size_t i) const;
    // True when the table's first n entries all lie in w.covered.
    bool WhollyCovered(const Walk& w, size_t n) const;
    template <bool Is64, bool Little>
    static CElfRelocation Entry(const uint8_t* p, bool rela, bool mips64);
    void DecodeInPlace(const CElfRelocationTable& t, uint64_t step, size_t n);
    void ReadImplicitAddends(const CElfRelocationTable& t);
    void Check(const CElfDynamicEntries& dynamic);
    void Warn(const CElfRelocationTable& t, std::string problem);

    CElfEditor* doc_ = nullptr;
    std::shared_ptr<CElfSymbols> dynsym_, symtab_;
    std::vector<Range> covered_;
    bool mips64_ = false;
    int32_t machine_ = 0;
    size_t badSymbols_ = 0, badTypes_ = 0, outside_ = 0, textRel_ = 0;
    bool capped_ = false;  // kMaxRelocations was reached
    uint64_t targetBytes_ = 0;
    // Appends an entry while fewer than kMaxRelocations are held.
    void Keep(const CElfRelocation& r);
    // The entry list, in huge pages when the tables are large.
    struct Storage;
    std::unique_ptr<Storage> store_;
};

}  // namespace kestrix
