#include "DynamicTags.h"

#include <kestrix/CElfDynamicEntries.h>

#include "NamedValues.h"
#include <kestrix/CElfEditor.h>
#include <kestrix/ElfConstants.h>
#include "ByteFields.h"
#include <kestrix/CheckedMath.h>
#include <kestrix/support/Hex.h>

namespace kestrix::DynamicTags {

namespace {


// The tags of every machine by value.
constexpr NamedValue kGeneric[] = {
    {0x0, "DT_NULL"},
    {0x1, "DT_NEEDED"},
    {0x2, "DT_PLTRELSZ"},
    {0x3, "DT_PLTGOT"},
    {0x4, "DT_HASH"},
    {0x5, "DT_STRTAB"},
    {0x6, "DT_SYMTAB"},
    {0x7, "DT_RELA"},
    {0x8, "DT_RELASZ"},
    {0x9, "DT_RELAENT"},
    {0xA, "DT_STRSZ"},
    {0xB, "DT_SYMENT"},
    {0xC, "DT_INIT"},
    {0xD, "DT_FINI"},
    {0xE, "DT_SONAME"},
    {0xF, "DT_RPATH"},
    {0x10, "DT_SYMBOLIC"},
    {0x11, "DT_REL"},
    {0x12, "DT_RELSZ"},
    {0x13, "DT_RELENT"},
    {0x14, "DT_PLTREL"},
    {0x15, "DT_DEBUG"},
    {0x16, "DT_TEXTREL"},
    {0x17, "DT_JMPREL"},
    {0x18, "DT_BIND_NOW"},
    {0x19, "DT_INIT_ARRAY"},
    {0x1A, "DT_FINI_ARRAY"},
    {0x1B, "DT_INIT_ARRAYSZ"},
    {0x1C, "DT_FINI_ARRAYSZ"},
    {0x1D, "DT_RUNPATH"},
    {0x1E, "DT_FLAGS"},
    {0x20, "DT_PREINIT_ARRAY"},
    {0x21, "DT_PREINIT_ARRAYSZ"},
    {0x22, "DT_SYMTAB_SHNDX"},
    {0x23, "DT_RELRSZ"},
    {0x24, "DT_RELR"},
    {0x25, "DT_RELRENT"},
    {0x6FFFFDF5, "DT_GNU_PRELINKED"},
    {0x6FFFFDF6, "DT_GNU_CONFLICTSZ"},
    {0x6FFFFDF7, "DT_GNU_LIBLISTSZ"},
    {0x6FFFFDF8, "DT_CHECKSUM"},
    {0x6FFFFDF9, "DT_PLTPADSZ"},
    {0x6FFFFDFA, "DT_MOVEENT"},
    {0x6FFFFDFB, "DT_MOVESZ"},
    {0x6FFFFDFC, "DT_FEATURE_1"},
    {0x6FFFFDFD, "DT_POSFLAG_1"},
    {0x6FFFFDFE, "DT_SYMINSZ"},
    {0x6FFFFDFF, "DT_SYMINENT"},
    {0x6FFFFEF5, "DT_GNU_HASH"},
    {0x6FFFFEF6, "DT_TLSDESC_PLT"},
    {0x6FFFFEF7, "DT_TLSDESC_GOT"},
    {0x6FFFFEF8, "DT_GNU_CONFLICT"},
    {0x6FFFFEF9, "DT_GNU_LIBLIST"},
    {0x6FFFFEFA, "DT_CONFIG"},
    {0x6FFFFEFB, "DT_DEPAUDIT"},
    {0x6FFFFEFC, "DT_AUDIT"},
    {0x6FFFFEFD, "DT_PLTPAD"},
    {0x6FFFFEFE, "DT_MOVETAB"},
    {0x6FFFFEFF, "DT_SYMINFO"},
    {0x6FFFFFF0, "DT_VERSYM"},
    {0x6FFFFFF9, "DT_RELACOUNT"},
    {0x6FFFFFFA, "DT_RELCOUNT"},
    {0x6FFFFFFB, "DT_FLAGS_1"},
    {0x6FFFFFFC, "DT_VERDEF"},
    {0x6FFFFFFD, "DT_VERDEFNUM"},
    {0x6FFFFFFE, "DT_VERNEED"},
    {0x6FFFFFFF, "DT_VERNEEDNUM"},
    {0x7FFFFFFD, "DT_AUXILIARY"},
    {0x7FFFFFFF, "DT_FILTER"},
};

// e_machine 8
constexpr NamedValue kMips[] = {
    {0x70000001, "DT_MIPS_RLD_VERSION"},
    {0x70000002, "DT_MIPS_TIME_STAMP"},
    {0x70000003, "DT_MIPS_ICHECKSUM"},
    {0x70000004, "DT_MIPS_IVERSION"},
    {0x70000005, "DT_MIPS_FLAGS"},
    {0x70000006, "DT_MIPS_BASE_ADDRESS"},
    {0x70000007, "DT_MIPS_MSYM"},
    {0x70000008, "DT_MIPS_CONFLICT"},
    {0x70000009, "DT_MIPS_LIBLIST"},
    {0x7000000A, "DT_MIPS_LOCAL_GOTNO"},
    {0x7000000B, "DT_MIPS_CONFLICTNO"},
    {0x70000010, "DT_MIPS_LIBLISTNO"},
    {0x70000011, "DT_MIPS_SYMTABNO"},
    {0x70000012, "DT_MIPS_UNREFEXTNO"},
    {0x70000013, "DT_MIPS_GOTSYM"},
    {0x70000014, "DT_MIPS_HIPAGENO"},
    {0x70000016, "DT_MIPS_RLD_MAP"},
    {0x70000017, "DT_MIPS_DELTA_CLASS"},
    {0x70000018, "DT_MIPS_DELTA_CLASS_NO"},
    {0x70000019, "DT_MIPS_DELTA_INSTANCE"},
    {0x7000001A, "DT_MIPS_DELTA_INSTANCE_NO"},
    {0x7000001B, "DT_MIPS_DELTA_RELOC"},
    {0x7000001C, "DT_MIPS_DELTA_RELOC_NO"},
    {0x7000001D, "DT_MIPS_DELTA_SYM"},
    {0x7000001E, "DT_MIPS_DELTA_SYM_NO"},
    {0x70000020, "DT_MIPS_DELTA_CLASSSYM"},
    {0x70000021, "DT_MIPS_DELTA_CLASSSYM_NO"},
    {0x70000022, "DT_MIPS_CXX_FLAGS"},
    {0x70000023, "DT_MIPS_PIXIE_INIT"},
    {0x70000024, "DT_MIPS_SYMBOL_LIB"},
    {0x70000025, "DT_MIPS_LOCALPAGE_GOTIDX"},
    {0x70000026, "DT_MIPS_LOCAL_GOTIDX"},
    {0x70000027, "DT_MIPS_HIDDEN_GOTIDX"},
    {0x70000028, "DT_MIPS_PROTECTED_GOTIDX"},
    {0x70000029, "DT_MIPS_OPTIONS"},
    {0x7000002A, "DT_MIPS_INTERFACE"},
    {0x7000002B, "DT_MIPS_DYNSTR_ALIGN"},
    {0x7000002C, "DT_MIPS_INTERFACE_SIZE"},
    {0x7000002D, "DT_MIPS_RLD_TEXT_RESOLVE_ADDR"},
    {0x7000002E, "DT_MIPS_PERF_SUFFIX"},
    {0x7000002F, "DT_MIPS_COMPACT_SIZE"},
    {0x70000030, "DT_MIPS_GP_VALUE"},
    {0x70000031, "DT_MIPS_AUX_DYNAMIC"},
    {0x70000032, "DT_MIPS_PLTGOT"},
    {0x70000034, "DT_MIPS_RWPLT"},
    {0x70000035, "DT_MIPS_RLD_MAP_REL"},
    {0x70000036, "DT_MIPS_XHASH"},
};

constexpr NamedValue kFlags[] = {
    {0x1, "DF_ORIGIN"},
    {0x2, "DF_SYMBOLIC"},
    {0x4, "DF_TEXTREL"},
    {0x8, "DF_BIND_NOW"},
    {0x10, "DF_STATIC_TLS"},
};

constexpr NamedValue kFlags1[] = {
    {0x1, "DF_1_NOW"},
    {0x2, "DF_1_GLOBAL"},
    {0x4, "DF_1_GROUP"},
    {0x8, "DF_1_NODELETE"},
    {0x10, "DF_1_LOADFLTR"},
    {0x20, "DF_1_INITFIRST"},
    {0x40, "DF_1_NOOPEN"},
    {0x80, "DF_1_ORIGIN"},
    {0x100, "DF_1_DIRECT"},
    {0x200, "DF_1_TRANS"},
    {0x400, "DF_1_INTERPOSE"},
    {0x800, "DF_1_NODEFLIB"},
    {0x1000, "DF_1_NODUMP"},
    {0x2000, "DF_1_CONFALT"},
    {0x4000, "DF_1_ENDFILTEE"},
    {0x8000, "DF_1_DISPRELDNE"},
    {0x10000, "DF_1_DISPRELPND"},
    {0x20000, "DF_1_NODIRECT"},
    {0x40000, "DF_1_IGNMULDEF"},
    {0x80000, "DF_1_NOKSYMS"},
    {0x100000, "DF_1_NOHDR"},
    {0x200000, "DF_1_EDITED"},
    {0x400000, "DF_1_NORELOC"},
    {0x800000, "DF_1_SYMINTPOSE"},
    {0x1000000, "DF_1_GLOBAUDIT"},
    {0x2000000, "DF_1_SINGLETON"},
    {0x4000000, "DF_1_STUB"},
    {0x8000000, "DF_1_PIE"},
    {0x10000000, "DF_1_KMOD"},
    {0x20000000, "DF_1_WEAKFILTER"},
    {0x40000000, "DF_1_NOCOMMON"},
};


// The names of the bits set in value, separated by spaces; bits without a name in hex.
template <size_t N>
std::string BitNames(const NamedValue (&table)[N], uint64_t value) {
    std::string out;
    for (int bit = 0; bit < 64; ++bit) {
        const uint64_t b = uint64_t{1} << bit;
        if ((value & b) == 0) continue;
        if (!out.empty()) out += ' ';
        const char* name = FindName(table, b);
        if (name) {
            out += name;
        } else {
            out += support::Hex(b);
        }
    }
    return out;
}

}  // namespace

const char* Name(int32_t machine, uint64_t tag) {
    const char* special = nullptr;
    switch (machine) {
        case 8: special = FindName(kMips, tag); break;
        default: break;
    }
    return special ? special : FindName(kGeneric, tag);
}

std::string FlagsText(uint64_t value) { return BitNames(kFlags, value); }
std::string Flags1Text(uint64_t value) { return BitNames(kFlags1, value); }

bool FileRange(const CElfEditor& doc, uint64_t va, uint64_t& offset, uint64_t& bytes) {
    for (const auto& seg : doc.Segments) {
        if (!seg->IsLoad()) continue;
        const uint64_t start = seg->p_vaddr.Value(), filesz = seg->p_filesz.Value();
        if (va < start || va - start >= filesz) continue;
        offset = seg->p_offset.Value() + (va - start);
        bytes = filesz - (va - start);
        return true;
    }
    return false;
}

// The bytes of [offset, offset + size) that the file holds.
static std::vector<uint8_t> InFile(const CElfEditor& doc, uint64_t offset, uint64_t size) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return {};
    const int64_t n = CheckedMath::BytesInFile(static_cast<int64_t>(offset),
                                               static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)),
                                               doc.LoadedFileSize());
    return doc.ReadBytes(static_cast<int64_t>(offset), static_cast<size_t>(n));
}

