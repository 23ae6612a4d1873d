/*
 * Writes a shared object at fixed offsets through ElfBuilder, with RELA, REL and RELR tables that
 * relocate its own data and code. Each structure is placed by hand, and the dynamic entries,
 * program headers and optional section headers then refer to the same offsets. RelrAddresses gives
 * the expected decoding of the RELR table that Build writes by default.
 */
#include "RelocationSample.h"

#include <string>

namespace test {

namespace {

constexpr uint32_t kRelative = 8, kGlobDat = 6, kWord = 1;  // the same values for x86-64 and i386

// A REL or RELA entry of the class.
void Reloc(ElfBuilder& b, size_t at, uint64_t offset, uint32_t sym, uint32_t type, int64_t addend, bool rela) {
    // Native writes one word of the class, so the fields of an entry are 8 bytes apart in ELF64
    // and 4 in ELF32.
    const Variant v = b.variant();
    b.Native(at, offset);
    b.Native(at + (v.is64 ? 8 : 4), v.is64 ? (uint64_t{sym} << 32 | type) : (uint64_t{sym} << 8 | type));
    if (rela) b.Native(at + (v.is64 ? 16 : 8), static_cast<uint64_t>(addend));
}

}  // namespace

// Works out by hand what the default table decodes to; it doesn't hold for firstWordBitmap. In
// ELF64 the first entry gives 0x348 and moves the base to 0x350. Bitmap 0xB has bits 1 and 3 set,
// giving 0x350 and 0x360, and the base then advances by 63 words to 0x548, which bit 1 of the
// second bitmap selects.
std::vector<uint64_t> RelocationSample::RelrAddresses(Variant v) {
    const uint64_t w = Word(v), bits = w * 8 - 1, a = kInitArray + w;
    return {a, a + w, a + 3 * w, a + w + bits * w};
}

std::vector<uint8_t> RelocationSample::Build(Variant v, bool withSections, bool firstWordBitmap,
                                             const std::string& funcName) {
    ElfBuilder b(v);
    const uint64_t w = Word(v);
    const size_t relaEnt = v.is64 ? 24 : 12, relEnt = v.is64 ? 16 : 8;
    b.Resize(0x600);

    b.Native(kData, 0x1234);
    // Slot 0 can stay 0 because its RELA entry carries the address. RELR entries have no addend,
    // so slots 1 and 2 hold their addresses in place.
    b.Native(kInitArray, 0);
    b.Native(kInitArray + w, 0x220);
    b.Native(kInitArray + 2 * w, 0x230);

    StrTab dynstr;
    const uint32_t funcAt = dynstr.Add(funcName), varName = dynstr.Add("var");
    b.Bytes(0x380, SymbolTableBytes(v, {{},
                                        {.name = funcAt, .value = kFunc,
                                         .info = test::StInfo(elf::STB_GLOBAL, elf::STT_FUNC), .shndx = kTextSec},
                                        {.name = varName, .info = test::StInfo(elf::STB_GLOBAL, elf::STT_OBJECT)}}));
    // .rela.dyn starts at 0x400 and is written later, so the strings with their terminators have
    // to fit in 0x30 bytes, which limits the length of funcName.
    b.Bytes(0x3D0, dynstr.bytes());

    Reloc(b, kRela, kInitArray, 0, kRelative, static_cast<int64_t>(kFunc), true);
    Reloc(b, kRela + relaEnt, kData + 8, 1, kGlobDat, 0, true);
    // The target lies in the segment mapped without write permission, which is what the DF_TEXTREL
    // flag in the dynamic table announces.
    Reloc(b, kRela + 2 * relaEnt, kText, 2, kWord, -4, true);
    // The symbol table has entries 0 to 2, so index 7 refers to none of them.
    Reloc(b, kRela + 3 * relaEnt, kData + 8, 7, kWord, 0, true);
    Reloc(b, kRel, kData, 1, kWord, 0, false);

    const uint64_t bits = w * 8 - 1;
    // An even word is an address and an odd one a bitmap; starting with 0x3 leaves the bitmap
    // without an address to count from.
    b.Native(kRelr, firstWordBitmap ? 0x3 : kInitArray + w);
    b.Native(kRelr + w, 0xB);  // bits 1 and 3: the next word and the third after it
    b.Native(kRelr + 2 * w, 0x3);
    (void)bits;

    const std::vector<std::pair<uint64_t, uint64_t>> dyn = {
        {7, kRela}, {8, 4 * relaEnt}, {9, relaEnt},          // DT_RELA, DT_RELASZ, DT_RELAENT
        {17, kRel}, {18, relEnt}, {19, relEnt},             // DT_REL, DT_RELSZ, DT_RELENT
        {36, kRelr}, {35, 3 * w}, {37, w},                  // DT_RELR, DT_RELRSZ, DT_RELRENT
        {25, kInitArray}, {27, 3 * w},                      // DT_INIT_ARRAY, DT_INIT_ARRAYSZ
        {6, 0x380}, {5, 0x3D0}, {10, dynstr.bytes().size()}, // DT_SYMTAB, DT_STRTAB, DT_STRSZ
        {30, 0x4}, {0, 0}};                                  // DT_FLAGS (DF_TEXTREL), DT_NULL
    b.Bytes(0x500, DynamicBytes(v, dyn));

    HeaderFields h;
    h.type = elf::ET_DYN;
    h.machine = v.is64 ? 62 : 3;
    h.phoff = v.is64 ? 64 : 52;
    h.phnum = 3;
    h.phentsize = static_cast<uint16_t>(b.PhEntSize());
    b.Segment(h.phoff, {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_X, .offset = 0, .filesz = 0x300,
                        .memsz = 0x300, .align = 0x1000});
    b.Segment(h.phoff + b.PhEntSize(), {.type = elf::PT_LOAD, .flags = elf::PF_R | elf::PF_W, .offset = 0x300,
                                        .vaddr = 0x300, .paddr = 0x300, .filesz = 0x300, .memsz = 0x300,
                                        .align = 0x1000});
    b.Segment(h.phoff + 2 * b.PhEntSize(), {.type = elf::PT_DYNAMIC, .flags = elf::PF_R | elf::PF_W, .offset = 0x500,
                                            .vaddr = 0x500, .paddr = 0x500, .filesz = dyn.size() * 2 * w,
                                            .memsz = dyn.size() * 2 * w, .align = w});
    if (withSections) {
        StrTab names;
        // Sections in memory get the same address as offset. Adding the name here means the name
        // table is complete only after the whole list has been built.
        auto sec = [&](const char* name, uint32_t type, uint64_t flags, uint64_t at, uint64_t size, uint32_t link,
                       uint32_t info, uint64_t ent) {
            return SectionFields{.name = names.Add(name), .type = type, .flags = flags, .addr = at, .offset = at,
                                 .size = size, .link = link, .info = info, .addralign = w, .entsize = ent};
        };
        // Links are positions in this list: 5 is .dynstr and 4 is .dynsym. The order also has to
        // match the index constants in the header.
        const std::vector<SectionFields> secs = {
            {},
            sec(".text", 1, 6, kText, 0x40, 0, 0, 0),
            sec(".data", 1, 3, kData, 0x40, 0, 0, 0),
            sec(".init_array", 14, 3, kInitArray, 3 * w, 0, 0, w),
            sec(".dynsym", 11, 2, 0x380, 3 * b.SymEntSize(), 5, 1, b.SymEntSize()),
            sec(".dynstr", 3, 2, 0x3D0, dynstr.bytes().size(), 0, 0, 0),
            sec(".rela.dyn", 4, 2, kRela, 4 * relaEnt, 4, 0, relaEnt),
            sec(".rel.dyn", 9, 2, kRel, relEnt, 4, 0, relEnt),
            sec(".relr.dyn", 19, 2, kRelr, 3 * w, 0, 0, w),
            sec(".dynamic", 6, 3, 0x500, dyn.size() * 2 * w, 5, 0, 2 * w),
            sec(".shstrtab", 3, 0, 0x580, 0, 0, 0, 0),
        };
        std::vector<SectionFields> all = secs;
        // The size wasn't known while the list was being built, and the address goes back to 0
        // because the section isn't allocated.
        all.back().size = names.bytes().size();
        all.back().addr = 0;
        b.Bytes(0x580, names.bytes());
        h.shoff = 0x600;
        h.shnum = static_cast<uint16_t>(all.size());
        h.shentsize = static_cast<uint16_t>(b.ShEntSize());
        h.shstrndx = static_cast<uint16_t>(all.size() - 1);
        for (size_t i = 0; i < all.size(); ++i) b.Section(0x600 + i * b.ShEntSize(), all[i]);
    }
    // Written last, since the section fields of h are filled in only when sections are wanted.
    b.Header(h);
    return b.data();
}

}  // namespace test