// The symbol count of DT_HASH (nchain) or, failing that, of DT_GNU_HASH: one past the last
// symbol its chains reach.
uint64_t SymbolCount(const CElfEditor& doc, const CElfDynamicEntries& dynamic) {
    uint64_t va = 0, off = 0, avail = 0;
    if (dynamic.FindInSegment(elf::DT_HASH, va) && DynamicTags::FileRange(doc, va, off, avail)) {
        const std::vector<uint8_t> b = InFile(doc, off, 8);
        return ByteFields(b, doc.isLittleEndian).U32(4);
    }
    if (!dynamic.FindInSegment(elf::DT_GNU_HASH, va) || !DynamicTags::FileRange(doc, va, off, avail)) return 0;
    const std::vector<uint8_t> b = InFile(doc, off, avail);
    const ByteFields f(b, doc.isLittleEndian);
    const uint64_t nbuckets = f.U32(0), symoffset = f.U32(4), bloom = f.U32(8);
    const uint64_t buckets = 16 + bloom * (doc.is64bit ? 8 : 4), chains = buckets + nbuckets * 4;
    if (chains > b.size()) return 0;
    uint64_t last = 0;
    for (uint64_t i = 0; i < nbuckets; ++i) last = std::max<uint64_t>(last, f.U32(buckets + i * 4));
    if (last < symoffset) return symoffset;
    for (uint64_t at = chains + (last - symoffset) * 4; at + 4 <= b.size(); at += 4, ++last)
        if (f.U32(at) & 1) return last + 1;
    return last;
}

}  // namespace kestrix::DynamicTags
